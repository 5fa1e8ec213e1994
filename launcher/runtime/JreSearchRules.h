// The rules of the JRE search that work on texts alone: the search sequence and
// its entries, location files, the order of registry version keys and the
// choice between two found runtimes. Portable (JreSearchRules.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/JavaVersion.h"

namespace jresearch {

// One entry of the search sequence (jreSearchSequence, 128): a type letter and
// the location text behind it.
struct SearchEntry {
    char type = 0;
    std::string location;
};

// The entries of the ";"-separated sequence, in order; empty entries vanish.
std::vector<SearchEntry> splitSearchSequence(const std::string& sequence);

// A location is absolute when its second character is ":" or it begins with
// two backslashes.
bool isAbsoluteLocation(const std::string& location);
// Whether the fallback pass tries the entry: B always, A and R only when
// relative, nothing else.
bool triedInFallback(const SearchEntry& entry);

// The first line of a location file as a text stream with a 6000-byte buffer
// reads it (at most 5999 characters, CR LF read as LF, Ctrl-Z ending the text,
// a zero byte ending the string), with all trailing CR and LF removed. None
// when the file has no first line or that line is empty.
std::optional<std::string> locationFileLine(std::string_view contents);

// The version subkey names of a Java registry key in the order they are tried:
// those the lenient bound test passes, in descending byte-wise text order (so 9
// before 11, and 1.8.0_202 before 1.8).
std::vector<std::string> versionKeysInTrialOrder(std::vector<std::string> names, const VersionList& minimum,
                                                 const VersionList& maximum);

// "/" turned into "\": located-runtime key names and the Java home variables.
std::string withBackslashes(std::string text);

// Located runtimes: all are considered, or only those below a "cvl_jres" directory.
bool locatedRuntimeConsidered(const std::string& exePath, bool acceptAll);

// A runtime found by one of the checks.
struct FoundRuntime {
    bool found = false;
    std::string exe;
    std::string version;
};

// Keeps candidate when it is newer than best (ties keep the earlier one).
void keepNewer(FoundRuntime& best, const FoundRuntime& candidate);
// The per-user located runtime wins only when it is newer than the per-machine one.
FoundRuntime chooseUserOrMachine(const FoundRuntime& user, const FoundRuntime& machine);
// The JavaSoft result wins only when it is newer than the located one.
FoundRuntime chooseRegistryOrLocated(const FoundRuntime& registry, const FoundRuntime& located);

}  // namespace jresearch
