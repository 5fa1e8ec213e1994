/*
 * Checks how the launcher turns its configuration into JVM options. The first tests cover the
 * helpers one at a time: splitting a VM options file into lines, parsing class-path entry specs,
 * pairing include arguments, and comparing version prefixes. The rest drive assembleVmOptions,
 * which merges launcher properties, VM parameters, the first matching version line, -J arguments,
 * locale properties, the default options file with its nested includes, and finally one
 * -Djava.class.path option. The BuildOptions fixture backs a VmOptionsHost with lambdas over
 * in-memory maps for files, existing paths, directory listings and the environment, and it records
 * every expansion with its capacity. Each test fills input and those maps, calls build or options,
 * and checks the options, the fatal id and argument, or the captured log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/Format.h"
#include "TestLog.h"
#include "base/Log.h"
#include "runtime/VmOptions.h"

namespace {

using Strings = std::vector<std::string>;

TEST(VmOptionsFileLines, CommentsBlanksAndLineEnds) {
    const std::string content =
        "# comment\r\n"
        "\r\n"
        "     \n"
        "   # indented comment\n"
        "  -Xmx512m  \r\n"
        "-Dname=a value with blanks\n"
        "\t-Dtab\n"
        "-Dlast";
    // Comment lines, indented comments and blank or space-only lines (with LF or CRLF) are
    // dropped. Spaces and a CR around a line are trimmed, but a leading tab is kept. The last line
    // counts even without a newline.
    EXPECT_EQ(vmOptionsFileLines(content), (Strings{"-Xmx512m", "-Dname=a value with blanks", "\t-Dtab", "-Dlast"}));
}

TEST(VmOptionsFileLines, LongLinesArriveInPiecesOf29999Bytes) {
    // The line is 2 + 29997 + 4 = 30003 bytes. The first piece takes 29999 of them ("-D" plus the
    // x's), and the remaining "tail" arrives as a line of its own before the next real line.
    const std::string line = "-D" + std::string(29997, 'x') + "tail";
    const Strings lines = vmOptionsFileLines(line + "\n-Dnext\n");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 29999u);
    EXPECT_EQ(lines[1], "tail");
    EXPECT_EQ(lines[2], "-Dnext");
}

TEST(VmOptionsFileLines, CtrlZEndsTheText) {
    // The byte 0x1a stops reading, so "-Db" after it is never returned even though a newline
    // follows.
    EXPECT_EQ(vmOptionsFileLines("-Da\n\x1a-Db\n"), Strings{"-Da"});
}

TEST(ClassPathEntries, TypeMarkerAndName) {
    // Each entry is a type letter, a required digit and a name. The empty field between ";;"
    // yields no entry, so six fields give five entries. A lone "X" or "D" still yields an entry
    // with an empty name.
    const std::vector<ClassPathEntry> entries = parseClassPathEntries("A1lib\\a.jar;;E0MY_CP;S1lib;X;D");
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].type, 'A');
    EXPECT_TRUE(entries[0].required);
    EXPECT_EQ(entries[0].name, "lib\\a.jar");
    EXPECT_FALSE(entries[1].required);
    EXPECT_EQ(entries[1].name, "MY_CP");
    EXPECT_EQ(entries[2].type, 'S');
    EXPECT_EQ(entries[3].type, 'X');
    EXPECT_EQ(entries[3].name, "");
    EXPECT_EQ(entries[4].type, 'D');
}

TEST(JoinIncludeArguments, PairsOnlyWhenAFileNameFollows) {
    // A file name is joined to "-include-options" with one space. The trailing "-include-options"
    // has nothing after it and stays alone.
    EXPECT_EQ(joinIncludeArguments({L"-Xmx1g", L"-include-options", L"a b.vmoptions", L"-include-options"}),
              (std::vector<std::wstring>{L"-Xmx1g", L"-include-options a b.vmoptions", L"-include-options"}));
}

TEST(VersionPrefix, ByteWiseOverThePrefix) {
    // The comparison runs only over the prefix's bytes. An empty prefix matches any version, and a
    // prefix longer than the version fails.
    EXPECT_TRUE(versionPrefixMatches("1.8.0_45", "1.8"));
    EXPECT_TRUE(versionPrefixMatches("1.8.0_45", ""));
    EXPECT_FALSE(versionPrefixMatches("1.8", "1.8.0"));
    // "11.0.2" differs from "1.8" at the second byte.
    EXPECT_FALSE(versionPrefixMatches("11.0.2", "1.8"));
}

// A launcher in C:\app with an in-memory file system and environment.
class BuildOptions : public testing::Test {
protected:
    void SetUp() override {
        // The log is cleared so that logged() sees only this test's lines.
        clearCapturedLog();
        // This property is always the first option, so many tests drop list.begin() before
        // comparing.
        input.launcherProperties = {"-Dvelto.prop=1"};
        input.launcherDirectory = L"C:\\app\\";
        // The text is recorded before ${APP} is replaced, so expansions and capacities hold the
        // unexpanded form. capacities is keyed by that text, so a text expanded twice keeps only
        // its last capacity.
        host.expandW = [this](std::wstring& text, bool ansiPaths, size_t capacity) {
            expansions.push_back({text, ansiPaths});
            capacities[text] = capacity;
            replace(text, L"${APP}", L"C:\\app");
        };
        host.expandA = [](std::string& text) {
            const std::string key = "${APP}";
            for (size_t p; (p = text.find(key)) != std::string::npos;) text.replace(p, key.size(), "C:\\app");
        };
        // Splits at single spaces and skips empty pieces, with no quoting. "-Deight -Xss2m"
        // therefore becomes two options.
        host.split = [](const std::wstring& text) {
            std::vector<std::wstring> out;
            size_t pos = 0;
            while (pos < text.size()) {
                size_t end = text.find(L' ', pos);
                if (end == std::wstring::npos) end = text.size();
                if (end > pos) out.push_back(text.substr(pos, end - pos));
                pos = end + 1;
            }
            return out;
        };
        host.toFileCodePage = [](const std::wstring& text) { return narrowBytes(text); };
        // This is plain concatenation, so a directory must end with a backslash, as
        // launcherDirectory does.
        host.absolutePathW = [](const std::wstring& path, const std::wstring& dir) { return dir + path; };
        // File identity is the lowercased path, so A.VMOPTIONS and a.vmoptions count as the same
        // file when include loops are detected.
        host.fileIdentity = [](const std::wstring& path) {
            std::wstring lower = path;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::towlower);
            return lower;
        };
        // Counts every open per path so tests can bound how often a file is read. The map value's
        // address serves as the handle.
        host.openFile = [this](const std::wstring& path) -> std::optional<OpenedFile> {
            const auto it = files.find(path);
            if (it == files.end()) return std::nullopt;
            ++opened[path];
            return OpenedFile{&it->second, it->second};
        };
        host.pathExists = [this](const std::string& path) { return existing.count(path) != 0; };
        // A path whose second character is ':' is kept. Otherwise it is placed under C:\app\, so
        // "lib\\a.jar" becomes "C:\\app\\lib\\a.jar".
        host.absolutePathA = [](const std::string& path) {
            return path.size() > 2 && path[1] == ':' ? path : "C:\\app\\" + path;
        };
        host.absolutePathList = [this](const std::string& text) {
            std::string out;
            size_t pos = 0;
            // The <= lets the field after the last ';' be handled. Empty fields are dropped, so
            // "a;;b" yields two absolute paths.
            while (pos <= text.size()) {
                size_t end = text.find(';', pos);
                if (end == std::string::npos) end = text.size();
                if (end > pos) out += (out.empty() ? "" : ";") + host.absolutePathA(text.substr(pos, end - pos));
                pos = end + 1;
            }
            return out;
        };
        host.listFiles = [this](const std::string& dir, const std::string& ext) {
            // An unknown dir|ext key yields an empty listing.
            return listings[dir + "|" + ext];
        };
        host.environment = [this](const std::string& name) -> std::optional<std::string> {
            const auto it = environment.find(name);
            if (it == environment.end()) return std::nullopt;
            return it->second;
        };
    }

    static void replace(std::wstring& text, const std::wstring& key, const std::wstring& value) {
        for (size_t p; (p = text.find(key)) != std::wstring::npos;) text.replace(p, key.size(), value);
    }

    VmOptionsResult build(const char* defaultFile = nullptr) {
        std::optional<OpenedFile> file;
        // The default file's handle and content are the same text. Its path,
        // C:\app\setup.vmoptions, is what lets a default file that includes setup.vmoptions be
        // recognized as a loop.
        if (defaultFile != nullptr) file = OpenedFile{defaultFile, defaultFile};
        return assembleVmOptions(input, file, L"C:\\app\\setup.vmoptions", host);
    }

    Strings options(const char* defaultFile = nullptr) {
        const VmOptionsResult result = build(defaultFile);
        // Any fatal result fails the test and prints the fatal argument.
        EXPECT_EQ(result.fatalMessageId, 0) << result.fatalArgument;
        return result.options;
    }

    bool logged(const std::wstring& line) const {
        // Matches whole log lines only.
        return std::find(capturedLog().begin(), capturedLog().end(), line) != capturedLog().end();
    }

    VmOptionsInput input;
    VmOptionsHost host;
    // Keyed by the full UTF-16 path as absolutePathW builds it, e.g. L"C:\\app\\a.vmoptions".
    std::map<std::wstring, std::string> files;
    std::map<std::wstring, int> opened;
    // Paths that pathExists reports. Class-path archives and directories must be listed here.
    std::set<std::string> existing;
    std::map<std::string, Strings> listings;
    std::map<std::string, std::string> environment;
    std::vector<std::pair<std::wstring, bool>> expansions;
    std::map<std::wstring, size_t> capacities;  // of each text expanded
};

TEST_F(BuildOptions, OrderOfTheSources) {
    input.vmParameters = L"-Xmx256m -Dconf=1";
    input.versionLines = {{"11", L"-Dspecific=11"}};
    input.javaVersion = "11.0.2";
    input.jArguments = true;
    input.arguments = {L"setup.exe", L"-J-Dcmd=1", L"-q"};
    input.localeLanguage = "de";
    input.localeCountry = "CH";
    input.classPathEntries = "A1lib\\app.jar";
    existing.insert("C:\\app\\lib\\app.jar");
    // Expected order: launcher property, the split VM parameters, the version line, -J arguments
    // with -J removed, locale properties, the default file's lines, and the class path last.
    // "setup.exe" and "-q" lack -J and add nothing.
    EXPECT_EQ(options("-Xmx1g\n"),
              (Strings{"-Dvelto.prop=1", "-Xmx256m", "-Dconf=1", "-Dspecific=11", "-Dcmd=1", "-Duser.language=de",
                       "-Duser.country=CH", "-Xmx1g", "-Djava.class.path=C:\\app\\lib\\app.jar"}));
    // the VM parameters and the version line are expanded with the 8-bit paths
    ASSERT_GE(expansions.size(), 2u);
    // ansiPaths is true for both the VM parameters and the version line.
    EXPECT_EQ(expansions[0], (std::pair<std::wstring, bool>{L"-Xmx256m -Dconf=1", true}));
    EXPECT_EQ(expansions[1], (std::pair<std::wstring, bool>{L"-Dspecific=11", true}));
    EXPECT_TRUE(logged(L"adding options"));
}

TEST_F(BuildOptions, EachTextIsExpandedWithinTheCapacityOfItsBuffer) {
    // Configuration texts and file names have 6000 characters, a file line 30000.
    input.vmParameters = L"-Dparams=1 -include-options inc.vmoptions";
    input.versionLines = {{"11", L"-Dspecific=11"}};
    input.javaVersion = "11.0.2";
    files[L"C:\\app\\inc.vmoptions"] = "-Dline=1\n";
    // No default file: the include comes from the VM parameters, and its file name and its line
    // are expanded separately.
    options();
    EXPECT_EQ(capacities, (std::map<std::wstring, size_t>{{L"-Dparams=1 -include-options inc.vmoptions", 6000},
                                                           {L"inc.vmoptions", 6000},
                                                           {L"-Dline=1", 30000},
                                                           {L"-Dspecific=11", 6000}}));
}

TEST_F(BuildOptions, TheDefaultFileIsOpenedAtItsOwnTurn) {
    input.vmParameters = L"-Xmx256m";
    input.versionLineCount = 1;
    input.versionLines = {{"11", L"-Dspecific=11"}};
    input.javaVersion = "11.0.2";
    input.jArguments = true;
    input.arguments = {L"-J-Dcmd=1"};
    std::vector<std::wstring> logBeforeOpening;
    // Used by the overload without a default file. The callback snapshots the log at the moment of
    // opening.
    host.openDefaultFile = [&](std::wstring& path) -> std::optional<OpenedFile> {
        logBeforeOpening = capturedLog();
        path = L"C:\\app\\setup.vmoptions";
        logMessage(L"opened default file");
        return OpenedFile{"file", "-Xmx1g\n"};
    };
    // The class-path option is emitted even when empty.
    EXPECT_EQ(assembleVmOptions(input, host).options,
              (Strings{"-Dvelto.prop=1", "-Xmx256m", "-Dspecific=11", "-Dcmd=1", "-Xmx1g", "-Djava.class.path="}));
    // the VM parameters and the version-specific line come first, in the log too
    const std::vector<std::wstring> expectedBefore = {L"adding options",
                                                      L"check 1 version specific vm option lines for 11.0.2",
                                                      L"checking version 11 1", L"adding specific -Dspecific=11"};
    // At the open, the log holds exactly the VM parameter and version-line entries, so those were
    // handled first. The callback's own line follows directly.
    EXPECT_EQ(logBeforeOpening, expectedBefore);
    ASSERT_GT(capturedLog().size(), expectedBefore.size());
    EXPECT_EQ(capturedLog()[expectedBefore.size()], L"opened default file");
}

// A VM options file is 8-bit text of this machine: its lines become UTF-16
// through the host's code page, and the options go back through it.
TEST_F(BuildOptions, FileLinesAreDecodedWithTheFileCodePage) {
    host.fromFileCodePage = [](const std::string& text) {
        std::wstring out;
        // Only the one non-ASCII byte maps to a wide character, and toFileCodePage maps it back.
        // The option therefore survives the round trip byte for byte.
        for (unsigned char c : text) out += c == 0xC8 ? L'\u0418' : static_cast<wchar_t>(c);
        return out;
    };
    host.toFileCodePage = [](const std::wstring& text) {
        std::string out;
        for (wchar_t c : text) out += c == L'\u0418' ? '\xC8' : c < 0x80 ? static_cast<char>(c) : '?';
        return out;
    };
    const Strings result = options("-Dname=\xC8\n");
    EXPECT_NE(std::find(result.begin(), result.end(), "-Dname=\xC8"), result.end());
    ASSERT_FALSE(expansions.empty());
    // The line is expanded in its decoded UTF-16 form.
    EXPECT_EQ(expansions.back().first, L"-Dname=\u0418");
}

TEST_F(BuildOptions, ClassPathLineReplacesTheConfiguredEntries) {
    input.launcherTempDir = "C:\\tmp\\cvl1";
    existing.insert("C:\\tmp\\cvl1");
    listings["C:\\tmp\\cvl1|jar"] = {"installer.jar"};
    // Because fatalMessageId stays 0, these entries were never checked.
    input.classPathEntries = "A1missing.jar;E1UNDEFINED_VAR";  // would be fatal if examined
    const VmOptionsResult result = build("-classpath ${APP}\\own.jar;x.jar\n");
    EXPECT_EQ(result.fatalMessageId, 0);
    ASSERT_FALSE(result.options.empty());
    // The temp directory's archives still lead. The -classpath line's ${APP} is expanded, and its
    // x.jar stays relative.
    EXPECT_EQ(result.options.back(), "-Djava.class.path=C:\\tmp\\cvl1\\installer.jar;C:\\app\\own.jar;x.jar");
    // The entry-examining log line is never written.
    EXPECT_FALSE(logged(L"classpath entries 2"));
}

TEST_F(BuildOptions, PrefixSuffixAndOnlyTheLastOfAKind) {
    input.classPathEntries = "A0lib\\a.jar";
    // /p prepends and /a appends around the configured entries. Of the two /a lines only the last
    // survives, so first.jar is gone.
    EXPECT_EQ(options("-classpath/a first.jar\n-classpath/p pre.jar\n-classpath/a second.jar\n").back(),
              "-Djava.class.path=pre.jar;C:\\app\\lib\\a.jar;second.jar");
}

TEST_F(BuildOptions, ArchivesOfTheTemporaryDirectoryAndItsUserDirectory) {
    input.launcherTempDir = "C:\\tmp\\cvl1";
    existing = {"C:\\tmp\\cvl1", "C:\\tmp\\cvl1\\user"};
    listings["C:\\tmp\\cvl1|jar"] = {"b.jar", "a.jar"};
    listings["C:\\tmp\\cvl1|zip"] = {"c.zip"};
    listings["C:\\tmp\\cvl1\\user|jar"] = {"u.jar"};
    // Archives appear in listing order (b before a, not sorted), jars before zips, then the user
    // subdirectory. Both directories must exist.
    EXPECT_EQ(options().back(),
              "-Djava.class.path=C:\\tmp\\cvl1\\b.jar;C:\\tmp\\cvl1\\a.jar;C:\\tmp\\cvl1\\c.zip;"
              "C:\\tmp\\cvl1\\user\\u.jar");
}

// The uninstaller's runtime jar: behind the temporary directory's archives,
// before the configured entries, also without a temporary directory, and
// kept when a "-classpath" line replaces the configured entries.
TEST_F(BuildOptions, EntryAfterTheTemporaryDirectoryComesBeforeTheConfiguredEntries) {
    // The trailing ';' adds no empty element.
    input.classPathAfterTempDir = "C:\\app\\.corvolane\\cvlruntime.jar;";
    input.classPathEntries = "A0lib\\a.jar";
    EXPECT_EQ(options().back(), "-Djava.class.path=C:\\app\\.corvolane\\cvlruntime.jar;C:\\app\\lib\\a.jar");

    input.launcherTempDir = "C:\\tmp\\cvl1";
    existing = {"C:\\tmp\\cvl1", "C:\\tmp\\cvl1\\user"};
    listings["C:\\tmp\\cvl1|jar"] = {"b.jar"};
    listings["C:\\tmp\\cvl1\\user|zip"] = {"u.zip"};
    // Order: /p prefix, temp-directory archives, user-directory archives, the after-temp entry,
    // then the configured entries. The listings set here persist into the next call.
    EXPECT_EQ(options("-classpath/p pre.jar\n").back(),
              "-Djava.class.path=pre.jar;C:\\tmp\\cvl1\\b.jar;C:\\tmp\\cvl1\\user\\u.zip;"
              "C:\\app\\.corvolane\\cvlruntime.jar;C:\\app\\lib\\a.jar");
    // x.jar replaces only the configured lib\a.jar. The temp archives and the after-temp entry
    // stay.
    EXPECT_EQ(options("-classpath x.jar\n").back(),
              "-Djava.class.path=C:\\tmp\\cvl1\\b.jar;C:\\tmp\\cvl1\\user\\u.zip;"
              "C:\\app\\.corvolane\\cvlruntime.jar;x.jar");
}

TEST_F(BuildOptions, RelativeIncludesResolveAgainstTheIncludingFile) {
    files[L"C:\\app\\conf\\main.vmoptions"] = "-Dmain=1\n-include-options sub\\more.vmoptions\n";
    files[L"C:\\app\\conf\\sub\\more.vmoptions"] = "-Dmore=1\n";
    files[L"C:\\app\\sub\\more.vmoptions"] = "-Dwrong=1\n";
    // main.vmoptions lives in conf, so its "sub\\more.vmoptions" resolves to conf\sub. The file
    // holding -Dwrong=1 is never read.
    const Strings list = options("-include-options conf\\main.vmoptions\n-Dafter=1\n");
    // Include lines are not options themselves. Dropping the first and last elements removes the
    // property and the class path.
    EXPECT_EQ(Strings(list.begin() + 1, list.end() - 1), (Strings{"-Dmain=1", "-Dmore=1", "-Dafter=1"}));
    // the file name is expanded with the long (UTF-16) paths
    EXPECT_NE(std::find(expansions.begin(), expansions.end(),
                        std::pair<std::wstring, bool>{L"conf\\main.vmoptions", false}),
              expansions.end());
    EXPECT_TRUE(logged(L"adding vmoptions 2"));
}

TEST_F(BuildOptions, IncludeFromTheVmParametersAndMissingIncludes) {
    // Includes in the VM parameters resolve against the launcher directory. The missing one is
    // skipped and logged, and -Dx=1 still follows.
    input.vmParameters = L"-include-options ${APP}\\extra.vmoptions -include-options missing.vmoptions -Dx=1";
    files[L"C:\\app\\extra.vmoptions"] = "-Dextra=1\n";
    const Strings list = options();
    EXPECT_EQ(Strings(list.begin() + 1, list.end() - 1), (Strings{"-Dextra=1", "-Dx=1"}));
    EXPECT_TRUE(logged(L"adding vmoptions from (0000000000000000) <C:\\app\\missing.vmoptions> (missing.vmoptions)"));
}

struct LoopCase {
    const char* name;
    std::map<std::wstring, std::string> files;
    const char* defaultFile;
    Strings expected;  // options between the launcher property and the class path
};

class IncludeLoops : public BuildOptions, public testing::WithParamInterface<LoopCase> {};

// Each case lists the options between the launcher property and the class path. At most two opens
// per path are allowed, as RepeatedNotNested opens a.vmoptions twice.
TEST_P(IncludeLoops, AreStopped) {
    files = GetParam().files;
    const Strings list = options(GetParam().defaultFile);
    EXPECT_EQ(Strings(list.begin() + 1, list.end() - 1), GetParam().expected);
    for (const auto& [path, count] : opened) EXPECT_LE(count, 2) << std::string(path.begin(), path.end());
}

// SelfInclude refuses a's second, nested opening. TwoFiles refuses A.VMOPTIONS because it has the
// same lowercased identity as a.vmoptions, which is still open. DefaultFileIncludesItself works
// because the default file's path counts as open.
INSTANTIATE_TEST_SUITE_P(
    Files, IncludeLoops,
    testing::Values(
        LoopCase{"SelfInclude", {{L"C:\\app\\a.vmoptions", "-Da\n-include-options a.vmoptions\n"}},
                 "-include-options a.vmoptions\n", Strings{"-Da"}},
        LoopCase{"TwoFiles",
                 {{L"C:\\app\\a.vmoptions", "-Da\n-include-options b.vmoptions\n"},
                  {L"C:\\app\\b.vmoptions", "-Db\n-include-options A.VMOPTIONS\n"}},
                 "-include-options a.vmoptions\n", Strings{"-Da", "-Db"}},
        LoopCase{"DefaultFileIncludesItself", {{L"C:\\app\\setup.vmoptions", "-Dd\n"}},
                 "-Dd\n-include-options setup.vmoptions\n", Strings{"-Dd"}},
        // a file may still be included twice one after the other
        LoopCase{"RepeatedNotNested", {{L"C:\\app\\a.vmoptions", "-Da\n"}},
                 "-include-options a.vmoptions\n-include-options a.vmoptions\n", Strings{"-Da", "-Da"}}),
    [](const testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

TEST_F(BuildOptions, DeepNestingIsBounded) {
    // A chain of 40 files, n0 through n39, each adding one option and including the next.
    for (int i = 0; i < 40; ++i)
        files[L"C:\\app\\n" + std::to_wstring(i) + L".vmoptions"] =
            "-Dn" + std::to_string(i) + "\n-include-options n" + std::to_string(i + 1) + ".vmoptions\n";
    const Strings list = options("-include-options n0.vmoptions\n");
    // the default file counts among the files being read at once
    EXPECT_EQ(list.size(), static_cast<size_t>(1 + (kMaxIncludeDepth - 1) + 1));
    // n15 is the first file refused, so n0 through n14 were read.
    EXPECT_TRUE(logged(L"vmoptions file C:\\app\\n15.vmoptions nested too deeply, not included"));
}

TEST_F(BuildOptions, FilesIncludingEachOtherCrosswiseAreReadABoundedNumberOfTimes) {
    // Found by fuzzing: ten files that each include all the others are read
    // once for every path through them that repeats no file (millions).
    std::string includeAll;
    for (int i = 0; i < 10; ++i) includeAll += "-include-options f" + std::to_string(i) + ".vmoptions\n";
    // Ten files, each adding -Df and then including all ten, with the same includes also in the
    // default file.
    for (int i = 0; i < 10; ++i) files[L"C:\\app\\f" + std::to_wstring(i) + L".vmoptions"] = "-Df\n" + includeAll;
    const Strings list = options(includeAll.c_str());
    int reads = 0;
    for (const auto& [path, count] : opened) reads += count;
    // The total cap on opened files holds across the whole run, whatever the nesting.
    EXPECT_EQ(reads, kMaxIncludes);
    // Each read file adds exactly one -Df.
    EXPECT_EQ(list.size(), static_cast<size_t>(1 + kMaxIncludes + 1));
    const std::wstring refused = L" not included: 256 includes followed already";
    EXPECT_TRUE(std::any_of(capturedLog().begin(), capturedLog().end(), [&](const std::wstring& line) {
        // Only the log line's ending is compared, because its start names the file that was
        // refused.
        return line.size() > refused.size() && line.compare(line.size() - refused.size(), refused.size(), refused) == 0;
    }));
}

TEST_F(BuildOptions, OnlyTheFirstMatchingVersionLine) {
    // The lines are tried in order and the first match wins. "1.8.0" and the empty prefix would
    // also match but are never checked.
    input.versionLines = {{"1.7", L"-Dseven"}, {"1.8", L"-Deight -Xss2m"}, {"1.8.0", L"-Dsecond"}, {"", L"-Dany"}};
    input.javaVersion = "1.8.0_45";
    const Strings list = options();
    EXPECT_EQ(Strings(list.begin() + 1, list.end() - 1), (Strings{"-Deight", "-Xss2m"}));
    EXPECT_TRUE(logged(L"check 4 version specific vm option lines for 1.8.0_45"));
    EXPECT_TRUE(logged(L"checking version 1.7 0"));
    EXPECT_TRUE(logged(L"checking version 1.8 1"));
    // No line after the match is even logged as checked.
    EXPECT_FALSE(logged(L"checking version 1.8.0 1"));
    EXPECT_TRUE(logged(L"adding specific -Deight -Xss2m"));
}

TEST_F(BuildOptions, NoVersionLineWithoutAKnownVersion) {
    input.versionLines = {{"", L"-Dany"}};
    // With no Java version, even the empty prefix adds nothing. The list holds only the property
    // and the class path.
    EXPECT_EQ(options().size(), 2u);
    EXPECT_TRUE(logged(L"check 1 version specific vm option lines for "));
}

struct JCase {
    bool jArguments;
    std::vector<std::wstring> arguments;
    Strings expected;
};

class JArguments : public BuildOptions, public testing::WithParamInterface<JCase> {};

// JArguments tests when command-line arguments become options.
TEST_P(JArguments, BecomeOptionsOnlyWhenConfigured) {
    input.jArguments = GetParam().jArguments;
    input.arguments = GetParam().arguments;
    const Strings list = options();
    EXPECT_EQ(Strings(list.begin() + 1, list.end() - 1), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Switch, JArguments,
    testing::Values(JCase{true, {L"setup.exe", L"-J-Xmx2g", L"-Japp", L"-q"}, {"-Xmx2g", "app"}},
                    JCase{false, {L"setup.exe", L"-J-Xmx2g"}, {}},
                    JCase{true, {L"-J", L"x-J-Dy"}, {}},
                    JCase{true, {L"-J-classpath/a extra.jar"}, {}}));

struct LocaleCase {
    const char* name;
    std::vector<std::wstring> arguments;
    const char* country;
    Strings expected;
};

class LocaleOptions : public BuildOptions, public testing::WithParamInterface<LocaleCase> {};

TEST_P(LocaleOptions, FormatAsDefault) {
    input.arguments = GetParam().arguments;
    input.localeLanguage = "de";
    input.localeCountry = GetParam().country;
    const Strings list = options();
    EXPECT_EQ(Strings(list.begin() + 1, list.end() - 1), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, LocaleOptions,
    testing::Values(
        LocaleCase{"Absent", {L"setup.exe"}, "CH", {"-Duser.language=de", "-Duser.country=CH"}},
        LocaleCase{"True", {L"-Dsun.locale.formatasdefault=true"}, "CH", {"-Dsun.locale.formatasdefault=true"}},
        LocaleCase{"False",
                   {L"-Dsun.locale.formatasdefault=false"},
                   "CH",
                   {"-Dsun.locale.formatasdefault=false", "-Duser.language=de", "-Duser.country=CH"}},
        LocaleCase{"LastWins",
                   {L"-Dsun.locale.formatasdefault=false", L"-Dsun.locale.formatasdefault=true"},
                   "CH",
                   {"-Dsun.locale.formatasdefault=true"}},
        LocaleCase{"CaseMatters",
                   {L"-Dsun.locale.formatasdefault=TRUE"},
                   "",
                   {"-Dsun.locale.formatasdefault=TRUE", "-Duser.language=de"}}),
    [](const testing::TestParamInfo<LocaleCase>& info) { return std::string(info.param.name); });

struct EntryCase {
    const char* name;
    const char* entries;
    std::map<std::string, std::string> environment;
    const char* classPath;  // expected option, or the fatal argument
    int fatalId;
};

class ClassPathEntryTypes : public BuildOptions, public testing::WithParamInterface<EntryCase> {};

// "empty" exists but has no listings, so a required S1empty adds nothing and is not fatal.
TEST_P(ClassPathEntryTypes, AddOrStop) {
    input.classPathEntries = GetParam().entries;
    environment = GetParam().environment;
    existing = {"C:\\app\\lib\\a.jar", "C:\\app\\ext", "C:\\app\\empty"};
    listings["C:\\app\\ext|jar"] = {"x.jar"};
    listings["C:\\app\\ext|zip"] = {"y.zip"};
    const VmOptionsResult result = build();
    EXPECT_EQ(result.fatalMessageId, GetParam().fatalId);
    if (GetParam().fatalId != 0) {
        EXPECT_EQ(result.fatalArgument, GetParam().classPath);
    } else {
        ASSERT_FALSE(result.options.empty());
        EXPECT_EQ(result.options.back(), std::string("-Djava.class.path=") + GetParam().classPath);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ClassPathEntryTypes,
    testing::Values(
        EntryCase{"ArchiveAndMissingOptional", "A1lib\\a.jar;D0lib\\gone.jar", {}, "C:\\app\\lib\\a.jar;C:\\app\\lib\\gone.jar", 0},
        EntryCase{"ExpandedName", "A1${APP}\\lib\\a.jar", {}, "C:\\app\\lib\\a.jar", 0},
        EntryCase{"RequiredMissing", "A1lib\\a.jar;D1lib\\gone.jar", {}, "lib\\gone.jar", 1006},
        EntryCase{"Directory", "S1ext;S0nowhere;S1empty", {}, "C:\\app\\ext\\x.jar;C:\\app\\ext\\y.zip", 0},
        EntryCase{"DirectoryMissing", "S1nowhere", {}, "nowhere", 1006},
        EntryCase{"Variable", "E1CP", {{"CP", "\"C:\\x y\\a.jar;\""}}, "C:\\x y\\a.jar", 0},
        EntryCase{"VariableEndsWithSeparator", "E1CP;A0lib\\a.jar", {{"CP", "C:\\v.jar;"}},
                  "C:\\v.jar;C:\\app\\lib\\a.jar", 0},
        EntryCase{"OptionalVariableUndefined", "E0CP;A0lib\\a.jar", {}, "C:\\app\\lib\\a.jar", 0},
        EntryCase{"RequiredVariableUndefined", "A1lib\\a.jar;E1CP", {}, "CP", 1008},
        // an empty value adds no empty element (which would mean the working directory)
        EntryCase{"RequiredVariableEmpty", "E1CP", {{"CP", ""}}, "CP", 1006},
        EntryCase{"OptionalVariableEmpty", "E0CP;A0lib\\a.jar", {{"CP", ""}}, "C:\\app\\lib\\a.jar", 0},
        EntryCase{"UnknownTypeIgnored", "X1whatever;A0lib\\a.jar", {}, "C:\\app\\lib\\a.jar", 0},
        EntryCase{"NeverEndsWithSeparator", "E0CP", {{"CP", "a.jar;;"}}, "a.jar", 0},
        EntryCase{"Nothing", "", {}, "", 0}),
    [](const testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

TEST_F(BuildOptions, ClassPathNeverEndsWithSeparator) {
    // Trailing separators from the replacing line, from /a, or from an empty -classpath combined
    // with /p never end the option.
    for (const char* file : {"-classpath a.jar;\n", "-classpath a.jar;;\n", "-classpath/a b.jar;\n",
                             "-classpath ;\n-classpath/p p.jar\n"}) {
        const Strings list = options(file);
        ASSERT_FALSE(list.empty());
        EXPECT_NE(list.back().back(), ';') << file;
    }
}

}  // namespace
