/*
 * Path text helpers written once as templates over the string type, so the 8-bit and UTF-16
 * overloads exported at the end share the same logic.
 */
#include "base/Paths.h"

namespace {

template <typename S>
bool isRelative(const S& path) {
    size_t start = 0;
    if (!path.empty() && path[0] == '"') start = 1;
    // Texts shorter than start + 3 count as relative, which also keeps the index start + 2 below
    // in range; for example "C:" (size 2) is relative.
    if (path.size() < start + 3) return true;
    if (path[start + 1] == ':' && path[start + 2] == '\\') return false;
    if (path[start] == '\\' && path[start + 1] == '\\') return false;
    return true;
}

template <typename S>
S collapse(const S& path) {
    S out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        // From the third character on, a backslash that follows a kept backslash is dropped, so
        // `\\a\\b` becomes `\\a\b`; out is never empty here because two characters were already
        // pushed.
        if (i >= 2 && path[i] == '\\' && out.back() == '\\') continue;
        out.push_back(path[i]);
    }
    return out;
}

template <typename S>
S withSeparator(const S& path) {
    if (path.empty() || path.back() == '\\' || path.back() == '/') return path;
    S out = path;
    out.push_back('\\');
    return out;
}

}  // namespace

bool isRelativePath(const std::string& path) { return isRelative(path); }
bool isRelativePath(const std::wstring& path) { return isRelative(path); }
std::string collapseBackslashes(const std::string& path) { return collapse(path); }
std::wstring collapseBackslashes(const std::wstring& path) { return collapse(path); }
std::string withTrailingSeparator(const std::string& path) { return withSeparator(path); }
std::wstring withTrailingSeparator(const std::wstring& path) { return withSeparator(path); }
