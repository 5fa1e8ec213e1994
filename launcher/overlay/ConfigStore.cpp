#include <cstdlib>

#include "overlay/Config.h"
#include "base/Format.h"
#include "base/Log.h"

// Process-wide and never destroyed (as the log is): a thread that still runs
// while the process exits may read it after the static destructors.
std::map<int, std::string>& narrowConfig = *new std::map<int, std::string>();
std::map<int, std::wstring>& wideConfig = *new std::map<int, std::wstring>();
uint32_t configEnd = 0;

std::string configStringCopy(int id) {
    const auto it = narrowConfig.find(id);
    return it == narrowConfig.end() ? std::string() : it->second;
}

bool configHasString(int id) { return narrowConfig.count(id) != 0; }

std::string configString(int id, size_t capacity) {
    const auto it = narrowConfig.find(id);
    if (it == narrowConfig.end() || capacity == 0) return {};
    const std::string& value = it->second;
    if (value.size() <= capacity - 1) return value;
    logMessage(L"ERROR: config string %d truncated (%d %d)", id, static_cast<int>(capacity),
               static_cast<int>(value.size()));
    return value.substr(0, capacity - 1);
}

int configInt(int id) {
    const std::string text = configString(id, 6000);
    // strtol saturates at the limits of a 32-bit long on the platform; do the same
    // here so that native builds with a 64-bit long agree.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int>(value);
}

std::wstring configWide(int id) {
    const auto it = wideConfig.find(id);
    return it == wideConfig.end() ? std::wstring() : it->second;
}

std::wstring configWideFromNarrow(int id, size_t capacity) {
    const auto it = narrowConfig.find(id);
    if (it == narrowConfig.end() || capacity == 0) return {};
    std::wstring wide = widenBytes(it->second);
    if (wide.size() > capacity - 1) wide.resize(capacity - 1);
    return wide;
}

std::wstring configMessage(int id) {
    std::wstring text = configWide(id);
    if (text.empty()) text = configWideFromNarrow(id, 6000);
    return text;
}
