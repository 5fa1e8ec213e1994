// The text rules of the JRE search: the search sequence, the fallback pass's
// choice, location files, the order of registry version keys, and the choices
// between found runtimes.
#include "runtime/JreSearchRules.h"
#include "runtime/PackedRuntime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace jresearch;

// Entries are split at ';' and empty ones are dropped; the first character is the type, kept even
// when unrecognised ('q'), and the rest is the location, with "${X}" left unexpanded.
TEST(SearchSequence, SplitsIntoTypeAndLocation) {
    const std::vector<SearchEntry> entries = splitSearchSequence("B.\\jre;R.\\jdk;;EJAVA_HOME;S;Y;qx;A${X}\\j;");
    std::vector<std::pair<char, std::string>> got;
    for (const SearchEntry& e : entries) got.emplace_back(e.type, e.location);
    EXPECT_EQ(got, (std::vector<std::pair<char, std::string>>{{'B', ".\\jre"},
                                                              {'R', ".\\jdk"},
                                                              {'E', "JAVA_HOME"},
                                                              {'S', ""},
                                                              {'Y', ""},
                                                              {'q', "x"},
                                                              {'A', "${X}\\j"}}));
    EXPECT_TRUE(splitSearchSequence("").empty());
    EXPECT_TRUE(splitSearchSequence(";;").empty());
}

// A search entry's type and location, paired with whether the fallback pass tries it.
struct FallbackCase {
    char type;
    const char* location;
    bool tried;
};

TEST(SearchSequence, FallbackTriesEveryBAndOnlyRelativeAOrR) {
    const FallbackCase cases[] = {
        {'B', ".\\jre", true},          {'B', "C:\\Java\\jre", true},   {'B', "\\\\server\\jre", true},
        {'A', ".\\jre", true},          {'A', "jre", true},             {'A', "C:\\Java", false},
        {'R', "c:jre", false},          {'R', "\\\\server\\share", false}, {'R', "\\jre", true},
        {'R', "", true},                {'E', "JAVA_HOME", false},      {'S', "", false},
        {'Y', "", false},               {'b', ".\\jre", false},         {'Q', ".\\jre", false},
    };
    // Every 'B' is tried whatever its location. 'A' and 'R' are tried only with relative
    // locations: "c:jre", "C:\Java" and "\\server\share" are skipped, while "\jre" and an empty
    // location are tried. Other types, including lowercase 'b', are never tried.
    for (const FallbackCase& c : cases)
        EXPECT_EQ(triedInFallback({c.type, c.location}), c.tried) << c.type << c.location;
}

TEST(LocationFile, FirstLineWithoutLineEnds) {
    struct Case {
        std::string contents;
        std::optional<std::string> line;
    };
    // The first line ends at the first CR or LF, at a 0x1a byte, or at a NUL. Trailing blanks
    // stay, and an empty first line gives nothing even when later lines follow.
    const Case cases[] = {
        {"C:\\Java\\jre\r\nsecond\r\n", "C:\\Java\\jre"},
        {"C:\\Java\\jre", "C:\\Java\\jre"},
        {"C:\\Java\\jre\n", "C:\\Java\\jre"},
        {"C:\\Java\\jre\r\r\n", "C:\\Java\\jre"},
        {"C:\\Program Files\\Java \r\n", "C:\\Program Files\\Java "},  // blanks stay
        {"", std::nullopt},
        {"\r\n", std::nullopt},
        {"\nC:\\second", std::nullopt},
        {"C:\\a\x1a" "b", "C:\\a"},
        {std::string("C:\\a\0b\n", 6), "C:\\a"},
    };
    for (const Case& c : cases) EXPECT_EQ(locationFileLine(c.contents), c.line) << c.contents;
    // a text stream with a 6000-byte buffer gives at most 5999 characters
    EXPECT_EQ(locationFileLine(std::string(7000, 'x'))->size(), 5999u);
}

TEST(VersionKeys, TriedInDescendingTextOrder) {
    // The order is descending text order, not numeric: "9" comes before "17.0.1", and "1.8.0_202"
    // before its prefix "1.8".
    EXPECT_EQ(versionKeysInTrialOrder({"11", "9", "1.8", "1.8.0_202", "17.0.1"}, {}, {}),
              (std::vector<std::string>{"9", "17.0.1", "11", "1.8.0_202", "1.8"}));
    // the lenient bound test filters: 1.7 passes a minimum of 1.7.0_45, 1.6 does not
    EXPECT_EQ(versionKeysInTrialOrder({"1.6", "1.7", "1.8", "9"}, parseJavaVersion("1.7.0_45"),
                                      parseJavaVersion("1.8")),
              (std::vector<std::string>{"1.8", "1.7"}));
    EXPECT_TRUE(versionKeysInTrialOrder({}, {}, {}).empty());
}

TEST(FoundRuntimes, LocatedTiesKeepTheEarlierAndNewerWins) {
    // keepNewer replaces the best only with a found candidate that is strictly newer: the equal
    // "b" loses to "a", the unfound "99" is ignored, and "1.8" is older than "11.0.2".
    FoundRuntime best;
    keepNewer(best, {true, "a", "1.8.0_45"});
    keepNewer(best, {true, "b", "1.8.0_45"});
    EXPECT_EQ(best.exe, "a");
    keepNewer(best, {false, "c", "99"});
    EXPECT_EQ(best.exe, "a");
    keepNewer(best, {true, "d", "11.0.2"});
    EXPECT_EQ(best.exe, "d");
    keepNewer(best, {true, "e", "1.8"});
    EXPECT_EQ(best.exe, "d");
    // a runtime without a version is never taken
    FoundRuntime none;
    keepNewer(none, {true, "f", ""});
    EXPECT_FALSE(none.found);
}

TEST(FoundRuntimes, PerUserWinsOnlyWhenNewer) {
    // On equal versions the machine-wide runtime wins.
    const FoundRuntime user{true, "user", "17"};
    const FoundRuntime machine{true, "machine", "17"};
    EXPECT_EQ(chooseUserOrMachine(user, machine).exe, "machine");
    EXPECT_EQ(chooseUserOrMachine({true, "user", "17.0.1"}, machine).exe, "user");
    EXPECT_EQ(chooseUserOrMachine(user, {}).exe, "user");
    EXPECT_EQ(chooseUserOrMachine({}, machine).exe, "machine");
    EXPECT_FALSE(chooseUserOrMachine({}, {}).found);
}

TEST(FoundRuntimes, JavaSoftWinsOnlyWhenNewerThanLocated) {
    // On equal versions the located runtime wins over the registry one.
    EXPECT_EQ(chooseRegistryOrLocated({true, "sun", "11"}, {true, "located", "11"}).exe, "located");
    EXPECT_EQ(chooseRegistryOrLocated({true, "sun", "11.0.1"}, {true, "located", "11"}).exe, "sun");
    EXPECT_EQ(chooseRegistryOrLocated({true, "sun", "1.8"}, {}).exe, "sun");
    EXPECT_EQ(chooseRegistryOrLocated({}, {true, "located", "1.8"}).exe, "located");
}

TEST(FoundRuntimes, LocatedPathsAndVariables) {
    EXPECT_EQ(withBackslashes("c:/java/jre/bin/java.exe"), "c:\\java\\jre\\bin\\java.exe");
    // With the flag false, a path under a cvl_jres directory is still considered, while the other
    // path is not.
    EXPECT_TRUE(locatedRuntimeConsidered("c:\\x\\java.exe", true));
    EXPECT_FALSE(locatedRuntimeConsidered("c:\\x\\java.exe", false));
    EXPECT_TRUE(locatedRuntimeConsidered("c:\\users\\a\\cvl_jres\\17\\bin\\java.exe", false));
}

TEST(PackedRuntimeRules, NamesPathsAndArguments) {
    struct Case {
        const char* name;
        bool packed;
    };
    // A packed name must end in ".jar.pack" in any letter case and have text before that suffix.
    const Case cases[] = {{"rt.jar.pack", true}, {"RT.JAR.PACK", true}, {".jar.pack", false},
                          {"rt.jar", false},     {"rt.pack", false},    {"rt.jar.pack.bak", false}};
    for (const Case& c : cases) EXPECT_EQ(packed::isPackedJarName(c.name), c.packed) << c.name;
    EXPECT_EQ(packed::jarOfPacked("C:\\jre\\lib\\rt.jar.pack"), "C:\\jre\\lib\\rt.jar");
    EXPECT_EQ(packed::unpackerPath("C:\\jre"), "C:\\jre\\bin\\unpack200.exe");
    // Both paths follow "-r" in quotes, so the space in "j re" is kept within one argument.
    EXPECT_EQ(packed::unpackerArguments("C:\\j re\\lib\\rt.jar.pack", "C:\\j re\\lib\\rt.jar"),
              "-r \"C:\\j re\\lib\\rt.jar.pack\" \"C:\\j re\\lib\\rt.jar\"");
}
