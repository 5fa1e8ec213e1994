/*
 * Converts configuration ids to names and back, and tells which section the launchers read an id
 * from. Names come from the kConfigIds table first. Ids in the version-line range that the table
 * does not name get generated names such as "versionOption3". parseIdKey accepts either a decimal
 * id or such a name. Every lookup scans the table linearly.
 */
#include "IdNames.h"

#include "overlay/ConfigIds.h"

#include <cerrno>
#include <cstdlib>

namespace cvlpack {

namespace {

// Where the launcher reads an id of a given kind from.
constexpr IdSection sectionOf(ConfigKind kind) {
    // WideText ids come from the wide section, Message ids from either section, and every other
    // kind from the narrow one.
    switch (kind) {
    case ConfigKind::WideText: return IdSection::Wide;
    case ConfigKind::Message: return IdSection::Either;
    case ConfigKind::Number:
    case ConfigKind::Text:
    case ConfigKind::TextWidened:
    case ConfigKind::TextJava: break;
    }
    return IdSection::Narrow;
}

// Version-specific VM option lines: line i has its Java version prefix at
// 10201 + 2i and its option text at 10202 + 2i, named with the line number.
constexpr int32_t kVersionLineBase = ConfigId::kVersionLineFirst;
constexpr int32_t kVersionLineLimit = ConfigId::kVersionLineLimit;
constexpr const char* kVersionPrefixName = "versionOptionPrefix";
constexpr const char* kVersionOptionName = "versionOption";

// Parses a non-negative decimal number without sign or leading zeros.
std::optional<int32_t> plainIndex(const std::string& digits) {
    // At most 5 digits keeps the value within 99999, so it cannot overflow. Refusing leading zeros
    // gives each line one name: "03" is rejected, "0" accepted.
    if (digits.empty() || digits.size() > 5 || (digits.size() > 1 && digits[0] == '0')) return {};
    int32_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return {};
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<int32_t> versionLineId(const std::string& name) {
    const std::string prefix = kVersionPrefixName;
    const std::string option = kVersionOptionName;
    std::optional<int32_t> index;
    int32_t offset = 0;
    // "versionOptionPrefix" begins with "versionOption", so it must be tested first. Otherwise
    // "versionOptionPrefix3" would be taken as an option line with digits "Prefix3" and rejected.
    if (name.compare(0, prefix.size(), prefix) == 0) {
        index = plainIndex(name.substr(prefix.size()));
    } else if (name.compare(0, option.size(), option) == 0) {
        index = plainIndex(name.substr(option.size()));
        offset = 1;
    }
    if (!index) return {};
    const int32_t id = kVersionLineBase + 2 * *index + offset;
    // A well-formed index can still land past the range, and such names are refused.
    if (id >= kVersionLineLimit) return {};
    return id;
}

}  // namespace

std::string idName(int32_t id) {
    for (const ConfigIdEntry& entry : kConfigIds)
        if (entry.id == id) return entry.name;
    // Reverses versionLineId: base + 7 gives index 3 and is odd, so it is named "versionOption3".
    // Unknown ids give an empty string.
    if (id >= kVersionLineBase && id < kVersionLineLimit) {
        const int32_t index = (id - kVersionLineBase) / 2;
        return ((id - kVersionLineBase) % 2 == 0 ? kVersionPrefixName : kVersionOptionName) +
               std::to_string(index);
    }
    return {};
}

std::optional<int32_t> idForName(const std::string& name) {
    for (const ConfigIdEntry& entry : kConfigIds)
        if (name == entry.name) return entry.id;
    return versionLineId(name);
}

std::optional<IdSection> idSection(int32_t id) {
    for (const ConfigIdEntry& entry : kConfigIds)
        if (entry.id == id) return sectionOf(entry.kind);
    // Version lines that are not in the table are read from the narrow section. Any other unknown
    // id gives no value.
    if (id >= kVersionLineBase && id < kVersionLineLimit) return IdSection::Narrow;
    return {};
}

bool parseIdKey(const std::string& key, int32_t& id, std::string& error) {
    // Only a leading '-' or digit makes a key numeric, so "+5" goes to the name lookup and fails
    // there.
    const bool numeric = !key.empty() && (key[0] == '-' || (key[0] >= '0' && key[0] <= '9'));
    if (numeric) {
        char* end = nullptr;
        errno = 0;
        const long long value = std::strtoll(key.c_str(), &end, 10);
        // Rejects a bare "-", trailing characters as in "12x", strtoll range errors and values
        // outside 32 bits.
        if (errno != 0 || *end != '\0' || end == key.c_str() + (key[0] == '-' ? 1 : 0) ||
            value < INT32_MIN || value > INT32_MAX) {
            error = "bad configuration id \"" + key + "\": not a 32-bit number";
            return false;
        }
        id = static_cast<int32_t>(value);
        return true;
    }
    if (const auto named = idForName(key)) {
        id = *named;
        return true;
    }
    error = "unknown configuration id name \"" + key + "\"";
    return false;
}

}  // namespace cvlpack
