/*
 * Text-only rules for the runtime search, with no system calls. The search sequence is split into
 * typed entries, location files are reduced to their first line, and registry version names are
 * filtered and ordered. Pairs of found runtimes are compared through isNewerVersion, so the
 * Windows layer only gathers the inputs and acts on the results.
 */
#include "runtime/JreSearchRules.h"

#include <algorithm>

#include "base/Format.h"

namespace jresearch {

namespace {

// A text stream reads at most this many characters into a 6000-byte buffer.
constexpr size_t kLocationLineLimit = 5999;

}  // namespace

std::vector<SearchEntry> splitSearchSequence(const std::string& sequence) {
    std::vector<SearchEntry> entries;
    // The first character is the type letter and the rest is the location: "Y;Rjre" gives {Y, ""}
    // and {R, "jre"}.
    for (const std::string& text : splitSkippingEmpty(sequence, ';')) entries.push_back({text[0], text.substr(1)});
    return entries;
}

bool isAbsoluteLocation(const std::string& location) {
    // rfind at position 0 can only match at the start, so this is a prefix test for a path
    // beginning with two backslashes.
    return (location.size() >= 2 && location[1] == ':') || location.rfind("\\\\", 0) == 0;
}

bool triedInFallback(const SearchEntry& entry) {
    switch (entry.type) {
    case 'B': return true;
    case 'A':
    case 'R': return !isAbsoluteLocation(entry.location);
    default: return false;
    }
}

std::optional<std::string> locationFileLine(std::string_view contents) {
    std::string line;
    for (size_t i = 0; i < contents.size() && line.size() < kLocationLineLimit; ++i) {
        const char c = contents[i];
        if (c == '\x1a') break;
        // The CR of a CR LF pair is dropped so that the pair reads as one LF; a lone CR is kept.
        if (c == '\r' && i + 1 < contents.size() && contents[i + 1] == '\n') continue;
        line.push_back(c);
        if (c == '\n') break;
    }
    // find returns npos when there is no zero byte, and the min then keeps the whole line.
    line.resize(std::min(line.size(), line.find('\0')));
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty()) return std::nullopt;
    return line;
}

std::vector<std::string> versionKeysInTrialOrder(std::vector<std::string> names, const VersionList& minimum,
                                                 const VersionList& maximum) {
    std::erase_if(names, [&](const std::string& name) { return !versionKeyAllowed(name, minimum, maximum); });
    // byte-wise: compare as unsigned characters, as strcmp does
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
    });
    // Sorting ascending and then reversing gives descending order: "11" sorts below "9" because
    // '1' < '9', so 9 is tried first.
    std::reverse(names.begin(), names.end());
    return names;
}

std::string withBackslashes(std::string text) {
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

bool locatedRuntimeConsidered(const std::string& exePath, bool acceptAll) {
    return acceptAll || exePath.find("cvl_jres") != std::string::npos;
}

void keepNewer(FoundRuntime& best, const FoundRuntime& candidate) {
    // the best version starts empty, which every version with a number is newer than
    if (candidate.found && isNewerVersion(candidate.version, best.found ? best.version : std::string()))
        best = candidate;
}

FoundRuntime chooseUserOrMachine(const FoundRuntime& user, const FoundRuntime& machine) {
    // Equal versions give the per-machine runtime.
    if (user.found && machine.found) return isNewerVersion(user.version, machine.version) ? user : machine;
    return user.found ? user : machine;
}

FoundRuntime chooseRegistryOrLocated(const FoundRuntime& registry, const FoundRuntime& located) {
    if (registry.found && located.found)
        return isNewerVersion(registry.version, located.version) ? registry : located;
    return registry.found ? registry : located;
}

}  // namespace jresearch
