// The JVM option list through the Windows layer: the VM options file beside the
// executable, includes on disk, the JNI records and the fatal class path ends.
#include <windows.h>

#include <jni.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "../jrekit/JreKit.h"
#include "overlay/Config.h"
#include "runtime/JvmState.h"
#include "base/Locale.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "runtime/VmOptions.h"

namespace {

class JvmOptionList : public testing::Test {
protected:
    // guiErrors is cleared so that the exit tests below can match error text in the process
    // output.
    void SetUp() override {
        guiErrors = false;
        const std::wstring module = moduleFileNameW();
        // The last four characters of the module path (".exe") are replaced, e.g. "C:\x\prog.exe"
        // becomes "C:\x\prog.vmoptions".
        defaultFile_ = module.substr(0, module.size() - 4) + L".vmoptions";
        // Keeps the trailing backslash, so file names can be appended directly.
        directory_ = module.substr(0, module.find_last_of(L'\\') + 1);
        includeFile_ = directory_ + L"cvl_vmoptions_include.vmoptions";
        narrowConfig.clear();
        localeLanguage = "de";
        // A fixed locale makes the -Duser.language=de and -Duser.country=CH entries predictable.
        localeCountry = "CH";
    }
    void TearDown() override {
        // Both files are deleted whether or not the test wrote them; deleting a missing file only
        // fails quietly.
        DeleteFileW(defaultFile_.c_str());
        DeleteFileW(includeFile_.c_str());
    }

    std::wstring defaultFile_, directory_, includeFile_;
};

TEST_F(JvmOptionList, VersionLineCountBeyondTheLinesPresent) {
    // The count says two billion; the lines present decide, and the first line
    // without a prefix entry matches any version.
    narrowConfig[10200] = "2000000000";
    // Entries 10201/10202 and 10203/10204 pair a version prefix with its option line. 10206 has no
    // 10205 prefix, so it matches any version. For example, "21" matches neither "1.7" nor "17"
    // and gets -Dany=1.
    narrowConfig[10201] = "1.7";
    narrowConfig[10202] = "-Dseven=1";
    narrowConfig[10203] = "17";
    narrowConfig[10204] = "-Dseventeen=1";
    narrowConfig[10206] = "-Dany=1";
    struct Case {
        const char* version;
        const char* expected;
    };
    for (const Case& c : {Case{"17.0.15", "-Dseventeen=1"}, Case{"1.7.0_80", "-Dseven=1"}, Case{"21", "-Dany=1"}}) {
        jvmVersionText = c.version;
        JvmOptions options = buildJvmOptions({}, {L"prog.exe"});
        // At least one more entry follows the version-specific one, so index 0 is checked with a
        // second element present.
        ASSERT_GE(options.options().size(), 2u) << c.version;
        EXPECT_EQ(options.options()[0], c.expected) << c.version;
    }
    // Cleared so that later tests build their lists without a JVM version.
    jvmVersionText.clear();
}

TEST_F(JvmOptionList, DefaultFileIncludesAndJniRecords) {
    ASSERT_TRUE(jrekit::writeText(defaultFile_,
                                  "# settings\r\n-Xmx128m\r\n-include-options cvl_vmoptions_include.vmoptions\r\n"
                                  "-Dname=a b\r\n"));
    ASSERT_TRUE(jrekit::writeText(includeFile_, "-Dincluded=${launcher:sys.pathlistSeparator}\r\n"
                                                "-classpath/a tail.jar\r\n"));
    narrowConfig[123] = "-Xmx64m -Xss1m";
    narrowConfig[121] = "E0CVL_TEST_UNSET_VARIABLE";
    JvmOptions options = buildJvmOptions({"-Dvelto.a=1"}, {L"prog.exe", L"-J-Dj=1"});
    // Order: the options passed in, entry 123 split at spaces, the locale pair, then the default
    // file. Comment lines are skipped, the include is expanded in place, and "-Dname=a b" stays
    // whole. The -classpath line sets the class path. With E0, the unset variable adds nothing to
    // it; E1 ends the launcher instead.
    const std::vector<std::string> expected = {"-Dvelto.a=1",         "-Xmx64m",     "-Xss1m",
                                               "-Duser.language=de",  "-Duser.country=CH", "-Xmx128m",
                                               "-Dincluded=;",        "-Dname=a b",  "-Djava.class.path=tail.jar"};
    EXPECT_EQ(options.options(), expected);

    JavaVMInitArgs* args = options.initArgs();
    // The records use JNI 1.2, and the JVM ignores options it does not recognise.
    EXPECT_EQ(args->version, JNI_VERSION_1_2);
    EXPECT_EQ(args->ignoreUnrecognized, JNI_TRUE);
    ASSERT_EQ(args->nOptions, static_cast<jint>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_STREQ(args->options[i].optionString, expected[i].c_str());
        EXPECT_EQ(args->options[i].extraInfo, nullptr);
    }
    // the records stay valid when the owner moves
    JvmOptions moved = std::move(options);
    // The option strings live in the moved-to object, so pointers taken from initArgs after the
    // move still read the first option.
    EXPECT_STREQ(moved.initArgs()->options[0].optionString, "-Dvelto.a=1");
}

TEST_F(JvmOptionList, ExeDotVmoptionsIsTheSecondChoice) {
    // The second name keeps ".exe" and appends ".vmoptions"; the first choice is absent in this
    // test.
    const std::wstring second = moduleFileNameW() + L".vmoptions";
    ASSERT_TRUE(jrekit::writeText(second, "-Dsecond=1\n"));
    narrowConfig[121] = "";
    const JvmOptions options = buildJvmOptions({}, {L"-Dsun.locale.formatasdefault=true"});
    // Deleted right after the build, so the file cannot be picked up by any later test.
    DeleteFileW(second.c_str());
    // The passed argument appears where the locale pair stood in DefaultFileIncludesAndJniRecords.
    // Empty entry 121 leaves the class path empty.
    EXPECT_EQ(options.options(), (std::vector<std::string>{"-Dsun.locale.formatasdefault=true", "-Dsecond=1",
                                                           "-Djava.class.path="}));
}

TEST_F(JvmOptionList, CharactersOutsideTheCodePageBecomeItsDefaultCharacter) {
    narrowConfig[123] = "";
    narrowConfig[121] = "";
    const wchar_t outside[] = {0x4E2D, 0};
    SetEnvironmentVariableW(L"CVL_TEST_WIDE", outside);
    ASSERT_TRUE(jrekit::writeText(defaultFile_, "-Dx=${CVL_TEST_WIDE}\n"));
    const JvmOptions options = buildJvmOptions({}, {L"-Dsun.locale.formatasdefault=true"});
    ASSERT_EQ(options.options().size(), 3u);
    CPINFO info{};
    // The narrow form follows the file-API code page, ANSI or OEM according to AreFileApisANSI, so
    // that page's default character is expected.
    ASSERT_TRUE(GetCPInfo(AreFileApisANSI() ? CP_ACP : CP_OEMCP, &info));
    EXPECT_EQ(options.options()[1], std::string("-Dx=") + static_cast<char>(info.DefaultChar[0]));
}

// The lines of the log (UTF-8 with CR LF) from the given line on.
std::vector<std::string> logLines() {
    const std::wstring path = logPathForUser();
    std::ifstream in(std::string(path.begin(), path.end()), std::ios::binary);  // an ASCII temporary path
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // getline splits only at LF, so the CR of each CR LF line end is removed here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST_F(JvmOptionList, TheDefaultFileIsLoggedAfterTheParametersAndTheVersionLine) {
    ASSERT_TRUE(jrekit::writeText(defaultFile_, "-Dfile=1\n"));
    narrowConfig[123] = "-Xmx64m";
    narrowConfig[10200] = "1";
    narrowConfig[10201] = "11";
    narrowConfig[10202] = "-Dspecific=11";
    jvmVersionText = "11.0.2";
    // A marker line; everything up to and including it is erased below, so log lines from earlier
    // tests do not shift the indexes.
    logMessage(L"--- default file order");
    const JvmOptions options = buildJvmOptions({}, {L"-Dsun.locale.formatasdefault=true"});
    jvmVersionText.clear();
    EXPECT_EQ(options.options(), (std::vector<std::string>{"-Xmx64m", "-Dspecific=11",
                                                           "-Dsun.locale.formatasdefault=true", "-Dfile=1",
                                                           "-Djava.class.path="}));
    std::vector<std::string> lines = logLines();
    const auto start = std::find(lines.begin(), lines.end(), "--- default file order");
    ASSERT_NE(start, lines.end());
    lines.erase(lines.begin(), start + 1);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "adding options");
    // The count 1 comes from entry 10200; the version line is logged before the parameters of
    // entry 123 take effect in the options.
    EXPECT_EQ(lines[1], "check 1 version specific vm option lines for 11.0.2");
    EXPECT_EQ(lines[2], "checking version 11 1");
    EXPECT_EQ(lines[3], "adding specific -Dspecific=11");
    EXPECT_EQ(lines[4].rfind("vmoptions2: exe ", 0), 0u) << lines[4];
    EXPECT_EQ(lines[5].rfind("default vmoptions file: ", 0), 0u) << lines[5];
    EXPECT_NE(lines[5], "default vmoptions file: 0000000000000000");
}

TEST_F(JvmOptionList, RequiredUndefinedVariableEndsWith1008) {
    wideConfig[1008] = L"The environment variable {0} has to be defined";
    // The E1 prefix makes the variable required. {0} is filled with the variable name without the
    // two-character prefix.
    narrowConfig[121] = "E1CVL_TEST_UNSET_VARIABLE";
    EXPECT_EXIT(buildJvmOptions({}, {}), testing::ExitedWithCode(1),
                "The environment variable CVL_TEST_UNSET_VARIABLE has to be defined");
}

TEST_F(JvmOptionList, RequiredMissingFileEndsWith1006) {
    wideConfig[1006] = L"File or directory {0} not found or empty\n";
    narrowConfig[121] = "A1cvl_no_such_dir\\app.jar";
    // EXPECT_EXIT's third argument is a regular expression, so the '.' in
    // "cvl_no_such_dir.app.jar" matches the backslash in the printed path.
    EXPECT_EXIT(buildJvmOptions({}, {}), testing::ExitedWithCode(1),
                "File or directory cvl_no_such_dir.app.jar not found or empty");
}

}  // namespace
