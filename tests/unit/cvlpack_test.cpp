// The packer: id names, descriptions, stub checks, the whole build with its
// all-or-nothing output, and the inspector's verdict on damaged files.
#include "IdNames.h"
#include "MinimalPe.h"
#include "overlay/OverlayWriter.h"
#include "Pack.h"
#include "Stub.h"
#include "Text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace cvlpack;

namespace {

// A private directory, removed with everything in it.
class TempDir {
public:
    // mkdtemp fills in the XXXXXX of the writable pattern and creates the directory.
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "cvlpack-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code form keeps cleanup from throwing in a destructor.
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Copies the characters as raw bytes, with no newline translation.
void writeText(const fs::path& path, const std::string& text) { writeBytes(path, {text.begin(), text.end()}); }

std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sorted file names only; directory_iterator order is unspecified, so the sort lets two listings
// be compared for equality.
std::vector<fs::path> listDir(const fs::path& dir) {
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// ------------------------------------------------------------ id names

TEST(CvlpackIdNames, EveryIdOfTheTableHasAName) {
    // Explicit ids first; the loops then add the ranges 10109–10122, 1000–1020 and 20001–20020.
    std::vector<int32_t> ids = {102, 103, 104, 105, 106, 107, 108, 121, 122, 123, 124, 125, 126, 127, 128, 130,
                                131, 146, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 163, 165,
                                2001, 2002, 2003, 10003, 10004, 10005, 10007, 10123, 10200, 10201, 10202};
    for (int32_t id = 10109; id <= 10122; ++id) ids.push_back(id);
    for (int32_t id = 1000; id <= 1020; ++id) ids.push_back(id);
    for (int32_t id = 20001; id <= 20020; ++id) ids.push_back(id);
    // Each id must have a non-empty name, and idForName must return that same id.
    for (const int32_t id : ids) {
        const std::string name = idName(id);
        ASSERT_FALSE(name.empty()) << id;
        EXPECT_EQ(idForName(name), id) << name;
    }
}

// Scans ids from -10 to 29999. A name seen twice fails through emplace's second flag, and
// seen[name] reports the id that claimed the name first.
TEST(CvlpackIdNames, NamesAreUniqueAndMapBackToTheirIds) {
    std::map<std::string, int32_t> seen;
    for (int32_t id = -10; id < 30000; ++id) {
        const std::string name = idName(id);
        if (name.empty()) continue;
        EXPECT_TRUE(seen.emplace(name, id).second) << name << " names " << seen[name] << " and " << id;
        EXPECT_EQ(idForName(name), id) << name;
    }
}

// Because 0 marks an expected error, the key "0" cannot be tested as valid here.
struct KeyCase {
    const char* key;
    int32_t id;  // expected id, or 0 for an error
};

// Gives gtest a readable parameter in failure messages instead of raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << '"' << c.key << '"'; }

class CvlpackIdKey : public ::testing::TestWithParam<KeyCase> {};

// parseIdKey accepts either a decimal id or a readable name; on failure it must also fill error.
TEST_P(CvlpackIdKey, NumberOrReadableName) {
    int32_t id = 0;
    std::string error;
    const bool parsed = parseIdKey(GetParam().key, id, error);
    if (GetParam().id == 0) {
        EXPECT_FALSE(parsed) << "gave " << id;
        EXPECT_FALSE(error.empty());
    } else {
        ASSERT_TRUE(parsed) << error;
        EXPECT_EQ(id, GetParam().id);
    }
}

// The version-option names follow the ids given here: versionOptionN is 10202 + 2N and
// versionOptionPrefixN is 10201 + 2N. So N = 4899 gives 20000 and 19999, and 4900 is rejected. The
// rejected keys cover a wrong case, empty input, trailing junk, a bare sign, int32 overflow, a
// leading zero, a missing index and a leading blank.
INSTANTIATE_TEST_SUITE_P(
    Keys, CvlpackIdKey,
    ::testing::Values(KeyCase{"122", 122}, KeyCase{"mainClass", 122}, KeyCase{"launcherKind", 107},
                      KeyCase{"minJavaVersion", 126}, KeyCase{"messageInternalError", 1009},
                      KeyCase{"messageErrorCaption", 1000}, KeyCase{"installerTitle", 20013},
                      KeyCase{"installerCorrupted", 20016}, KeyCase{"launcherFlavour", 2001},
                      KeyCase{"versionOptionCount", 10200}, KeyCase{"versionOptionPrefix0", 10201},
                      KeyCase{"versionOption0", 10202}, KeyCase{"versionOption3", 10208},
                      KeyCase{"versionOption4899", 20000}, KeyCase{"versionOptionPrefix4899", 19999}, KeyCase{"-7", -7}, KeyCase{"2147483647", 2147483647},
                      KeyCase{"mainclass", 0}, KeyCase{"", 0}, KeyCase{"12x", 0}, KeyCase{"-", 0},
                      KeyCase{"2147483648", 0}, KeyCase{"versionOption01", 0}, KeyCase{"versionOption", 0},
                      KeyCase{"versionOption4900", 0}, KeyCase{" 122", 0}));

// ------------------------------------------------------------ descriptions

TEST(CvlpackDescription, FillsPayloadIdsAndKeepsFileOrder) {
    // The raw string includes a // comment, so parseDescription must accept comments in JSON.
    const std::string json = R"({
        // comments are allowed
        "checkFlag": 0,
        "narrow": {"launcherKind": 5, "mainClass": "a.B", "130": true, "160": "caf\u00e9"},
        "wide": {"messageErrorCaption": "Error", "installerTitle": "Setup \u20ac \ud83d\ude00"},
        "locales": [{"prefix": "de", "entries": {"1000": "Fehler"}}, {"prefix": "", "entries": {}}],
        "payloads": [{"name": "lib\\x.jar", "file": "x.jar"}, {"name": "empty", "file": ""}, {"name": "none"}],
        "javaData": "/abs/data.bin"
    })";
    Description d;
    std::string error;
    ASSERT_TRUE(parseDescription(json, "/base", d, error)) << error;
    EXPECT_EQ(d.content.checkFlag, 0);
    // Narrow values keep the file's order. Numbers and true become "5" and "1", and é becomes the
    // single Latin-1 byte E9. Entry 2002 ("3") and entry 2003 (each name followed by ";") are
    // appended at the end from the payload list.
    const std::vector<std::pair<int32_t, std::string>> narrow = {
        {107, "5"}, {122, "a.B"}, {130, "1"}, {160, "caf\xE9"}, {2002, "3"}, {2003, "lib\\x.jar;empty;none;"}};
    EXPECT_EQ(d.content.entries.narrow, narrow);
    // Wide text is UTF-16 code units, so U+1F600 stays as the surrogate pair D83D DE00 rather than
    // one wchar_t.
    const std::vector<std::pair<int32_t, std::wstring>> wide = {
        {1000, L"Error"},
        {20013, std::wstring{L'S', L'e', L't', L'u', L'p', L' ', static_cast<wchar_t>(0x20AC), L' ',
                             static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)}}};
    EXPECT_EQ(d.content.entries.wide, wide);
    ASSERT_EQ(d.content.groups.size(), 2u);
    EXPECT_EQ(d.content.groups[0].prefix, "de");
    EXPECT_EQ(d.content.groups[1].prefix, "");
    ASSERT_EQ(d.payloads.size(), 3u);
    // A relative file is joined to the base "/base". An empty or missing file both leave the path
    // empty, and the absolute javaData is kept unchanged.
    EXPECT_EQ(d.payloads[0].file, fs::path("/base/x.jar"));
    EXPECT_TRUE(d.payloads[1].file.empty());
    EXPECT_TRUE(d.payloads[2].file.empty());
    EXPECT_EQ(d.javaData, fs::path("/abs/data.bin"));
    // the one 8-bit value outside ASCII
    ASSERT_EQ(d.warnings.size(), 1u);
    EXPECT_NE(d.warnings[0].find("(160) holds characters outside ASCII"), std::string::npos) << d.warnings[0];
}

// The splash texts reach Java through NewStringUTF: they are written as
// modified UTF-8 (any character, no code-page warning) and read back as such;
// a text an older packer wrote byte by byte still reads as its bytes.
TEST(CvlpackDescription, SplashTextsAreModifiedUtf8) {
    // Entries 10111 and 10118 are the splash texts. Entry 10114 is plain ASCII and is kept as
    // given.
    Description d;
    std::string error;
    ASSERT_TRUE(parseDescription(
        R"({"narrow": {"splashText1": "Caf\u00e9 \u4e2d \ud834\udd1e", "splashText2": "a\u0000b", "splashText1Color": "0,0,0"}})",
        ".", d, error)) << error;
    // In modified UTF-8, U+1D11E is written as two three-byte surrogate encodings (ED A0 B4 ED B4
    // 9E) and NUL as C0 80. With no payloads, 2002 is "0" and 2003 is empty.
    const std::vector<std::pair<int32_t, std::string>> narrow = {
        {10111, "Caf\xC3\xA9 \xE4\xB8\xAD \xED\xA0\xB4\xED\xB4\x9E"},
        {10118, std::string("a\xC0\x80" "b")},
        {10114, "0,0,0"},
        {2002, "0"},
        {2003, ""}};
    EXPECT_EQ(d.content.entries.narrow, narrow);
    EXPECT_TRUE(d.warnings.empty());

    // Reading back joins the surrogate pair into the four-byte UTF-8 form and turns C0 80 into a
    // real NUL byte.
    EXPECT_EQ(modifiedUtf8ToUtf8(narrow[0].second), "Caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9D\x84\x9E");
    EXPECT_EQ(modifiedUtf8ToUtf8(narrow[1].second), std::string("a\0b", 3));
    // A lone E9 is not valid modified UTF-8, so it is taken as a Latin-1 byte and re-encoded as C3
    // A9.
    EXPECT_EQ(modifiedUtf8ToUtf8("Caf\xE9"), "Caf\xC3\xA9");          // an older packer's Latin-1
    // A four-byte sequence is not modified UTF-8 either, so each of its bytes is taken as Latin-1
    // and becomes two bytes.
    EXPECT_EQ(modifiedUtf8ToUtf8("\xF0\x9D\x84\x9E"), "\xC3\xB0\xC2\x9D\xC2\x84\xC2\x9E");  // no four-byte forms
}

// An 8-bit value means different characters on different code pages, wherever
// it stands; ASCII never draws the warning.
TEST(CvlpackDescription, WarnsAboutEightBitTextOutsideAscii) {
    // Only narrow texts and payload names draw the warning: the wide title with é and € does not.
    // mainClass "a.B~" is pure ASCII and draws none.
    Description d;
    std::string error;
    ASSERT_TRUE(parseDescription(R"({"narrow": {"vmParameters": "-Dname=D\u00e9", "mainClass": "a.B~"},
        "wide": {"installerTitle": "Caf\u00e9 \u20ac"},
        "payloads": [{"name": "r\u00e9sum\u00e9.txt"}, {"name": "plain.txt"}]})", ".", d, error)) << error;
    // Warnings come in description order: the narrow entry first, then the payload name.
    ASSERT_EQ(d.warnings.size(), 2u);
    EXPECT_NE(d.warnings[0].find("vmParameters (123) holds characters outside ASCII"), std::string::npos);
    EXPECT_NE(d.warnings[0].find("ANSI code page"), std::string::npos);
    EXPECT_NE(d.warnings[1].find("payloads[0]"), std::string::npos);
    EXPECT_NE(d.warnings[1].find("outside ASCII"), std::string::npos);
}

// installerTitle given as narrow and mainClass given as wide each warn, and a payload name
// repeated verbatim warns once; all three only warn, and the parse succeeds.
TEST(CvlpackDescription, WarnsAboutEntriesTheLauncherNeverReads) {
    Description d;
    std::string error;
    ASSERT_TRUE(parseDescription(R"({"narrow": {"installerTitle": "x"}, "wide": {"mainClass": "y"},
        "payloads": [{"name": "a\\b"}, {"name": "a\\b"}]})", ".", d, error)) << error;
    ASSERT_EQ(d.warnings.size(), 3u);
    EXPECT_NE(d.warnings[0].find("installerTitle (20013)"), std::string::npos);
    EXPECT_NE(d.warnings[1].find("mainClass (122)"), std::string::npos);
    EXPECT_NE(d.warnings[2].find("listed twice"), std::string::npos);
}

// Names that only look like devices are files.
TEST(CvlpackDescription, NamesNearDeviceNamesAreFiles) {
    // Each name only resembles a device: a digit after NUL, a longer word, COM10, a device name
    // used only as an extension, or CONIN without the $. All six stay as payloads.
    Description d;
    std::string error;
    ASSERT_TRUE(parseDescription(R"({"payloads": [{"name": "nul1.txt"}, {"name": "console.jar"}, {"name": "com10"},
        {"name": "auxiliary\\lpt.dll"}, {"name": "a.nul"}, {"name": "x\\conin"}]})", ".", d, error)) << error;
    EXPECT_EQ(d.payloads.size(), 6u);
}

struct BadDescription {
    const char* name;
    const char* json;
    const char* message;  // part of the error
};

void PrintTo(const BadDescription& c, std::ostream* os) { *os << c.name; }

class CvlpackBadDescription : public ::testing::TestWithParam<BadDescription> {};

// Besides containing the expected text, each error must be a single line.
TEST_P(CvlpackBadDescription, FailsWithAClearMessage) {
    Description d;
    std::string error;
    EXPECT_FALSE(parseDescription(GetParam().json, ".", d, error));
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
}

// The device cases cover any path component, any letter case, an extension, and trailing dots or
// blanks.
INSTANTIATE_TEST_SUITE_P(
    Errors, CvlpackBadDescription,
    ::testing::Values(
        BadDescription{"notJson", "{\"narrow\": ", "not valid JSON"},
        BadDescription{"notObject", "[1]", "must be a JSON object"},
        BadDescription{"unknownTopKey", R"({"narow": {}})", "unknown key \"narow\""},
        BadDescription{"unknownIdName", R"({"narrow": {"mainClas": "x"}})", "unknown configuration id name \"mainClas\""},
        BadDescription{"unknownIdInLocale", R"({"locales": [{"prefix": "de", "entries": {"caption": "x"}}]})",
                       "unknown configuration id name \"caption\""},
        BadDescription{"idTwice", R"({"narrow": {"mainClass": "x", "122": "y"}})", "mainClass (122) given twice"},
        BadDescription{"payloadCountGiven", R"({"narrow": {"payloadCount": 3}})", "filled from the payload list"},
        BadDescription{"payloadNamesGiven", R"({"narrow": {"2003": "a;"}})", "filled from the payload list"},
        BadDescription{"narrowAboveLatin1", R"({"narrow": {"mainClass": "\u20ac"}})", "above U+00FF"},
        BadDescription{"floatValue", R"({"narrow": {"launcherKind": 1.5}})", "must be a string, an integer"},
        BadDescription{"nullValue", R"({"wide": {"1000": null}})", "must be a string, an integer"},
        BadDescription{"checkFlagText", R"({"checkFlag": "1"})", "checkFlag"},
        BadDescription{"checkFlagHuge", R"({"checkFlag": 18446744073709551615})", "checkFlag"},
        BadDescription{"localesNotList", R"({"locales": {}})", "locales must be a list"},
        BadDescription{"localeWithoutPrefix", R"({"locales": [{"entries": {}}]})", "needs a \"prefix\""},
        BadDescription{"payloadsNotList", R"({"payloads": {}})", "payloads must be a list"},
        BadDescription{"payloadWithoutName", R"({"payloads": [{"file": "x"}]})", "needs a \"name\""},
        BadDescription{"payloadEmptyName", R"({"payloads": [{"name": ""}]})", "must not be empty"},
        BadDescription{"payloadNameSemicolon", R"({"payloads": [{"name": "a;b"}]})", "contain \";\""},
        BadDescription{"payloadNameParent", R"({"payloads": [{"name": "..\\x.jar"}]})", "inside the launcher"},
        BadDescription{"payloadNameDrive", R"({"payloads": [{"name": "c:x.jar"}]})", "inside the launcher"},
        BadDescription{"payloadNameRooted", R"({"payloads": [{"name": "\\x.jar"}]})", "inside the launcher"},
        BadDescription{"payloadNameTrailing", R"({"payloads": [{"name": "lib\\"}]})", "inside the launcher"},
        BadDescription{"payloadNameSlash", R"({"payloads": [{"name": "lib/app.jar"}]})",
                       "contains \"/\"; separate a directory with \"\\\" instead"},
        BadDescription{"payloadNameSlashAndBackslash", R"({"payloads": [{"name": "lib\\x/app.jar"}]})",
                       "contains \"/\""},
        BadDescription{"payloadNameTwoLevels", R"({"payloads": [{"name": "lib\\x\\app.jar"}]})",
                       "more than one directory level; the launcher creates only one"},
        // Names the end user's system takes for devices, in any part, any
        // case, with an extension or trailing dots and blanks.
        BadDescription{"payloadNameNul", R"({"payloads": [{"name": "NUL"}]})", "names a Windows device"},
        BadDescription{"payloadNameAuxTxt", R"({"payloads": [{"name": "aux.txt"}]})", "names a Windows device"},
        BadDescription{"payloadNameDeviceDirectory", R"({"payloads": [{"name": "con\\x.jar"}]})",
                       "names a Windows device"},
        BadDescription{"payloadNameDeviceFile", R"({"payloads": [{"name": "lib\\Com1.jar"}]})",
                       "names a Windows device"},
        BadDescription{"payloadNameDeviceDots", R"({"payloads": [{"name": "LPT9..."}]})", "names a Windows device"},
        BadDescription{"payloadNameDeviceBlank", R"({"payloads": [{"name": "prn .log"}]})", "names a Windows device"},
        BadDescription{"payloadNameConsole", R"({"payloads": [{"name": "CONOUT$"}]})", "names a Windows device"},
        BadDescription{"payloadUnknownKey", R"({"payloads": [{"name": "a", "path": "x"}]})", "unknown key \"path\""},
        BadDescription{"javaDataNumber", R"({"javaData": 3})", "javaData"}));

// ------------------------------------------------------------ stubs

struct StubCase {
    // A gtest parameter naming one stub image and the error text it must produce, or nullptr when
    // the stub must be accepted.
    const char* name;
    std::vector<uint8_t> image;
    const char* message;  // part of the error, or nullptr for a good stub
};

void PrintTo(const StubCase& c, std::ostream* os) { *os << c.name; }

// Takes the image by value and returns the extended copy, so the argument is left unchanged.
std::vector<uint8_t> withTail(std::vector<uint8_t> image, const std::vector<uint8_t>& tail) {
    image.insert(image.end(), tail.begin(), tail.end());
    return image;
}

// Drops bytes from the end; bytes must not exceed the image size.
std::vector<uint8_t> cutShort(std::vector<uint8_t> image, size_t bytes) {
    image.resize(image.size() - bytes);
    return image;
}

// Returns a copy with one little field overwritten through testpe::put.
std::vector<uint8_t> patched(std::vector<uint8_t> image, size_t at, uint64_t value, size_t bytes) {
    testpe::put(image, at, value, bytes);
    return image;
}

// Starts from a two-section image grown by one raw section.
std::vector<uint8_t> lastEntryNotLast() {
    // The first section's raw data moved behind the last one's.
    std::vector<uint8_t> image = testpe::minimalPe(2);
    image.resize(image.size() + testpe::kRawSize);
    // Offset 20 of a section entry is PointerToRawData. Moving the first section behind the second
    // means the file ends with a section that is not the last table entry.
    testpe::put(image, testpe::sectionEntry(0) + 20, testpe::kHeadersSize + 2 * testpe::kRawSize, 4);
    return image;
}

class CvlpackStub : public ::testing::TestWithParam<StubCase> {};

// For a good stub, checkStub reports the end of its last section as the whole image size.
TEST_P(CvlpackStub, AcceptsOnlyAStrippedPeWithoutOverlay) {
    uint64_t end = 0;
    std::string error;
    const bool good = checkStub(GetParam().image, end, error);
    if (!GetParam().message) {
        ASSERT_TRUE(good) << error;
        EXPECT_EQ(end, GetParam().image.size());
    } else {
        EXPECT_FALSE(good);
        EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
    }
}

// Offset 60 holds the PE header offset, and kPeOffset + 6 holds the section count. A count of
// 0xFFFF places the table past the file. The eight-byte tail in overlayBehind is read as the start
// of an overlay rather than as symbols. The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Stubs, CvlpackStub,
    ::testing::Values(
        StubCase{"oneSection", testpe::minimalPe(1), nullptr},
        StubCase{"fourSections", testpe::minimalPe(4), nullptr},
        StubCase{"empty", {}, "not a PE file"},
        StubCase{"text", std::vector<uint8_t>(100, 'x'), "not a PE file"},
        StubCase{"noPeSignature", patched(testpe::minimalPe(), testpe::kPeOffset, 0, 4), "no PE signature"},
        StubCase{"peOffsetOutside", patched(testpe::minimalPe(), 60, 0x7FFFFFF0, 4), "no PE signature"},
        StubCase{"noSections", patched(testpe::minimalPe(), testpe::kPeOffset + 6, 0, 2), "without sections"},
        StubCase{"tableOutside", patched(testpe::minimalPe(), testpe::kPeOffset + 6, 0xFFFF, 2), "section table"},
        StubCase{"cutInsideData", cutShort(testpe::minimalPe(), 1), "cut short"},
        StubCase{"symbolsBehind", withTail(testpe::minimalPe(), std::vector<uint8_t>(300, 1)),
                 "300 bytes behind the last section (symbols"},
        StubCase{"overlayBehind", withTail(testpe::minimalPe(), {0xD5, 0x13, 0xE4, 0xE8, 1, 0, 0, 0}),
                 "already carries an overlay"},
        StubCase{"lastEntryNotLast", lastEntryNotLast(), "last section-table entry"}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ build

class CvlpackBuild : public ::testing::Test {
protected:
    // Every build test gets a minimal stub and two small input files under files/.
    void SetUp() override {
        writeBytes(dir / "stub.exe", testpe::minimalPe());
        fs::create_directories(dir / "files");
        writeText(dir / "files" / "x.jar", "jar bytes");
        writeText(dir / "files" / "java.bin", "java side");
    }

    // The empty fourth option means no base directory, so relative paths resolve against the
    // description's own directory. Warnings are collected and then dropped.
    bool build(const std::string& json, std::string& error, const std::string& stub = "stub.exe") {
        writeText(dir / "desc.json", json);
        BuildOptions options{dir / stub, dir / "desc.json", dir / "out.exe", {}};
        std::vector<std::string> warnings;
        return buildInstaller(options, warnings, error);
    }

    // Each test gets a fresh TempDir, so outputs never leak between tests.
    TempDir dir;
};

TEST_F(CvlpackBuild, WritesAnInstallerTheInspectorReads) {
    std::string error;
    ASSERT_TRUE(build(R"({"narrow": {"mainClass": "a.B"},
        "payloads": [{"name": "lib\\x.jar", "file": "files/x.jar"}, {"name": "zero", "file": ""}],
        "javaData": "files/java.bin"})", error)) << error;
    const std::vector<uint8_t> file = readBytes(dir / "out.exe");
    const std::vector<uint8_t> stub = testpe::minimalPe();
    ASSERT_GT(file.size(), stub.size());
    EXPECT_TRUE(std::equal(stub.begin(), stub.end(), file.begin()));
    // The total size is a multiple of 512, which is why padding follows the checked region.
    EXPECT_EQ(file.size() % 512, 0u);

    const Inspection r = inspect(file);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.overlayPosition, stub.size());
    EXPECT_TRUE(r.crcOk);
    // checkFlag is 1 when the description leaves it out.
    EXPECT_EQ(r.header.checkFlag, 1);
    EXPECT_EQ(r.payloadCount, 2);
    ASSERT_EQ(r.payloads.size(), 2u);
    EXPECT_EQ(r.payloads[0].name, "lib\\x.jar");
    EXPECT_EQ(r.payloads[0].size, 9);
    EXPECT_EQ(r.payloads[1].size, 0);
    // The Java data lies between unextractedPosition and checkedEnd; "java side" is 9 bytes.
    EXPECT_EQ(r.checkedEnd - r.unextractedPosition, 9u);  // "java side"
    EXPECT_EQ(std::string(file.begin() + static_cast<long>(r.unextractedPosition),
                          file.begin() + static_cast<long>(r.checkedEnd)),
              "java side");

    const fs::path out = dir / "extracted";
    ASSERT_TRUE(extractPayloads(file, out, error)) << error;
    EXPECT_EQ(readBytes(out / "lib" / "x.jar"), readBytes(dir / "files" / "x.jar"));
    EXPECT_FALSE(fs::exists(out / "zero"));  // a record of length 0 makes no file

    const auto json = nlohmann::json::parse(inspectionJson(r, "out.exe"));
    EXPECT_EQ(json["crc"], "ok");
    EXPECT_EQ(json["unextractedPosition"], r.unextractedPosition);
    EXPECT_EQ(json["narrow"][0]["name"], "mainClass");
    EXPECT_EQ(json["payloads"][0]["name"], "lib\\x.jar");
}

// A base directory given in the options replaces the description's directory for resolving
// "x.jar".
TEST_F(CvlpackBuild, BaseDirReplacesTheDescriptionsDirectory) {
    writeText(dir / "desc.json", R"({"payloads": [{"name": "x.jar", "file": "x.jar"}]})");
    BuildOptions options{dir / "stub.exe", dir / "desc.json", dir / "out.exe", dir / "files"};
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(buildInstaller(options, warnings, error)) << error;
    // 9 is the length of "jar bytes".
    EXPECT_EQ(inspect(readBytes(dir / "out.exe")).payloads.at(0).size, 9);
}

// A gtest parameter naming a description, the stub file to build from, and text the build error
// must contain.
struct FailingBuild {
    const char* name;
    const char* json;
    const char* stub;
    const char* message;
};

void PrintTo(const FailingBuild& c, std::ostream* os) { *os << c.name; }

// Reuses the build fixture and adds the parameter interface.
class CvlpackFailingBuild : public CvlpackBuild, public ::testing::WithParamInterface<FailingBuild> {};

TEST_P(CvlpackFailingBuild, LeavesNothingBehind) {
    // One stub with 64 stray bytes behind its sections, and one that is a shell script.
    writeBytes(dir / "unstripped.exe", withTail(testpe::minimalPe(), std::vector<uint8_t>(64, 9)));
    writeText(dir / "text.exe", "#!/bin/sh\n");
    // desc.json is written before the listing is taken, so the build's own rewrite of it does not
    // change the listing.
    writeText(dir / "desc.json", GetParam().json);
    const auto before = listDir(dir.path());
    std::string error;
    EXPECT_FALSE(build(GetParam().json, error, GetParam().stub));
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
    auto after = listDir(dir.path());
    EXPECT_EQ(after, before);  // no output, no temporary file

    // An existing output stays as it was.
    writeText(dir / "out.exe", "previous");
    // The same failure is repeated with an out.exe already present, which must survive byte for
    // byte.
    EXPECT_FALSE(build(GetParam().json, error, GetParam().stub));
    EXPECT_EQ(readBytes(dir / "out.exe"), (std::vector<uint8_t>{'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}));
}

// stubAlreadyInstaller passes the JSON description itself as the stub, so it fails the PE check.
INSTANTIATE_TEST_SUITE_P(
    Errors, CvlpackFailingBuild,
    ::testing::Values(
        FailingBuild{"missingPayload", R"({"payloads": [{"name": "a", "file": "files/nope.jar"}]})", "stub.exe",
                     "payload \"a\": cannot read"},
        FailingBuild{"payloadIsDirectory", R"({"payloads": [{"name": "a", "file": "files"}]})", "stub.exe",
                     "is a directory"},
        FailingBuild{"missingJavaData", R"({"javaData": "nope.bin"})", "stub.exe", "javaData: cannot read"},
        FailingBuild{"unknownId", R"({"wide": {"messageNope": "x"}})", "stub.exe", "unknown configuration id name"},
        FailingBuild{"missingStub", "{}", "nope.exe", "stub: cannot read"},
        FailingBuild{"stubNotPe", "{}", "text.exe", "not a PE file"},
        FailingBuild{"stubUnstripped", "{}", "unstripped.exe", "64 bytes behind the last section"},
        FailingBuild{"stubAlreadyInstaller", "{}", "desc.json", "not a PE file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CvlpackBuild, AnInstallerIsNoStub) {
    std::string error;
    ASSERT_TRUE(build("{}", error)) << error;
    fs::rename(dir / "out.exe", dir / "first.exe");
    EXPECT_FALSE(build("{}", error, "first.exe"));
    EXPECT_NE(error.find("already carries an overlay"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir / "out.exe"));
}

TEST(CvlpackAssemble, RefusesInstallersOf2GiBOrMore) {
    // Launcher file positions are 32-bit.
    std::string error;
    // One byte below the limit passes; the limit itself fails with a message naming 2 GiB.
    EXPECT_TRUE(checkInstallerSize(kMaxInstallerSize - 1, error)) << error;
    EXPECT_FALSE(checkInstallerSize(kMaxInstallerSize, error));
    EXPECT_NE(error.find("below 2 GiB"), std::string::npos) << error;
}

// ------------------------------------------------------------ inspection of damaged files

// A small installer with every kind of content, and where its parts lie.
struct Sample {
    // The whole installer: the stub followed by the overlay and its padding.
    std::vector<uint8_t> file;
    // File position of the overlay header, which is the stub's size.
    uint64_t overlayStart = 0;
    // First byte after the checked region; padding runs from here to the end of the file.
    uint64_t checkedEnd = 0;
};

// Entry 2003 "a;b\c;" names the two payloads a and b\c.
Sample sample() {
    overlay::OverlayContent c;
    c.entries.narrow = {{122, "Main"}, {2002, "2"}, {2003, "a;b\\c;"}};
    c.entries.wide = {{1000, L"Err"}};
    c.groups = {{"de", {{1000, L"F"}}}};
    c.payloads = {{'x', 'y'}, {'z'}};
    c.javaData = {'j'};
    Sample s;
    s.file = testpe::minimalPe();
    s.overlayStart = s.file.size();
    std::vector<uint8_t> o;
    overlay::OverlayLayout layout;
    // The return value is not checked here; SampleIsSound covers the result.
    overlay::buildOverlay(c, s.file.size(), o, &layout);
    s.file.insert(s.file.end(), o.begin(), o.end());
    // The checked region starts after the header, so its end is overlayStart + kHeaderSize +
    // checkedRegionSize.
    s.checkedEnd = s.overlayStart + overlay::kHeaderSize + layout.checkedRegionSize;
    return s;
}

TEST(CvlpackInspect, SampleIsSound) {
    const Sample s = sample();
    const Inspection r = inspect(s.file);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.payloads.size(), 2u);
    EXPECT_EQ(r.checkedEnd, s.checkedEnd);
    // The sample must have padding, or the padding tests below would loop over nothing.
    EXPECT_LT(s.checkedEnd, s.file.size()) << "the sample needs padding";
}

TEST(CvlpackInspect, AnyFlippedByteOfTheCheckedRegionIsACrcMismatch) {
    const Sample s = sample();
    // Flips one bit at a time at every position from just after the header up to checkedEnd, each
    // time on a fresh copy.
    for (uint64_t at = s.overlayStart + overlay::kHeaderSize; at < s.checkedEnd; ++at) {
        std::vector<uint8_t> file = s.file;
        file[at] ^= 0x01;
        const Inspection r = inspect(file);
        ASSERT_FALSE(r.ok()) << "byte " << at;
        ASSERT_TRUE(r.crcChecked) << "byte " << at;
        ASSERT_FALSE(r.crcOk) << "byte " << at;
    }
}

TEST(CvlpackInspect, AFlippedChecksumIsAMismatchAndFlippedPaddingIsNot) {
    const Sample s = sample();
    // Header bytes 8 to 11 hold the checksum, the same field the damage tests rewrite.
    for (uint64_t at = s.overlayStart + 8; at < s.overlayStart + 12; ++at) {
        std::vector<uint8_t> file = s.file;
        file[at] ^= 0x80;
        const Inspection r = inspect(file);
        EXPECT_FALSE(r.crcOk) << "byte " << at;
        EXPECT_FALSE(r.ok());
    }
    // Every padding byte, fully inverted, must leave the installer sound.
    for (uint64_t at = s.checkedEnd; at < s.file.size(); ++at) {
        std::vector<uint8_t> file = s.file;
        file[at] ^= 0xFF;
        const Inspection r = inspect(file);
        ASSERT_TRUE(r.ok()) << "padding byte " << at << ": " << r.error;
        ASSERT_TRUE(r.crcOk);
    }
}

TEST(CvlpackInspect, AFileCutAnywhereInTheOverlayIsDamaged) {
    const Sample s = sample();
    // Every length from the bare stub up to one byte short of checkedEnd must fail.
    for (uint64_t size = s.overlayStart; size < s.checkedEnd; ++size) {
        const std::vector<uint8_t> file(s.file.begin(), s.file.begin() + static_cast<long>(size));
        const Inspection r = inspect(file);
        ASSERT_FALSE(r.ok()) << "cut at " << size;
    }
    const std::vector<uint8_t> unpadded(s.file.begin(), s.file.begin() + static_cast<long>(s.checkedEnd));
    EXPECT_TRUE(inspect(unpadded).ok()) << "padding is optional";
}

struct DamageCase {
    const char* name;
    uint64_t offset;  // from the start of the overlay
    // Replacement bytes written from offset onward.
    std::vector<uint8_t> bytes;
    const char* message;
    bool fixCrc = false;  // recompute the checksum, so that the field itself is what fails
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// The length field at offset 12 is 8 bytes. Its cases are: 0xFFFF (past the file), all ones (read
// as a negative length), and 12 (a shortened region that fails the CRC). The string cases are a
// length of 0x7FFFFFFF, the value -2, and an odd byte count of 5 for a two-byte wide string.
class CvlpackDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(CvlpackDamage, NamesWhatIsWrong) {
    Sample s = sample();
    for (size_t i = 0; i < GetParam().bytes.size(); ++i) s.file[s.overlayStart + GetParam().offset + i] = GetParam().bytes[i];
    if (GetParam().fixCrc) {
        const uint64_t region = s.overlayStart + overlay::kHeaderSize;
        // Recomputes the CRC over the damaged region, so the damaged field itself is what gets
        // reported.
        testpe::put(s.file, s.overlayStart + 8, overlay::checksum(s.file.data() + region, s.checkedEnd - region), 4);
    }
    const Inspection r = inspect(s.file);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error.find(GetParam().message), std::string::npos) << r.error;
}

// The sample's block: narrowCount at 20, first id 24, its length 28; the wide
// entry's length at 67.
INSTANTIATE_TEST_SUITE_P(
    Damage, CvlpackDamage,
    ::testing::Values(DamageCase{"magic", 0, {0xD5, 0x13, 0xE4, 0xE9}, "bad magic 0xE9E413D5"},
                      DamageCase{"lengthPastEnd", 12, {0xFF, 0xFF, 0, 0}, "runs past the end of the file"},
                      DamageCase{"negativeLength", 12, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                                 "runs past the end of the file"},
                      DamageCase{"shortLength", 12, {12, 0, 0, 0, 0, 0, 0, 0}, "CRC mismatch"},
                      DamageCase{"hugeStringLength", 28, {0xFF, 0xFF, 0xFF, 0x7F}, "readString", true},
                      DamageCase{"negativeStringLength", 28, {0xFE, 0xFF, 0xFF, 0xFF}, "readString", true},
                      DamageCase{"oddWideLength", 67, {5, 0, 0, 0}, "readWString", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CvlpackInspect, PayloadRecordsBeyondTheCheckedRegionAreDamage) {
    // The header claims only the configuration block; the CRC matches that region.
    Sample s = sample();
    const Inspection good = inspect(s.file);
    // The length covers only the configuration block, from just after the header up to configEnd.
    const uint64_t length = good.configEnd - (s.overlayStart + overlay::kHeaderSize);
    testpe::put(s.file, s.overlayStart + 12, length, 8);
    // The checksum is rewritten for the shortened region so that it matches, making the payload
    // records the only fault.
    testpe::put(s.file, s.overlayStart + 8,
                overlay::checksum(s.file.data() + s.overlayStart + overlay::kHeaderSize, length), 4);
    const Inspection r = inspect(s.file);
    EXPECT_TRUE(r.crcOk);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error.find("behind the checked region"), std::string::npos) << r.error;
}

TEST(CvlpackInspect, AStubWithoutOverlayIsNoInstaller) {
    // A bare stub, with nothing appended, must fail with "no overlay".
    const Inspection r = inspect(testpe::minimalPe());
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error.find("no overlay"), std::string::npos) << r.error;
}

TEST(CvlpackExtract, RefusesNamesThatLeaveTheTargetDirectory) {
    // The names escape in five ways: a parent reference, a nested parent, a rooted slash path, a
    // drive prefix, and an empty component from a double backslash. Each round gets its own
    // TempDir, and neither out nor evil may exist afterwards.
    for (const std::string name : {"..\\evil", "a\\..\\..\\evil", "/etc/evil", "c:evil", "a\\\\b"}) {
        overlay::OverlayContent c;
        c.entries.narrow = {{2002, "1"}, {2003, name + ";"}};
        c.payloads = {{'x'}};
        std::vector<uint8_t> file = testpe::minimalPe(), o;
        overlay::buildOverlay(c, file.size(), o);
        file.insert(file.end(), o.begin(), o.end());
        TempDir dir;
        std::string error;
        EXPECT_FALSE(extractPayloads(file, dir / "out", error)) << name;
        EXPECT_NE(error.find("inside the target directory"), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(dir / "out")) << name;
        EXPECT_FALSE(fs::exists(dir / "evil")) << name;
    }
}

}  // namespace
