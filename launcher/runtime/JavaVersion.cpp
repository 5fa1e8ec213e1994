/*
 * Version texts become lists of numbers that every test here shares: boundAccepts applies one
 * minimum or maximum, javaVersionAllowedWith adds a prerelease text filter before the strict bound
 * test, versionKeyAllowed runs the lenient one, and isNewerVersion orders two texts part by part.
 */
#include "runtime/JavaVersion.h"

#include <climits>
#include <cstdlib>

#include "base/Log.h"

namespace {

constexpr char kSeparators[] = "._-+";

bool isSeparator(char c) {
    for (const char* s = kSeparators; *s != '\0'; ++s)
        if (*s == c) return true;
    return false;
}

// The value strtol(token, nullptr, 10) gives, kept to 32 bits the way the C
// runtime of the platform keeps a long (saturated at the limits).
int32_t leadingNumber(const std::string& token) {
    // strtoll reads only the leading digits, so "45b" gives 45 and "ea" gives 0; the clamps then
    // fit the result into int32_t.
    const long long value = std::strtoll(token.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace

VersionList parseJavaVersion(const std::string& text) {
    VersionList parts;
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && isSeparator(text[pos])) ++pos;
        if (pos >= text.size()) break;
        size_t end = pos;
        while (end < text.size() && !isSeparator(text[end])) ++end;
        // Each run between separators becomes one part: "1.8.0_45" gives [1, 8, 0, 45].
        parts.push_back(leadingNumber(text.substr(pos, end - pos)));
        pos = end;
    }
    return parts;
}

bool boundAccepts(const VersionList& bound, const VersionList& candidate, bool isMaximum,
                  bool acceptShorter) {
    for (size_t i = 0; i < bound.size(); ++i) {
        // Bound [1, 8] against candidate [1]: equal at the first part, then out of parts, so
        // acceptShorter decides.
        if (i >= candidate.size()) return acceptShorter;
        if (candidate[i] == bound[i]) continue;
        const bool above = candidate[i] > bound[i];
        // Minimum [1, 8] against candidate [1, 7]: 7 is not above 8, so the candidate fails.
        return isMaximum ? !above : above;
    }
    // Reached when every bound part was equal, or when the bound is empty.
    return true;
}

bool javaVersionAllowedWith(const std::string& text, const VersionList& minimum,
                            const VersionList& maximum, bool allowPrerelease,
                            bool prereleaseConfigured) {
    // The words are searched for in the raw text, since parsing turns them into 0.
    if (!allowPrerelease && !prereleaseConfigured) {
        if (text.find("beta") != std::string::npos || text.find("ea") != std::string::npos ||
            text.find("rc") != std::string::npos) {
            logMessage(L"beta vm not allowed");
            return false;
        }
    }
    const VersionList parsed = parseJavaVersion(text);
    return boundAccepts(minimum, parsed, false, false) && boundAccepts(maximum, parsed, true, false);
}

bool versionKeyAllowed(const std::string& text, const VersionList& minimum,
                       const VersionList& maximum) {
    const VersionList parsed = parseJavaVersion(text);
    return boundAccepts(minimum, parsed, false, true) && boundAccepts(maximum, parsed, true, true);
}

bool isNewerVersion(const std::string& a, const std::string& b) {
    const VersionList pa = parseJavaVersion(a);
    const VersionList pb = parseJavaVersion(b);
    for (size_t i = 0; i < pa.size(); ++i) {
        if (i >= pb.size()) return true;
        if (pa[i] != pb[i]) return pa[i] > pb[i];
    }
    return false;
}
