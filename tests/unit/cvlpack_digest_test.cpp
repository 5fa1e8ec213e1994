// The packer and the runtime download's digest (jreDownloadSha256): computed
// from the archive named on the command line or in the description, checked
// when given by hand, shown by the inspector; warnings for a download that
// the launcher cannot verify.
#include "JreDigest.h"
#include "MinimalPe.h"
#include "Pack.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace cvlpack;

namespace {


// Each test gets a fresh mkdtemp directory holding the minimal PE stub and a small file named
// jre.tar.gz whose digest the tests compute. The directory is removed afterwards.
class CvlpackDigest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "cvlpack-digest-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        const std::vector<uint8_t> stub = testpe::minimalPe();
        std::ofstream(dir / "stub.exe", std::ios::binary)
            .write(reinterpret_cast<const char*>(stub.data()), static_cast<std::streamsize>(stub.size()));
        std::ofstream(dir / "jre.tar.gz", std::ios::binary) << "runtime archive bytes";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Builds from the description; the 8-bit entries of the result, or the error.
    bool build(const std::string& json, const fs::path& archive = {}) {
        // Each call overwrites desc.json and clears warnings and error, so nothing from an earlier
        // build in the same test leaks through. An empty archive path means no archive is named on
        // the command line.
        std::ofstream(dir / "desc.json") << json;
        warnings.clear();
        error.clear();
        if (!buildInstaller(BuildOptions{dir / "stub.exe", dir / "desc.json", dir / "out.exe", {}}, warnings, error,
                            archive))
            return false;
        std::ifstream in(dir / "out.exe", std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The inspection is replaced only on success; after a failed build it still holds the
        // previous result.
        inspection = inspect(bytes);
        return true;
    }
    // "(none)" marks an absent id, so it is not confused with an empty value.
    std::string narrow(int32_t id) const {
        for (const auto& [key, value] : inspection.entries.narrow)
            if (key == id) return value;
        return "(none)";
    }
    bool warned(const std::string& part) const {
        for (const auto& w : warnings)
            if (w.find(part) != std::string::npos) return true;
        return false;
    }

    fs::path dir;
    std::vector<std::string> warnings;
    std::string error;
    Inspection inspection;
};

// "abc" has the well-known SHA-256 shown, in lowercase hex. The file name carries the process id
// so that parallel runs do not clash. Once the file is removed, the call returns no value and the
// error says "cannot read".
TEST(CvlpackDigestFile, IsTheSha256OfTheWholeFile) {
    const fs::path file = fs::temp_directory_path() / ("cvlpack-digest-file-" + std::to_string(::getpid()));
    std::ofstream(file, std::ios::binary) << "abc";
    std::string error;
    EXPECT_EQ(fileSha256(file, error), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    fs::remove(file);
    EXPECT_FALSE(fileSha256(file, error).has_value());
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

// The digest ends up as narrow entry 166, whether the archive comes from the command line or from
// jreDownloadArchive in the description. The inspector's text shows it under the name
// jreDownloadSha256. An https download with a digest raises no warning.
TEST_F(CvlpackDigest, ComputedFromTheCommandLineOrTheDescriptionAndShownByInspect) {
    std::string error;
    const std::string digest = *fileSha256(dir / "jre.tar.gz", error);
    ASSERT_TRUE(build(R"({"narrow": {"jreDownloadUrl": "https://example.com/jre.tar.gz"}})", dir / "jre.tar.gz"))
        << this->error;
    EXPECT_EQ(narrow(166), digest);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_NE(inspectionText(inspection, "out.exe").find("jreDownloadSha256"), std::string::npos);
    EXPECT_NE(inspectionText(inspection, "out.exe").find(digest), std::string::npos);

    ASSERT_TRUE(build(R"({"narrow": {"jreDownloadUrl": "https://example.com/jre.tar.gz"},
                          "jreDownloadArchive": "jre.tar.gz"})"))
        << this->error;
    EXPECT_EQ(narrow(166), digest);
    // The payload ids still close the 8-bit entries.
    EXPECT_EQ(inspection.entries.narrow.back().first, 2003);
}

TEST_F(CvlpackDigest, GivenByHandMustBeADigestAndAgreeWithTheArchive) {
    std::string ignored;
    const std::string digest = *fileSha256(dir / "jre.tar.gz", ignored);
    std::string upper = digest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // By hand, in either case, alone or with the same archive.
    ASSERT_TRUE(build(R"({"narrow": {"jreDownloadSha256": ")" + upper + R"("}})")) << error;
    EXPECT_EQ(narrow(166), upper);
    ASSERT_TRUE(build(R"({"narrow": {"jreDownloadSha256": ")" + upper + R"("}})", dir / "jre.tar.gz")) << error;

    // A wrong length is rejected. A well-formed digest that differs from the archive's gives an
    // error naming the archive path and its real digest.
    EXPECT_FALSE(build(R"({"narrow": {"jreDownloadSha256": "abc"}})"));
    EXPECT_NE(error.find("64 hexadecimal digits"), std::string::npos) << error;
    EXPECT_FALSE(build(R"({"narrow": {"jreDownloadSha256": ")" + std::string(64, '0') + R"("}})",
                       dir / "jre.tar.gz"));
    EXPECT_NE(error.find("but " + (dir / "jre.tar.gz").string() + " has " + digest), std::string::npos) << error;
    // An unreadable archive and a non-string jreDownloadArchive each fail the build with their own
    // message.
    EXPECT_FALSE(build("{}", dir / "missing.tar.gz"));
    EXPECT_NE(error.find("runtime archive: cannot read"), std::string::npos) << error;
    EXPECT_FALSE(build(R"({"jreDownloadArchive": 5})"));
    EXPECT_NE(error.find("jreDownloadArchive must be the name of a file"), std::string::npos) << error;
}

// name becomes the test-name suffix, narrow holds the JSON members placed inside "narrow", and the
// two flags give the warnings expected.
struct WarningCase {
    const char* name;
    const char* narrow;
    bool http;
    bool noDigest;
};

// Deriving from the fixture gives every parameter row its own temporary directory and build
// helpers.
class CvlpackDownloadWarning : public CvlpackDigest, public ::testing::WithParamInterface<WarningCase> {};

TEST_P(CvlpackDownloadWarning, ForPlainHttpAndForADownloadWithoutDigest) {
    ASSERT_TRUE(build(std::string(R"({"narrow": {)") + GetParam().narrow + "}}")) << error;
    EXPECT_EQ(warned("plain http://"), GetParam().http);
    EXPECT_EQ(warned("without jreDownloadSha256"), GetParam().noDigest);
}


INSTANTIATE_TEST_SUITE_P(
    Locations, CvlpackDownloadWarning,
    ::testing::Values(
        WarningCase{"noDownload", R"("mainClass": "a.B")", false, false},
        WarningCase{"emptyLocation", R"("jreDownloadUrl": "")", false, false},
        WarningCase{"httpsWithoutDigest", R"("jreDownloadUrl": "https://example.com/j.tar.gz")", false, true},
        WarningCase{"httpWithoutDigest", R"("jreDownloadUrl": "http://example.com/j.tar.gz")", true, true},
        WarningCase{"httpUpperCase", R"("jreDownloadUrl": "HTTP://example.com/j.tar.gz")", true, true},
        WarningCase{"httpWithDigest",
                    R"("jreDownloadUrl": "http://example.com/j.tar.gz", "jreDownloadSha256": )"
                    R"("0000000000000000000000000000000000000000000000000000000000000000")",
                    true, false},
        WarningCase{"httpsWithDigest",
                    R"("jreDownloadUrl": "https://example.com/j.tar.gz", "166": )"
                    R"("0000000000000000000000000000000000000000000000000000000000000000")",
                    false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
