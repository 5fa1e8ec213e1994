/*
 * Checks three helpers for Windows-style path text, in narrow and, where shown, wide form: whether
 * a path counts as relative, how backslash runs collapse while a leading pair stays, and when a
 * trailing separator is added.
 */
#include <gtest/gtest.h>

#include "base/Paths.h"

namespace {

TEST(PathText, RelativeOrAbsolute) {
    struct Case {
        const char* path;
        bool relative;
    };
    // Only a drive letter with a backslash, or a leading double backslash, counts as absolute,
    // even after one leading quote; "c:", "c:x", "c:/x" and a single leading backslash stay
    // relative.
    const Case cases[] = {
        {"c:\\x", false},     {"\"c:\\x", false}, {"\\\\server\\share", false}, {"c:", true},
        {"\"c:", true},       {"c:x", true},      {"lib\\a.jar", true},          {"", true},
        {"\\single", true},   {"c:/x", true},     {"\"\\\\srv\\s", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isRelativePath(std::string(c.path)), c.relative) << c.path;
        EXPECT_EQ(isRelativePath(std::wstring(c.path, c.path + strlen(c.path))), c.relative) << c.path;
    }
}

TEST(PathText, CollapseKeepsLeadingDoubleBackslash) {
    EXPECT_EQ(collapseBackslashes(std::string("\\\\server\\\\share\\\\\\x")), "\\\\server\\share\\x");
    EXPECT_EQ(collapseBackslashes(std::string("c:\\\\a\\\\b")), "c:\\a\\b");
    // Three leading backslashes become two: the leading pair stays and only the third goes.
    EXPECT_EQ(collapseBackslashes(std::wstring(L"\\\\\\x")), L"\\\\x");
}

TEST(PathText, TrailingSeparator) {
    EXPECT_EQ(withTrailingSeparator(std::string("c:\\t")), "c:\\t\\");
    EXPECT_EQ(withTrailingSeparator(std::string("c:\\t\\")), "c:\\t\\");
    // A forward slash already ends the path, so nothing is added; an empty path stays empty.
    EXPECT_EQ(withTrailingSeparator(std::string("c:/t/")), "c:/t/");
    EXPECT_EQ(withTrailingSeparator(std::string("")), "");
}

}  // namespace
