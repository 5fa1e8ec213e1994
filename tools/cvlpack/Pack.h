// The packer's operations: read an installer description, assemble an
// installer from a stub, inspect an installer, extract its payload files.
// Every operation reports failure as false plus a one-line message.
#pragma once

#include "Branding.h"
#include "overlay/OverlayWriter.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cvlpack {

// ---- files ----

bool readFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string& error);
// Writes to a temporary file beside `path` and renames it into place, so that
// a failure leaves no file and never a partly written one.
bool writeFileAtomic(const std::filesystem::path& path, const std::vector<uint8_t>& first,
                     const std::vector<uint8_t>& second, std::string& error);

// ---- descriptions ----

struct PayloadSource {
    std::string name;   // 8-bit name as stored in id 2003
    std::filesystem::path file;  // empty: a record of length 0
};

struct Description {
    overlay::OverlayContent content;   // payload data not yet loaded
    std::vector<PayloadSource> payloads;
    std::filesystem::path javaData;    // empty: none
    std::filesystem::path jreArchive;  // "jreDownloadArchive": its digest becomes id 166
    bool defaultMessages = true;       // the build adds default texts for messages not given
    Branding branding;                 // resources of the stub to replace
    std::vector<std::string> warnings;
};

// Parses a description (JSON text). Relative file names are resolved against
// `baseDir`. Ids 2002 and 2003 are filled from the payload list.
bool parseDescription(const std::string& jsonText, const std::filesystem::path& baseDir,
                      Description& description, std::string& error);

// Reads the payload files and the Java data named by the description into
// memory (buildInstaller streams them instead).
bool loadPayloads(Description& description, std::string& error);

// Launcher file positions are 32-bit: an installer must stay below 2 GiB.
constexpr uint64_t kMaxInstallerSize = uint64_t{1} << 31;
bool checkInstallerSize(uint64_t totalSize, std::string& error);

struct BuildOptions {
    std::filesystem::path stub;
    std::filesystem::path description;
    std::filesystem::path out;
    std::filesystem::path baseDir;   // empty: the description's directory
};

struct BuildReport {
    std::vector<std::string> warnings;
    std::string defaults;  // one line naming the default messages used, or ""
};

// The whole build; nothing is written unless everything succeeds.
// jreArchive (--jre-digest): the archive the installer downloads, whose
// SHA-256 becomes jreDownloadSha256; it wins over the description's one.
bool buildInstaller(const BuildOptions& options, BuildReport& report, std::string& error,
                    const std::filesystem::path& jreArchive = {});
bool buildInstaller(const BuildOptions& options, std::vector<std::string>& warnings,
                    std::string& error, const std::filesystem::path& jreArchive = {});

// Assembles installer bytes from an already checked stub and loaded content.
bool assemble(const std::vector<uint8_t>& stub, const overlay::OverlayContent& content,
              std::vector<uint8_t>& overlayBytes, std::string& error);

// ---- inspection ----

struct PayloadInfo {
    std::string name;
    int64_t size = 0;        // as the record states it
    uint64_t position = 0;   // of the record's data
};

// The Authenticode certificate table of a signed installer, as the PE optional
// header's security directory (entry 4) names it: a file position and a size.
// A signer appends it behind everything else, so it lies behind the overlay.
struct Signature {
    bool present = false;
    uint64_t position = 0;
    uint64_t size = 0;
};

// Reads the security directory of a PE image (PE32 or PE32+); not present when
// the headers end before it or the entry is empty.
Signature readSignature(const std::vector<uint8_t>& file, uint32_t peOffset);
Signature readSignature(overlay::ByteSource& file, uint32_t peOffset);

struct Inspection {
    uint64_t fileSize = 0;
    bool peRead = false;
    overlay::PeLayout pe;
    uint64_t overlayPosition = 0;
    bool headerRead = false;
    overlay::Header header;
    bool crcChecked = false;
    bool crcOk = false;
    uint32_t crcComputed = 0;
    overlay::ConfigEntries entries;
    std::vector<overlay::LocaleGroup> groups;
    bool configRead = false;
    uint64_t configEnd = 0;
    int32_t payloadCount = 0;
    std::vector<PayloadInfo> payloads;
    bool payloadsRead = false;
    uint64_t unextractedPosition = 0;
    uint64_t checkedEnd = 0;         // file position behind the checked region
    Signature signature;
    BrandingSummary branding;        // what the stub's resources say
    std::vector<std::string> warnings;
    std::string error;               // empty when the file is sound
    bool ok() const { return error.empty(); }
};

// Reads everything the launcher reads, and checks what it would trust: the
// magic, every field, the checked region against the file size and the CRC.
// The file is read a buffer at a time (the CRC over the checked region) or in
// small reads (the headers and the configuration block).
Inspection inspect(const std::vector<uint8_t>& file);
Inspection inspect(overlay::ByteSource& file);

std::string inspectionText(const Inspection& result, const std::string& fileName);
std::string inspectionJson(const Inspection& result, const std::string& fileName);

// Writes the unscrambled payload files of a sound installer below `dir`
// (a "\" in a name separates a sub-directory). Records of length 0 or less
// create no file, as in the launcher.
// Each file is copied a buffer at a time.
bool extractPayloads(const std::vector<uint8_t>& file, const std::filesystem::path& dir,
                     std::string& error);
bool extractPayloads(overlay::ByteSource& file, const std::filesystem::path& dir, std::string& error);

}  // namespace cvlpack
