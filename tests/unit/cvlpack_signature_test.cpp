// cvlpack inspect on signed installers: the certificate table that a signer
// appends behind the overlay is reported with its position and size, and the
// rest of the file reads as before.
#include "MinimalPe.h"
#include "overlay/OverlayWriter.h"
#include "Pack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace cvlpack;

namespace {

constexpr size_t kOptional = testpe::kPeOffset + 24;

// Sets the security directory entry (number 4) of a PE32+ image.
void setSecurityEntry(std::vector<uint8_t>& file, uint64_t position, uint64_t size, size_t directories = 112) {
    testpe::put(file, kOptional + directories + 32, position, 4);
    testpe::put(file, kOptional + directories + 36, size, 4);
}

// An installer built from the minimal image, signed the way a signer does it:
// the table appended behind everything, the entry pointing at it.
std::vector<uint8_t> signedInstaller(uint64_t& tablePosition, uint64_t& checkedEnd) {
    overlay::OverlayContent c;
    c.entries.narrow = {{122, "Main"}, {2002, "1"}, {2003, "a.jar;"}};
    c.payloads = {{'x', 'y', 'z'}};
    std::vector<uint8_t> file = testpe::minimalPe();
    std::vector<uint8_t> o;
    overlay::OverlayLayout layout;
    EXPECT_TRUE(overlay::buildOverlay(c, file.size(), o, &layout));
    checkedEnd = file.size() + overlay::kHeaderSize + layout.checkedRegionSize;
    file.insert(file.end(), o.begin(), o.end());
    tablePosition = file.size();
    file.insert(file.end(), 1000, 0x30);
    setSecurityEntry(file, tablePosition, 1000);
    return file;
}

}  // namespace

TEST(CvlpackSignature, SecurityDirectoryOfTheHeaders) {
    std::vector<uint8_t> image = testpe::minimalPe();
    EXPECT_FALSE(readSignature(image, testpe::kPeOffset).present);

    setSecurityEntry(image, 4096, 1200);
    Signature s = readSignature(image, testpe::kPeOffset);
    EXPECT_TRUE(s.present);
    EXPECT_EQ(s.position, 4096u);
    EXPECT_EQ(s.size, 1200u);

    // a PE32 image has its directories 16 bytes earlier
    std::vector<uint8_t> pe32 = testpe::minimalPe();
    testpe::put(pe32, kOptional, 0x10B, 2);
    testpe::put(pe32, kOptional + 92, 16, 4);
    setSecurityEntry(pe32, 2048, 16, 96);
    s = readSignature(pe32, testpe::kPeOffset);
    EXPECT_TRUE(s.present);
    EXPECT_EQ(s.position, 2048u);

    // too few directories, an empty entry, headers cut short
    std::vector<uint8_t> few = image;
    testpe::put(few, kOptional + 108, 4, 4);
    EXPECT_FALSE(readSignature(few, testpe::kPeOffset).present);
    std::vector<uint8_t> empty = image;
    setSecurityEntry(empty, 4096, 0);
    EXPECT_FALSE(readSignature(empty, testpe::kPeOffset).present);
    EXPECT_FALSE(readSignature(std::vector<uint8_t>(image.begin(), image.begin() + 200), testpe::kPeOffset).present);
}

TEST(CvlpackSignature, SignedInstallerInspectsSoundWithTheTableReported) {
    uint64_t table = 0, checkedEnd = 0;
    const std::vector<uint8_t> file = signedInstaller(table, checkedEnd);
    const Inspection r = inspect(file);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(r.crcOk);
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_TRUE(r.signature.present);
    EXPECT_EQ(r.signature.position, table);
    EXPECT_EQ(r.signature.size, 1000u);

    const std::string text = inspectionText(r, "setup.exe");
    EXPECT_NE(text.find("signature: certificate table at " + std::to_string(table) + ", 1000 bytes\n"),
              std::string::npos)
        << text;
    // the padding ends where the table begins
    EXPECT_NE(text.find("padding: " + std::to_string(table - checkedEnd) + " bytes\n"), std::string::npos) << text;
    const std::string json = inspectionJson(r, "setup.exe");
    EXPECT_NE(json.find("\"signature\""), std::string::npos);
    EXPECT_NE(json.find("\"paddingSize\": " + std::to_string(table - checkedEnd)), std::string::npos) << json;

    std::vector<uint8_t> plain(file.begin(), file.begin() + static_cast<long>(table));
    setSecurityEntry(plain, 0, 0);
    const std::string plainText = inspectionText(inspect(plain), "x");
    EXPECT_NE(plainText.find("signature: none\n"), std::string::npos) << plainText;
}

TEST(CvlpackSignature, TableInsideTheRegionOrPastTheEndIsWarnedAbout) {
    uint64_t table = 0, checkedEnd = 0;
    std::vector<uint8_t> file = signedInstaller(table, checkedEnd);
    setSecurityEntry(file, checkedEnd - 2, 1000);
    Inspection r = inspect(file);
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_NE(r.warnings[0].find("inside the checked region"), std::string::npos) << r.warnings[0];

    setSecurityEntry(file, table, 5000);
    r = inspect(file);
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_NE(r.warnings[0].find("past the end of the file"), std::string::npos) << r.warnings[0];
}

// An installer made by other means may carry a payload name that opens a
// device on the end user's machine: inspect says that the launcher refuses it.
TEST(CvlpackInspect, WarnsAboutAPayloadNameThatNamesADevice) {
    overlay::OverlayContent c;
    c.entries.narrow = {{122, "Main"}, {2002, "2"}, {2003, "a.jar;lib\\aux.dll;"}};
    c.payloads = {{'x'}, {'y', 'z'}};
    std::vector<uint8_t> file = testpe::minimalPe();
    std::vector<uint8_t> o;
    ASSERT_TRUE(overlay::buildOverlay(c, file.size(), o, nullptr));
    file.insert(file.end(), o.begin(), o.end());
    const Inspection r = inspect(file);
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.payloads.size(), 2u);
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0],
              "payload record \"lib\\aux.dll\" names a Windows device; the launcher refuses it and ends (internal error 11)");
}
