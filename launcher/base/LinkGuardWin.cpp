/*
 * Walks a relative path part by part below base_ and reports the first existing part that is a
 * reparse point. allows logs that part, and allowsPath first strips base_ from a full path.
 * Directories found plain are cached in plain_ for the life of the guard.
 */
#include "base/LinkGuard.h"

#include "base/Log.h"

std::string LinkGuard::linkOn(const std::string& relative, DWORD& attributes) {
    size_t end = 0;
    while (end < relative.size()) {
        end = relative.find_first_of("\\/", end);
        const bool last = end == std::string::npos;
        if (last) end = relative.size();
        const std::string part = relative.substr(0, end);
        ++end;
        // Example: "a\\b\\c.txt" asks for "a", then "a\\b", then "a\\b\\c.txt". Empty parts from a
        // leading or doubled separator are skipped, and the last part is never taken from the
        // cache.
        if (part.empty() || (!last && plain_.count(part) != 0)) continue;
        const std::string path = base_.empty() ? part : base_ + "\\" + part;
        const DWORD found = GetFileAttributesA(path.c_str());
        if (found == INVALID_FILE_ATTRIBUTES) continue;  // made by this run later
        if ((found & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            attributes = found;
            return path;
        }
        if (!last) plain_.insert(part);
    }
    return {};
}

bool LinkGuard::allows(const std::string& relative) {
    DWORD attributes = 0;
    const std::string link = linkOn(relative, attributes);
    if (link.empty()) return true;
    logError(L"%S is a link (attributes 0x%x): nothing is written through it", link.c_str(),
             static_cast<unsigned>(attributes));
    return false;
}

bool LinkGuard::allowsPath(const std::string& path) {
    const std::string prefix = base_ + "\\";
    if (base_.empty() || path.compare(0, prefix.size(), prefix) != 0) return true;
    return allows(path.substr(prefix.size()));
}
