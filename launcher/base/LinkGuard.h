// Writing below a directory that may hold links this run did not make (the
// extract-and-exit directory is reused when it exists): a part of the path
// that is a reparse point (a junction, a symbolic link, a mount point) leads
// to a place outside, and a file created through it would land there.
#pragma once

#include <windows.h>

#include <set>
#include <string>
#include <utility>

class LinkGuard {
public:
    // base: the directory the relative paths start from, trusted by the
    // caller ("" for the current directory).
    explicit LinkGuard(std::string base) : base_(std::move(base)) {}

    // True when relative (parts separated by "\" or "/", the file itself
    // included) can be written without going through a link: no part of it
    // that exists is a reparse point. Otherwise logs which part is a link,
    // and that nothing is written through it, and gives false.
    bool allows(const std::string& relative);

    // allows for the path of a file below base (base + "\" + relative); true
    // for a path elsewhere, which is not the guard's to judge.
    bool allowsPath(const std::string& path);

private:
    // The first part of relative that exists and is a reparse point, as a
    // path from base, with its attributes; empty when there is none.
    // Directories found plain are not asked again.
    std::string linkOn(const std::string& relative, DWORD& attributes);

    std::string base_;
    std::set<std::string> plain_;
};
