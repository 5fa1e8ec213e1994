/*
 * Checks the mapping from a 16-bit language id to a locale string, the split of that string into
 * language and country, the shape of the lookup table, and the detection of the format-as-default
 * switch among JVM arguments. recordLocaleParts writes the globals localeLanguage and
 * localeCountry, so each case reads them right after calling it.
 */
#include <gtest/gtest.h>

#include <set>

#include "base/Locale.h"

namespace {

struct LocaleCase {
    uint16_t id;
    const char* locale;
    const char* language;
    const char* country;
};

class LocaleLookup : public ::testing::TestWithParam<LocaleCase> {};

// Lookup falls back from the full id to the row of its primary id (the low ten bits), and then to
// en. For example, 0x4009 has no row of its own, but 0x4009 & 0x3FF is 9, whose row is en.
TEST_P(LocaleLookup, GivesLocaleAndParts) {
    const LocaleCase& c = GetParam();
    const std::string locale = localeForLanguageId(c.id);
    EXPECT_EQ(locale, c.locale);
    // A locale longer than language_COUNTRY, such as no_NO_NY, keeps its language but leaves the
    // country empty.
    recordLocaleParts(locale);
    EXPECT_EQ(localeLanguage, c.language);
    EXPECT_EQ(localeCountry, c.country);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LocaleLookup,
    ::testing::Values(LocaleCase{0x0807, "de_CH", "de", "CH"},     // own row
                      LocaleCase{0x0814, "no_NO_NY", "no", ""},    // longer than ll_CC: no country
                      LocaleCase{0x4009, "en", "en", ""},          // unknown sublanguage: primary row
                      LocaleCase{0x0448, "en", "en", ""},          // unknown primary: default
                      LocaleCase{0x2409, "en", "en", ""},          // own row without country
                      LocaleCase{0x041A, "hr_HR", "hr", "HR"},     // full row differs from primary "sr"
                      LocaleCase{0x101A, "sr", "sr", ""},          // fallback to primary 26
                      LocaleCase{0x0409, "en_US", "en", "US"},
                      LocaleCase{0x0C0A, "es_ES", "es", "ES"},
                      LocaleCase{0x0404, "zh_TW", "zh", "TW"},
                      LocaleCase{0x0004, "zh", "zh", ""},
                      LocaleCase{0x0000, "en", "en", ""}));

// The table has 215 rows sorted strictly by id, and 71 of them are primary rows with ids below
// 1024.
TEST(LocaleTable, HasTheDocumentedShape) {
    const auto& table = localeTable();
    ASSERT_EQ(table.size(), 215u);
    size_t primary = 0;
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].languageId < 1024) ++primary;
        if (i > 0) {
            EXPECT_LT(table[i - 1].languageId, table[i].languageId) << i;
        }
    }
    EXPECT_EQ(primary, 71u);
}

// Only the exact lowercase option counts, and its last occurrence decides. Any value other than
// true, including an empty one, turns the switch off.
TEST(FormatAsDefault, LastOptionWinsAndCaseMatters) {
    struct Case {
        std::vector<std::wstring> args;
        bool expected;
    };
    const Case cases[] = {
        {{}, false},
        {{L"-Dsun.locale.formatasdefault=true"}, true},
        {{L"-Dsun.locale.formatasdefault=true", L"-Dsun.locale.formatasdefault=false"}, false},
        {{L"-Dsun.locale.formatasdefault=false", L"x", L"-Dsun.locale.formatasdefault=true"}, true},
        {{L"-Dsun.locale.formatasdefault=TRUE"}, false},
        {{L"-DSUN.locale.formatasdefault=true"}, false},
        {{L"-Dsun.locale.formatasdefault=true", L"-Dsun.locale.formatasdefault="}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(formatAsDefaultRequested(c.args), c.expected);
}

}  // namespace
