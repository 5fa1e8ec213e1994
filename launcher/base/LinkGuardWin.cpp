#include "base/LinkGuard.h"

std::string LinkGuard::linkOn(const std::string& relative, DWORD& attributes) {
    size_t end = 0;
    while (end < relative.size()) {
        end = relative.find_first_of("\\/", end);
        const bool last = end == std::string::npos;
        if (last) end = relative.size();
        const std::string part = relative.substr(0, end);
        ++end;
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

std::string LinkGuard::linkOnPath(const std::string& path, DWORD& attributes) {
    const std::string prefix = base_ + "\\";
    if (base_.empty() || path.compare(0, prefix.size(), prefix) != 0) return {};
    return linkOn(path.substr(prefix.size()), attributes);
}
