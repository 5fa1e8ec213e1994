// cvlpack's default messages: every language covers the same messages with the
// placeholders the launchers fill, its locale groups are selected by the
// launcher's own locale strings, and a description's texts always win.
#include "DefaultMessages.h"
#include "JreDownloadText.h"
#include "MinimalPe.h"
#include "Pack.h"
#include "Text.h"
#include "base/Locale.h"
#include "overlay/OverlayWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace cvlpack;

namespace {

// Converts UTF-8 to wide units. Invalid input fails the current test but still returns whatever
// was converted.
std::wstring units(const std::string& utf8) {
    std::wstring out;
    EXPECT_TRUE(utf8ToUnits(utf8, out)) << utf8;
    return out;
}

// Counts non-overlapping occurrences, because each search resumes after the previous match. For
// example, "{0}{0}" holds "{0}" twice.
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// English is the first entry of defaultLanguages(). The test below also requires it to have no
// locale prefixes.
const DefaultLanguage& english() { return defaultLanguages().front(); }

// The ids must be 1000 through 1020, then 20001 through 20020 without 20015 and 20017: 39 texts in
// ascending order. Whole vectors are compared, so order and duplicates both matter. Every English
// text must be non-empty.
TEST(CvlpackDefaults, EveryMessageTheLaunchersShowHasAnEnglishDefault) {
    std::vector<int32_t> expected;
    for (int32_t id = 1000; id <= 1020; ++id) expected.push_back(id);
    for (int32_t id = 20001; id <= 20020; ++id)
        if (id != 20015 && id != 20017) expected.push_back(id);  // carried, never shown
    std::vector<int32_t> ids;
    for (const DefaultText& t : english().texts) {
        ids.push_back(t.id);
        EXPECT_NE(std::string(t.text), "") << t.id;
    }
    EXPECT_EQ(ids, expected);
    EXPECT_TRUE(english().prefixes.empty());
}

// Every language, English included, must have as many texts as English, each under an English id,
// as valid UTF-8, with the same count of "{0}" and the same trailing newline. At least ten
// languages must exist.
TEST(CvlpackDefaults, TranslationsCoverTheSameMessagesWithTheSamePlaceholders) {
    std::map<int32_t, std::string> reference;
    for (const DefaultText& t : english().texts) reference[t.id] = t.text;
    ASSERT_GE(defaultLanguages().size(), 10u);
    for (const DefaultLanguage& language : defaultLanguages()) {
        SCOPED_TRACE(language.language);
        ASSERT_EQ(language.texts.size(), reference.size());
        for (const DefaultText& t : language.texts) {
            ASSERT_TRUE(reference.count(t.id)) << t.id;
            const std::string text = t.text;
            const std::string& en = reference[t.id];
            std::wstring wide;
            EXPECT_TRUE(utf8ToUnits(text, wide)) << t.id;
            // "{0}": only the first is replaced, so exactly as many as in English.
            EXPECT_EQ(count(text, "{0}"), count(en, "{0}")) << t.id;
            // A translation ends in a newline exactly when the English text does.
            EXPECT_EQ(text.back() == '\n', en.back() == '\n') << t.id;
            if (t.id == 20005 || t.id == 20006) {
                // The choice text is formatted with the bits for "%S": one
                // conversion, nothing the formatter would escape.
                EXPECT_EQ(count(text, "%S"), 1u) << t.id;
                EXPECT_EQ(download::guardedTemplate(wide, "S"), wide) << t.id;
            } else if (t.id == 20008) {
                // 20008 is the progress template. Filled with 3 MiB of 12 MiB after 1500 ms, it
                // must show 3.0, 12.0, 25 (3 of 12 is 25 percent) and 2097, because 3145728 bytes
                // / 1500 ms = 2097.15 bytes per ms.
                EXPECT_EQ(download::guardedTemplate(wide, "ffff"), wide) << t.id;
                const std::wstring line =
                    download::progressLine(wide, download::downloadProgress(3 * 1048576, 12 * 1048576, 1500));
                EXPECT_NE(line.find(L"3.0"), std::wstring::npos) << unitsToUtf8(line);
                EXPECT_NE(line.find(L"12.0"), std::wstring::npos) << unitsToUtf8(line);
                EXPECT_NE(line.find(L"25"), std::wstring::npos) << unitsToUtf8(line);
                EXPECT_NE(line.find(L"2097"), std::wstring::npos) << unitsToUtf8(line);  // bytes per ms
            } else {
                // Shown as it stands (no formatter): no conversions at all.
                EXPECT_EQ(count(text, "%"), 0u) << t.id;
            }
        }
    }
}

// Every group prefix listed here must be carried by some default language. It must also match the
// locale string that localeForLanguageId builds for each of its language ids, so the launcher's
// detected locale selects the group.
TEST(CvlpackDefaults, LocaleGroupsMatchTheLocalesTheLauncherDetects) {
    // The language each group is meant for, by Windows language id.
    const std::map<std::string, std::vector<uint16_t>> meantFor = {
        {"de", {0x0407, 0x0807, 0x0C07}}, {"fr", {0x040C, 0x080C, 0x0C0C}}, {"es", {0x040A, 0x080A, 0x2C0A}},
        {"it", {0x0410, 0x0810}},         {"pt_BR", {0x0416}},             {"pl", {0x0415}},
        {"ru", {0x0419}},                 {"ja", {0x0411}},                {"zh_CN", {0x0804}},
        {"zh_SG", {0x1004}}};
    std::vector<std::string> prefixes;
    for (const DefaultLanguage& language : defaultLanguages())
        for (const char* p : language.prefixes) prefixes.push_back(p);
    for (const auto& [prefix, ids] : meantFor) {
        EXPECT_NE(std::find(prefixes.begin(), prefixes.end(), prefix), prefixes.end()) << prefix;
        for (const uint16_t id : ids)
            EXPECT_TRUE(overlay::localeGroupMatches(prefix, localeForLanguageId(id))) << prefix << " " << id;
    }
    // No group reaches a language it is not written in.
    const std::vector<uint16_t> others = {0x0409, 0x0816, 0x0404, 0x0C04, 0x0413, 0x0422, 0x0448};
    // Every carried prefix must reject each of these ids, so that no group reaches a neighbouring
    // locale.
    for (const std::string& prefix : prefixes)
        for (const uint16_t id : others)
            EXPECT_FALSE(overlay::localeGroupMatches(prefix, localeForLanguageId(id))) << prefix << " " << id;
}

// What the launcher shows for an id under a locale: the main UTF-16 entry (or
// the 8-bit fallback of a message), replaced by every matching group in file order.
std::wstring shown(const overlay::ConfigEntries& entries, const std::vector<overlay::LocaleGroup>& groups,
                   const std::string& locale, int32_t id) {
    std::wstring value;
    bool found = false;
    // The last wide entry for the id wins. Narrow entries are read only when no wide entry exists,
    // and they are widened byte by byte.
    for (const auto& [key, text] : entries.wide)
        if (key == id) value = text, found = true;
    if (!found)
        for (const auto& [key, text] : entries.narrow)
            if (key == id) value = std::wstring(text.begin(), text.end());
    // Matching groups apply in file order, so a later group overrides an earlier one for the same
    // id.
    for (const auto& group : groups)
        if (overlay::localeGroupMatches(group.prefix, locale))
            for (const auto& [key, text] : group.entries)
                if (key == id) value = text;
    return value;
}

// An empty prefix selects the language without prefixes (English). Any other prefix selects the
// first language that lists it. The result is "" when no language or text matches.
std::string defaultText(const std::string& prefix, int32_t id) {
    for (const DefaultLanguage& language : defaultLanguages()) {
        const bool match = prefix.empty() ? language.prefixes.empty()
                                          : std::count(language.prefixes.begin(), language.prefixes.end(), prefix) > 0;
        if (!match) continue;
        for (const DefaultText& t : language.texts)
            if (t.id == id) return t.text;
    }
    return "";
}

struct ShownCase {
    const char* locale;
    int32_t id;
    std::string expected;  // UTF-8
};

// The description gives English texts 1000 and 20013, 8-bit texts 1009 and 20016, and its own
// German group holding 1005 and 1000.
TEST(CvlpackDefaults, TheDescriptionsTextsAlwaysWin) {
    overlay::ConfigEntries entries;
    entries.wide = {{1000, L"Oops"}, {20013, L"Example Setup"}};          // English only
    entries.narrow = {{1009, "Internal {0}"}, {20016, "8-bit, never read"}};  // a message's 8-bit fallback
    std::vector<overlay::LocaleGroup> groups = {{"de", {{1005, L"Eigener Text"}, {1000, L"Hoppla"}}}};
    const DefaultsUsed used = addDefaultMessages(entries, groups);

    // For ids the description gives in its main entries, no default is used and no added group,
    // which is every group but the last, carries them. A translated default therefore cannot hide
    // the author's text in any locale.
    for (const int32_t id : {1000, 20013, 1009}) {
        EXPECT_EQ(std::count(used.ids.begin(), used.ids.end(), id), 0) << id;
        for (size_t g = 0; g + 1 < groups.size(); ++g)
            for (const auto& [key, text] : groups[g].entries) EXPECT_NE(key, id) << groups[g].prefix;
    }
    // The description's group stays last, so it overrides the default groups.
    ASSERT_EQ(groups.back().prefix, "de");
    // The description's own group gains no defaults: it keeps its two entries.
    EXPECT_EQ(groups.back().entries.size(), 2u);

    // pt_PT and zh_TW fall back to English because no group matches them. zh_SG shows the text of
    // the zh_CN language, and no_NO_NY shows English.
    const ShownCase cases[] = {
        {"de_DE", 1000, "Hoppla"},                          // its own group
        {"fr_FR", 1000, "Oops"},                            // its English text, not a French default
        {"ja_JP", 20013, "Example Setup"},
        {"de_CH", 20013, "Example Setup"},
        {"ru_RU", 1009, "Internal {0}"},                    // the 8-bit fallback is a given text too
        {"de_DE", 1005, "Eigener Text"},                    // its group over the German default
        {"fr_FR", 1005, defaultText("fr", 1005)},
        {"en_US", 1005, defaultText("", 1005)},
        {"de_AT", 20016, defaultText("de", 20016)},         // 8-bit only: the launcher reads UTF-16
        {"pt_BR", 20012, defaultText("pt_BR", 20012)},
        {"pt_PT", 20012, defaultText("", 20012)},
        {"zh_SG", 20010, defaultText("zh_CN", 20010)},
        {"zh_TW", 20010, defaultText("", 20010)},
        {"no_NO_NY", 20019, defaultText("", 20019)},
    };
    for (const ShownCase& c : cases)
        EXPECT_EQ(unitsToUtf8(shown(entries, groups, c.locale, c.id)), c.expected) << c.locale << " " << c.id;
}

// When the main entries give every English id, nothing is added, no group is created and
// defaultsLine is empty.
TEST(CvlpackDefaults, NothingIsAddedWhenTheDescriptionGivesEveryMessage) {
    overlay::ConfigEntries entries;
    for (const DefaultText& t : english().texts) entries.wide.emplace_back(t.id, L"mine");
    std::vector<overlay::LocaleGroup> groups;
    const DefaultsUsed used = addDefaultMessages(entries, groups);
    EXPECT_FALSE(used.any());
    EXPECT_TRUE(groups.empty());
    EXPECT_EQ(defaultsLine(used), "");
}

// As called here, a text counts as a default only when it equals that group's default text, and
// zh_SG compares against the zh_CN text. English in a German group does not count, and neither
// does a group with an empty prefix. Id 20015 has no default, so even an empty text is not one.
TEST(CvlpackDefaults, DefaultEntriesAreMarkedAndOthersAreNot) {
    EXPECT_TRUE(isDefaultText(false, "", 1000, units(defaultText("", 1000))));
    EXPECT_FALSE(isDefaultText(false, "", 1000, L"Oops"));
    EXPECT_TRUE(isDefaultText(true, "de", 20013, units(defaultText("de", 20013))));
    EXPECT_TRUE(isDefaultText(true, "zh_SG", 20013, units(defaultText("zh_CN", 20013))));
    EXPECT_FALSE(isDefaultText(true, "de", 20013, units(defaultText("", 20013))));  // English in a German group
    EXPECT_FALSE(isDefaultText(true, "", 20013, units(defaultText("", 20013))));    // a group of the author's
    EXPECT_FALSE(isDefaultText(false, "", 20015, L""));
}

// Creates a unique directory under the system temp path with mkdtemp. On destruction it removes
// the directory and everything in it, and a failed removal is ignored through the error_code.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "cvlpack-defaults-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// Writes the minimal PE stub and the JSON description, builds out.exe and inspects it. On a failed
// build it returns a default Inspection, with `error` set. The output is read into memory before
// `dir` is removed on return.
Inspection buildAndInspect(const std::string& json, BuildReport& report, std::string& error) {
    TempDir dir;
    const std::vector<uint8_t> stub = testpe::minimalPe();
    std::ofstream(dir / "stub.exe", std::ios::binary)
        .write(reinterpret_cast<const char*>(stub.data()), static_cast<std::streamsize>(stub.size()));
    std::ofstream(dir / "d.json") << json;
    if (!buildInstaller({dir / "stub.exe", dir / "d.json", dir / "out.exe", {}}, report, error)) return {};
    std::ifstream in(dir / "out.exe", std::ios::binary);
    return inspect(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

// With defaults on, the given title 20013 comes first, the wide entries number as many as
// English's texts, and ten locale groups are added. The report lists the used ids as ranges; 20013
// is missing from them because the description gave it.
TEST(CvlpackDefaults, TheBuildAddsThemUnlessTheDescriptionSaysNo) {
    BuildReport report;
    std::string error;
    Inspection r = buildAndInspect(R"({"wide": {"installerTitle": "T"}})", report, error);
    ASSERT_TRUE(r.ok()) << error << r.error;
    EXPECT_EQ(r.entries.wide.front(), (std::pair<int32_t, std::wstring>{20013, L"T"}));
    EXPECT_EQ(r.entries.wide.size(), english().texts.size());
    EXPECT_EQ(r.groups.size(), 10u);
    EXPECT_NE(report.defaults.find("ids 1000-1020, 20001-20012, 20014, 20016, 20018-20020 (English; translated "
                                   "for locales de, fr, es, it, pt_BR, pl, ru, ja, zh_CN, zh_SG)"),
              std::string::npos)
        << report.defaults;

    report = {};
    // "defaultMessages": false leaves only the one given entry, adds no groups and leaves the
    // report empty.
    r = buildAndInspect(R"({"defaultMessages": false, "wide": {"installerTitle": "T"}})", report, error);
    ASSERT_TRUE(r.ok()) << error << r.error;
    EXPECT_EQ(r.entries.wide.size(), 1u);
    EXPECT_TRUE(r.groups.empty());
    EXPECT_EQ(report.defaults, "");

    Description d;
    // Only a JSON boolean is accepted, so 0 fails at parse time with a message naming the key.
    EXPECT_FALSE(parseDescription(R"({"defaultMessages": 0})", ".", d, error));
    EXPECT_NE(error.find("defaultMessages must be true or false"), std::string::npos) << error;
}

}  // namespace
