// Path operations and the temporary base, run under Wine against the real file system.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "base/Paths.h"

namespace {

// A fresh directory below the Windows temporary path, removed afterwards.
class TempTree : public ::testing::Test {
protected:
    // Each test gets its own directory, named from the process id and the test name, so the tests
    // of one run and runs in other processes never share a tree.
    void SetUp() override {
        char base[MAX_PATH];
        GetTempPathA(MAX_PATH, base);
        root = std::string(base) + "cvl_paths_" + std::to_string(GetCurrentProcessId()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clears anything left under the same name, so the CreateDirectoryA below can succeed; if
        // it still fails, the assertion stops the test before it touches a wrong tree.
        removeTree(root);
        ASSERT_TRUE(CreateDirectoryA(root.c_str(), nullptr));
    }
    void TearDown() override {
        // manualTempDir is global state that some tests set; resetting it here keeps an override
        // from reaching the next test.
        manualTempDir.reset();
        removeTree(root);
    }
    // Writes a single "x" byte; the temporary ofstream is destroyed at the end of the statement,
    // so the file is closed before the code under test sees it.
    static void touch(const std::string& path) { std::ofstream(path) << "x"; }
    // Any attribute value counts, so both files and directories exist for this check.
    static bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
    // A directory that cannot be listed, for example a missing one, counts as empty; only the "."
    // and ".." entries are ignored.
    static bool isDirectoryEmpty(const std::string& dir) {
        WIN32_FIND_DATAA d;
        HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &d);
        if (h == INVALID_HANDLE_VALUE) return true;
        bool empty = true;
        do {
            const std::string name = d.cFileName;
            if (name != "." && name != "..") empty = false;
        } while (FindNextFileA(h, &d));
        FindClose(h);
        return empty;
    }
    // Depth first: files are deleted and subdirectories are emptied by recursion, then the
    // directory itself is removed; every failure is ignored, so a missing directory is no error.
    static void removeTree(const std::string& dir) {
        WIN32_FIND_DATAA d;
        HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &d);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = d.cFileName;
                if (name == "." || name == "..") continue;
                const std::string full = dir + "\\" + name;
                if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) removeTree(full);
                else DeleteFileA(full.c_str());
            } while (FindNextFileA(h, &d));
            FindClose(h);
        }
        RemoveDirectoryA(dir.c_str());
    }
    // Has no trailing separator, so the tests append "\\name" themselves.
    std::string root;
};

// The tree is a.txt, flat\b.txt, sub\c.txt and sub\deep\d.txt, so it holds files at the top, one
// level down and two levels down.
TEST_F(TempTree, EmptyDirectoryGoesOneLevelDeep) {
    CreateDirectoryA((root + "\\sub").c_str(), nullptr);
    CreateDirectoryA((root + "\\sub\\deep").c_str(), nullptr);
    CreateDirectoryA((root + "\\flat").c_str(), nullptr);
    touch(root + "\\a.txt");
    touch(root + "\\flat\\b.txt");
    touch(root + "\\sub\\c.txt");
    touch(root + "\\sub\\deep\\d.txt");

    // Files at the top and in the direct subdirectories go, and flat is removed once it is empty;
    // sub stays because it still holds deep.
    emptyDirectory(root, true);

    EXPECT_FALSE(exists(root + "\\a.txt"));
    EXPECT_FALSE(exists(root + "\\flat"));           // emptied of its files, then removed
    EXPECT_FALSE(exists(root + "\\sub\\c.txt"));
    EXPECT_TRUE(exists(root + "\\sub\\deep\\d.txt")); // deeper levels stay, and so do their parents
    EXPECT_TRUE(exists(root));
}

TEST_F(TempTree, EmptyDirectoryWithoutRecursionKeepsSubdirectoryContents) {
    CreateDirectoryA((root + "\\sub").c_str(), nullptr);
    touch(root + "\\sub\\c.txt");
    touch(root + "\\a.txt");
    emptyDirectory(root + "\\", false);  // a trailing separator is accepted
    EXPECT_FALSE(exists(root + "\\a.txt"));
    EXPECT_TRUE(exists(root + "\\sub\\c.txt"));
}

TEST_F(TempTree, EmptyDirectoryNeverTouchesDotPaths) {
    touch(root + "\\keep.txt");
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    SetCurrentDirectoryA(root.c_str());
    emptyDirectory(".", true);
    emptyDirectory(".\\", true);
    emptyDirectory("", true);
    // Restores the previous directory before the checks run, because Windows does not remove a
    // directory that is the current one, and TearDown could not delete root otherwise.
    SetCurrentDirectoryA(previous);
    EXPECT_TRUE(exists(root + "\\keep.txt"));
}

TEST_F(TempTree, UsableTempBaseProbesAndLeavesNothing) {
    const std::string missing = root + "\\missing";
    // With both flags false, a missing base is reported unusable; with both true it is created and
    // the probe leaves nothing inside it. An empty path is rejected even with the create flag.
    EXPECT_FALSE(isUsableTempBase(missing, false, false));
    EXPECT_FALSE(exists(missing));                   // never created without the create flag
    EXPECT_TRUE(isUsableTempBase(missing, true, true));
    EXPECT_TRUE(exists(missing));
    EXPECT_TRUE(isDirectoryEmpty(missing));
    EXPECT_FALSE(isUsableTempBase(std::string(), true, false));
    // The wide path is made by widening each char, which gives the same path only while root is
    // ASCII.
    EXPECT_TRUE(isWritableDirectory(std::wstring(root.begin(), root.end())));
}

// Another launcher probing the same directory at this moment has its probe
// directory there: this probe neither fails because of it nor removes it.
TEST_F(TempTree, ProbeOfAnotherProcessInTheSameDirectoryIsLeftAlone) {
    // Names shaped like the probe directories of another process; the assertions make sure both
    // exist before the probes run.
    const std::string others[] = {root + "\\vto_w_testdir", root + "\\vto_w_testdir_1"};
    for (const std::string& other : others) ASSERT_TRUE(CreateDirectoryA(other.c_str(), nullptr));
    EXPECT_TRUE(isWritableDirectory(root));
    EXPECT_TRUE(isWritableDirectory(std::wstring(root.begin(), root.end())));
    EXPECT_TRUE(isUsableTempBase(root, false, true));
    // Streams the path on failure, so the report shows which of the directories was removed.
    for (const std::string& other : others) EXPECT_TRUE(exists(other)) << other;
}

TEST_F(TempTree, ManualTempDirIsTheBaseWithoutProbing) {
    // The Q: drive need not exist: the base is the override exactly as given, in both the narrow
    // and the wide form.
    manualTempDir = TempDirOverride{L"Q:\\nowhere", "Q:\\nowhere"};
    EXPECT_EQ(tempBaseDirectory(), "Q:\\nowhere");
    EXPECT_EQ(tempBaseDirectoryW(true), L"Q:\\nowhere");
}

TEST_F(TempTree, TempFileNameIsCreatedInTheBase) {
    // Points the base at root, so the created file lands inside the tree that TearDown removes.
    manualTempDir = TempDirOverride{std::wstring(root.begin(), root.end()), root};
    const std::string name = createTempFileName();
    // rfind with position 0 tests for a prefix: the name must begin with root followed by "\\vto".
    EXPECT_EQ(name.rfind(root + "\\vto", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    EXPECT_TRUE(exists(name));
}

TEST_F(TempTree, PathExistsAndLastWriteTime) {
    touch(root + "\\f.txt");
    // Starts at zero, so a nonzero value afterwards shows that pathExists wrote the last write
    // time.
    uint64_t when = 0;
    EXPECT_TRUE(pathExists(root + "\\f.txt", &when));
    EXPECT_NE(when, 0u);
    EXPECT_FALSE(pathExists(root + "\\nope.txt"));
    // A drive root followed by "." segments is accepted in each of these spellings.
    for (const char* drive : {"c:\\", "c:\\.", "c:\\.\\."}) EXPECT_TRUE(pathExists(std::string(drive))) << drive;
    EXPECT_TRUE(pathExists(std::wstring(L"q:\\.")));  // a drive root counts as existing without a look
}

// The extension is matched without regard to case ("jar" finds b.JAR), a leading dot in it is
// accepted, and a missing directory gives an empty list.
TEST_F(TempTree, ListFilesByExtension) {
    touch(root + "\\a.jar");
    touch(root + "\\b.JAR");
    touch(root + "\\c.txt");
    auto names = listFilesByExtension(root, "jar");
    // The listing order is not part of the contract, so the result is sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.jar", "b.JAR"}));
    EXPECT_EQ(listFilesByExtension(root, ".txt"), std::vector<std::string>{"c.txt"});
    EXPECT_TRUE(listFilesByExtension(root + "\\none", "jar").empty());
}

TEST(Paths, AbsoluteAndFullPaths) {
    const std::string& dir = moduleDirectoryA();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '\\');
    // The C literal is lib\\x.jar; it is resolved against the module directory and the doubled
    // separator is collapsed to one.
    EXPECT_EQ(absolutePath(std::string("lib\\\\x.jar")), dir + "lib\\x.jar");
    EXPECT_EQ(absolutePath(std::string("c:\\abs\\\\y")), "c:\\abs\\y");
    const std::string base = "c:\\base";
    // The optional base pointer replaces the module directory: "rel" against c:\base gives
    // c:\base\rel.
    EXPECT_EQ(absolutePath(std::string("rel"), &base), "c:\\base\\rel");
    // With false, ".." and "." are resolved and the result is lowered; with true, the case is kept
    // as written.
    EXPECT_EQ(fullPath(std::string("C:\\Some\\..\\Mixed\\.\\Case"), false), "c:\\mixed\\case");
    EXPECT_EQ(fullPath(std::string("C:\\Some\\..\\Mixed"), true), "C:\\Mixed");
    EXPECT_EQ(fullPath(std::wstring(L"C:\\A\\B"), false), fullPath(std::wstring(L"c:\\a\\b"), false));
    // only A to Z are lowered: other letters stay as they are
    EXPECT_EQ(fullPath(std::wstring(L"C:\\\u00C4RGER\\B"), false), L"c:\\\u00C4rger\\b");
    EXPECT_EQ(fullPath(std::string("C:\\\xC4RGER"), false), "c:\\\xC4rger");
}

TEST(Paths, AbsolutePathListDropsEmptyElements) {
    const std::string& dir = moduleDirectoryA();
    std::vector<std::string> seen;
    // The callback receives each kept element already made absolute, in order; the empty elements
    // from the leading, doubled and trailing ';' reach neither the joined text nor the callback.
    const std::string joined =
        absolutePathList(";a.jar;;c:\\x\\b.jar;", [&](const std::string& p) { seen.push_back(p); });
    EXPECT_EQ(joined, dir + "a.jar;c:\\x\\b.jar");
    EXPECT_EQ(seen, (std::vector<std::string>{dir + "a.jar", "c:\\x\\b.jar"}));
}

TEST(Paths, ModuleFileNamesNameThisExecutable) {
    const std::wstring& wide = moduleFileNameW();
    const std::string& narrow = moduleFileNameA();
    ASSERT_GE(narrow.size(), 4u);
    // _stricmp compares without case, so ".EXE" passes as well.
    EXPECT_EQ(_stricmp(narrow.substr(narrow.size() - 4).c_str(), ".exe"), 0);
    // The wide file name must begin with the wide module directory.
    EXPECT_EQ(wide.substr(0, moduleDirectoryW().size()), moduleDirectoryW());
}

}  // namespace
