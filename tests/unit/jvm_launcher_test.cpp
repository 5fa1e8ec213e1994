/*
 * Checks the pure helpers that assemble a JVM launch: the -D system properties built from launcher
 * facts, the argument list passed to the Java main method, the launcher class chosen by flavour,
 * the JVM library subdirectories searched, the paths derived from a java executable, the native
 * library path and the messages shown when loading fails. Each helper is called directly with
 * hand-built inputs, and its whole output is compared, so the tests pin both content and order.
 * mainFacts and withFive share the five leading launcher values that every mainArguments result
 * starts with.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jvm/JavaVMLauncherCore.h"

namespace {

using Strings = std::vector<std::string>;
using WStrings = std::vector<std::wstring>;

// Sets every field so that each conditional property appears. The module name contains a space,
// and the path contains a space and a semicolon; the expected strings show that both pass through
// without quoting.
LauncherPropertyFacts everyFact() {
    LauncherPropertyFacts facts;
    facts.semaphoreName = "sem";
    facts.manualJre = true;
    facts.installerFlavour = true;
    facts.moduleName = "C:\\in st\\setup.exe";
    facts.tempDir = "C:\\t\\v1";
    facts.unextractedPosition = 4096;
    facts.path = "C:\\a;C:\\b c";
    facts.consoleCodePage = 850;
    return facts;
}

// The expected order is fixed. The module name is emitted twice, once as velto.moduleName and once
// as sun.java.command, and code page 850 becomes the text cp850.
TEST(LauncherProperties, AllPresentInTheirOrder) {
    EXPECT_EQ(launcherProperties(everyFact()),
              (Strings{"-Dvelto.semaphoreName=sem", "-Dvelto.manualJre=true", "-Dvelto.isCorvolane=true",
                       "-Dvelto.moduleName=C:\\in st\\setup.exe", "-Dsun.java.command=C:\\in st\\setup.exe",
                       "-Dvelto.tempDir=C:\\t\\v1", "-Dvelto.unextractedPosition=4096",
                       "-Djava.library.path=C:\\a;C:\\b c", "-Dvelto.consoleCodepage=cp850"}));
}

// Semaphore name, manual JRE, installer flavour and code page are dropped when they are empty,
// false or unset. Temp dir, unextracted position and library path are always emitted, even as an
// empty value or -1.
TEST(LauncherProperties, ConditionalOnesLeftOut) {
    LauncherPropertyFacts facts = everyFact();
    facts.semaphoreName.clear();
    facts.manualJre = false;
    facts.installerFlavour = false;
    facts.consoleCodePage.reset();
    facts.unextractedPosition = -1;  // language restart
    facts.tempDir.clear();
    facts.path.clear();
    EXPECT_EQ(launcherProperties(facts),
              (Strings{"-Dvelto.moduleName=C:\\in st\\setup.exe", "-Dsun.java.command=C:\\in st\\setup.exe",
                       "-Dvelto.tempDir=", "-Dvelto.unextractedPosition=-1", "-Djava.library.path="}));
}

// Base facts for the main-argument tests. The empty output log still takes its own slot, so the
// five launcher values never shift position.
MainArgumentFacts mainFacts() {
    MainArgumentFacts facts;
    facts.launcherKindOne = true;
    facts.mainClass = L"com.example.Main";
    facts.errorLog = L"$ERRLOG";
    facts.outputLog = L"";
    facts.argument5 = false;
    return facts;
}

// The five values that mainFacts yields, in the order mainArguments places them: launcher kind as
// true or false, main class, error log, output log, then the fifth flag.
const WStrings kLauncherFive{L"true", L"com.example.Main", L"$ERRLOG", L"", L"false"};

// Prepends those five values, since every expected list begins with them.
WStrings withFive(WStrings rest) {
    WStrings all = kLauncherFive;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

// The first command-line element comes sixth. Then comes the application argument string, split on
// blanks with runs of spaces collapsed and single quotes grouping two words into one. The
// remaining command-line elements follow last.
TEST(MainArguments, ProgramSixthThenApplicationArgumentsThenCommandLine) {
    MainArgumentFacts facts = mainFacts();
    facts.applicationArguments = L"-app 'two words'  last";
    EXPECT_EQ(mainArguments(facts, {L"setup.exe", L"-q", L"x y"}),
              withFive({L"setup.exe", L"-app", L"two words", L"last", L"-q", L"x y"}));
}

// With no command-line elements there is no program element, so the split application arguments
// follow the five values directly.
TEST(MainArguments, EmptyCommandLineHasNoProgramElement) {
    MainArgumentFacts facts = mainFacts();
    facts.applicationArguments = L"a";
    EXPECT_EQ(mainArguments(facts, {}), withFive({L"a"}));
}

// Six elements: the five launcher values plus the single command-line element. Both flags are
// rendered as the words false and true.
TEST(MainArguments, LauncherFlags) {
    MainArgumentFacts facts = mainFacts();
    facts.launcherKindOne = false;
    facts.argument5 = true;
    const WStrings arguments = mainArguments(facts, {L"p"});
    ASSERT_EQ(arguments.size(), 6u);
    EXPECT_EQ(arguments[0], L"false");
    EXPECT_EQ(arguments[4], L"true");
}

struct FilterCase {
    bool jToVm;
    WStrings expectedRest;
};

class MainArgumentFilter : public testing::TestWithParam<FilterCase> {};

// -J arguments go to the JVM or to main, never both; the locale switch never
// reaches main; the program element is kept whatever it looks like.
TEST_P(MainArgumentFilter, JAndLocaleArguments) {
    MainArgumentFacts facts = mainFacts();
    facts.jArgumentsToVm = GetParam().jToVm;
    // Covers the edge cases: a program element that starts with -J, a lowercase -j that is not
    // matched, x-J with -J inside rather than at the start, a bare -J, and the locale switch both
    // with a value and with an empty value.
    const ArgumentList commandLine{L"-Jprogram.exe", L"-J-Xmx64m", L"-j-lower", L"a",
                                   L"-Dsun.locale.formatasdefault=true", L"-Dsun.locale.formatasdefault=",
                                   L"x-J", L"-J"};
    WStrings expected = withFive({L"-Jprogram.exe"});
    for (const std::wstring& s : GetParam().expectedRest) expected.push_back(s);
    EXPECT_EQ(mainArguments(facts, commandLine), expected);
}

// When -J arguments go to the JVM, -J-Xmx64m and the bare -J vanish from main; otherwise they
// stay. Both forms of the locale switch are removed in either case.
INSTANTIATE_TEST_SUITE_P(Id125, MainArgumentFilter,
                         testing::Values(FilterCase{true, {L"-j-lower", L"a", L"x-J"}},
                                         FilterCase{false, {L"-J-Xmx64m", L"-j-lower", L"a", L"x-J", L"-J"}}));

TEST(LauncherClassName, ByFlavour) {
    EXPECT_EQ(launcherClassName(true), "com/corvolane/runtime/launcher/WinLauncher");
    EXPECT_EQ(launcherClassName(false), "com/velto/runtime/WinLauncher");
}

TEST(JvmLibrarySubdirectories, ConfiguredFirstThenFixedOrder) {
    EXPECT_EQ(jvmLibrarySubdirectories(""), (Strings{"hotspot", "client", "server", "classic", "jrockit"}));
    // An empty configured name adds nothing. A non-empty one goes before the five fixed names.
    EXPECT_EQ(jvmLibrarySubdirectories("j9vm"), (Strings{"j9vm", "hotspot", "client", "server", "classic", "jrockit"}));
    // The configured name is read with a buffer of 200 bytes.
    const Strings longName = jvmLibrarySubdirectories(std::string(250, 'd'));
    // The 250-character name comes back as 199 characters, which is the 200-byte buffer less its
    // terminator.
    EXPECT_EQ(longName[0], std::string(199, 'd'));
}

// The directory is everything before the last backslash, and the home appends \.. to it. The JDK
// runtime path drops the executable name, matched for java.exe, javaw.exe and upper-case
// JAVAW.EXE, and then appends ..\jre\bin\java.exe.
TEST(ExecutablePaths, DirectoryHomeAndJdkRuntime) {
    struct Case {
        std::string exe, directory, home, jdkRuntime;
    };
    const Case cases[] = {
        {"C:\\jdk\\bin\\java.exe", "C:\\jdk\\bin", "C:\\jdk\\bin\\..", "C:\\jdk\\bin\\..\\jre\\bin\\java.exe"},
        {"C:\\jdk\\bin\\javaw.exe", "C:\\jdk\\bin", "C:\\jdk\\bin\\..", "C:\\jdk\\bin\\..\\jre\\bin\\java.exe"},
        {"C:\\JDK\\BIN\\JAVAW.EXE", "C:\\JDK\\BIN", "C:\\JDK\\BIN\\..", "C:\\JDK\\BIN\\..\\jre\\bin\\java.exe"},
        // Another name loses as many characters as "java.exe" has.
        {"C:\\x\\bin\\j9.exe", "C:\\x\\bin", "C:\\x\\bin\\..", "C:\\x\\bi..\\jre\\bin\\java.exe"},
        // Shorter than the name it stands for: nothing before the fallback.
        {"a.exe", "", "\\..", "..\\jre\\bin\\java.exe"},
    };
    // For C:\x\bin\j9.exe, 15 characters less 8 leaves C:\x\bi, and the suffix follows it
    // directly. The name a.exe has only 5 characters, so only the suffix remains, and its empty
    // directory makes the home just \..
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exe);
        EXPECT_EQ(executableDirectory(c.exe), c.directory);
        EXPECT_EQ(jvmHomeOfExecutable(c.exe), c.home);
        EXPECT_EQ(jdkRuntimeExecutable(c.exe), c.jdkRuntime);
    }
}

// A semicolon joins the two parts unless the first is empty or already ends with one. An empty
// second part still gets the separator after the first.
TEST(NativeLibraryPath, SeparatorOnlyWhereNeeded) {
    EXPECT_EQ(nativeLibraryPath(L"C:\\a;C:\\b", L"C:\\win"), L"C:\\a;C:\\b;C:\\win");
    EXPECT_EQ(nativeLibraryPath(L"C:\\a;", L"C:\\win"), L"C:\\a;C:\\win");
    EXPECT_EQ(nativeLibraryPath(L"", L"C:\\win"), L"C:\\win");
    EXPECT_EQ(nativeLibraryPath(L"C:\\a", L""), L"C:\\a;");
}

// Kinds 1 to 3 produce their own message followed by 1005 with no argument. Kind 1 takes the Bits
// argument, kinds 2 and 3 take the source text, and kind 4 yields 1005 alone.
TEST(LoadFailureMessages, OwnMessageOfTheSourceKindThen1005) {
    struct Case {
        int kind;
        std::vector<int> ids;
        std::vector<LoadMessageArgument> arguments;
    };
    const Case cases[] = {
        {1, {1016, 1005}, {LoadMessageArgument::Bits, LoadMessageArgument::None}},
        {2, {1020, 1005}, {LoadMessageArgument::SourceText, LoadMessageArgument::None}},
        {3, {1018, 1005}, {LoadMessageArgument::SourceText, LoadMessageArgument::None}},
        {4, {1005}, {LoadMessageArgument::None}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::vector<int> ids;
        std::vector<LoadMessageArgument> arguments;
        // Collects ids and argument kinds into separate lists, so one comparison each checks order
        // and count.
        for (const LoadFailureMessage& m : loadFailureMessages(c.kind)) {
            ids.push_back(m.id);
            arguments.push_back(m.argument);
        }
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(arguments, c.arguments);
    }
}

}  // namespace
