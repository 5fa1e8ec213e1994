/*
 * Tests how Java version texts are parsed and compared. parseJavaVersion turns a text into a list
 * of numbers, one per part. javaVersionAllowedWith applies the strict bounds test and refuses
 * prerelease words, while versionKeyAllowed applies a lenient bounds test that ignores those
 * words. boundAccepts is the bound test on its own, and isNewerVersion orders two texts.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/JavaVersion.h"
#include "TestLog.h"

namespace {

struct ParseCase {
    const char* text;
    VersionList parts;
};

class ParseJavaVersion : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseJavaVersion, GivesTheLeadingNumberOfEachPart) {
    EXPECT_EQ(parseJavaVersion(GetParam().text), GetParam().parts) << GetParam().text;
}

// From the cases: empty parts are dropped, a part that starts with a letter counts as 0, and
// trailing letters after a number are ignored. A leading space before a number is skipped. A value
// too large for 32 bits becomes 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseJavaVersion,
    testing::Values(ParseCase{"1.8.0_45", {1, 8, 0, 45}}, ParseCase{"1..8", {1, 8}},
                    ParseCase{"11.0.2", {11, 0, 2}}, ParseCase{"", {}},
                    ParseCase{"1.8.0-ea", {1, 8, 0, 0}}, ParseCase{".1.8.", {1, 8}},
                    ParseCase{"__--++", {}}, ParseCase{"1.6.0_b14", {1, 6, 0, 0}},
                    ParseCase{"14b.2", {14, 2}}, ParseCase{"23-ea", {23, 0}},
                    ParseCase{"17.0.15+6", {17, 0, 15, 6}}, ParseCase{"1. 7", {1, 7}},
                    // saturates like a 32-bit strtol instead of wrapping round
                    ParseCase{"99999999999.1", {2147483647, 1}}));

// strict is the expected result of javaVersionAllowedWith with prerelease permission off, and
// lenient is the expected result of versionKeyAllowed.
struct BoundCase {
    const char* minimum;
    const char* maximum;
    const char* candidate;
    bool strict;
    bool lenient;
};

class VersionBounds : public testing::TestWithParam<BoundCase> {};

TEST_P(VersionBounds, StrictAndLenientTests) {
    const BoundCase& c = GetParam();
    const VersionList minimum = parseJavaVersion(c.minimum);
    const VersionList maximum = parseJavaVersion(c.maximum);
    EXPECT_EQ(javaVersionAllowedWith(c.candidate, minimum, maximum, false, false), c.strict)
        << c.minimum << ".." << c.maximum << " strict " << c.candidate;
    EXPECT_EQ(versionKeyAllowed(c.candidate, minimum, maximum), c.lenient)
        << c.minimum << ".." << c.maximum << " lenient " << c.candidate;
}

// A candidate that is only the first part of the minimum, such as "1" against "1.7", fails the
// strict test but passes the lenient one. "1.7" against "1.7.0_45" behaves the same way.
INSTANTIATE_TEST_SUITE_P(
    MinimumOnly, VersionBounds,
    testing::Values(BoundCase{"1.7", "", "1.7", true, true}, BoundCase{"1.7", "", "1.7.0_80", true, true},
                    BoundCase{"1.7", "", "1.8", true, true}, BoundCase{"1.7", "", "9", true, true},
                    BoundCase{"1.7", "", "1.6.0_45", false, false}, BoundCase{"1.7", "", "1", false, true},
                    BoundCase{"1.7.0_45", "", "1.7", false, true},
                    BoundCase{"1.7.0_45", "", "1.7.0_44", false, false}));
// "1.8.0_202" passes a maximum of "1.8", so a candidate whose first parts equal the maximum counts
// as within it. An empty candidate with the maximum "1.8" fails the strict test but passes the
// lenient one.
INSTANTIATE_TEST_SUITE_P(
    MinimumAndMaximum, VersionBounds,
    testing::Values(BoundCase{"1.6", "1.8", "1.8.0_202", true, true}, BoundCase{"1.6", "1.8", "9", false, false},
                    BoundCase{"1.6", "1.8", "1.9", false, false}, BoundCase{"1.6", "1.8", "1.5.0", false, false},
                    BoundCase{"11", "21", "17.0.15", true, true}, BoundCase{"11", "21", "21.0.2", true, true},
                    BoundCase{"11", "21", "22", false, false}, BoundCase{"11", "21", "1.8.0_401", false, false},
                    BoundCase{"", "", "", true, true}, BoundCase{"", "1.8", "", false, true}));

TEST(VersionBounds, EmptyBoundAcceptsEverything) {
    // An empty bound accepts every candidate, whatever the two flags are.
    EXPECT_TRUE(boundAccepts({}, {}, false, false));
    EXPECT_TRUE(boundAccepts({}, {3}, true, false));
}

struct PrereleaseCase {
    const char* text;
    bool allowPrerelease;
    bool configured;
    bool allowed;
};

class Prerelease : public testing::TestWithParam<PrereleaseCase> {};

TEST_P(Prerelease, WordsAnywhereRefuseUnlessAllowed) {
    const PrereleaseCase& c = GetParam();
    clearCapturedLog();
    EXPECT_EQ(javaVersionAllowedWith(c.text, parseJavaVersion("1.6"), parseJavaVersion("99"),
                                     c.allowPrerelease, c.configured),
              c.allowed)
        << c.text;
    // The refusal is logged as the last line exactly when the version is refused.
    const bool logged = !capturedLog().empty() && capturedLog().back() == L"beta vm not allowed";
    EXPECT_EQ(logged, !c.allowed) << c.text;
    // the lenient test never looks for the words
    EXPECT_TRUE(versionKeyAllowed(c.text, parseJavaVersion("1.6"), parseJavaVersion("99"))) << c.text;
}

// Either permission, passed in or configured, lets a prerelease text through. "search" is refused
// because it contains such a word, while "RC" in capitals passes.
INSTANTIATE_TEST_SUITE_P(
    Texts, Prerelease,
    testing::Values(PrereleaseCase{"1.8.0-ea", false, false, false}, PrereleaseCase{"1.8.0-ea", true, false, true},
                    PrereleaseCase{"1.8.0-ea", false, true, true}, PrereleaseCase{"9-beta", false, false, false},
                    PrereleaseCase{"11-rc1", false, false, false}, PrereleaseCase{"23-ea", false, false, false},
                    // part of a longer word still counts, and the search is case-sensitive
                    PrereleaseCase{"1.8.0_45-search", false, false, false},
                    PrereleaseCase{"1.8.0_45-RC", false, false, true},
                    PrereleaseCase{"1.8.0_45", false, false, true}));

struct NewerCase {
    const char* a;
    const char* b;
    bool newer;
};

class IsNewerVersion : public testing::TestWithParam<NewerCase> {};

TEST_P(IsNewerVersion, StrictOrder) {
    EXPECT_EQ(isNewerVersion(GetParam().a, GetParam().b), GetParam().newer)
        << GetParam().a << " vs " << GetParam().b;
}

// The order is strict and part by part, comparing numbers. An extra part makes a text newer only
// when it is not zero, so "1.8.0_45" is newer than "1.8.0" but "1.8" is not newer than "1.8.0". An
// empty text is never newer than a non-empty one. 101 beats 99 as a number, and 2 loses to 15.
INSTANTIATE_TEST_SUITE_P(
    Pairs, IsNewerVersion,
    testing::Values(NewerCase{"1.8.0_45", "1.8.0", true}, NewerCase{"1.8", "1.8.0", false},
                    NewerCase{"1.8.0", "1.8.0", false}, NewerCase{"11", "1.8", true},
                    NewerCase{"1.8", "11", false}, NewerCase{"", "1.8", false}, NewerCase{"1", "", true},
                    NewerCase{"1.8.0_101", "1.8.0_99", true}, NewerCase{"17.0.2", "17.0.15", false}));

}  // namespace
