// The payload files that follow the configuration block in the launcher's own
// executable, and the launcher temporary directory they are written into.
// Each record is an 8-byte signed little-endian length n and n data bytes, each
// combined by exclusive-or with overlay::kScrambleKey. The names come from a
// separate ";"-terminated list in record order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "overlay/OverlayFormat.h"

// ---- portable core (Payload.cpp) ----

namespace payload {

// Bytes copied per read and write while a record is written out: small enough
// that read, unscrambling and write work within the processor's cache, large
// enough that the calls cost little (bench/payload_extract.sh measures it).
constexpr size_t kCopyChunk = 128 * 1024;

// The names of the list split at ";", empty names skipped.
std::vector<std::string> splitNames(const std::string& list);

// The one directory level a name places its file in: the part before its first
// "\", or nothing for a name without "\".
std::optional<std::string> subdirectoryOf(const std::string& name);

// Exclusive-or of every byte with the scrambling key (its own inverse).
void unscramble(uint8_t* data, size_t size);

enum class DirectoryResult { Created, Exists, Failed };

// Where extracted records go. The Windows layer writes files; tests record.
class FileSink {
public:
    virtual ~FileSink() = default;
    virtual DirectoryResult createDirectory(const std::string& path) = 0;
    // Creates (or replaces) the file that the following writes fill.
    virtual bool createFile(const std::string& path) = 0;
    // Writes all of data; on failure stores the bytes still unwritten and the
    // platform's error code.
    virtual bool write(const uint8_t* data, size_t size, size_t& unwritten, uint32_t& error) = 0;
    // Closes the file after a complete record.
    virtual void closeFile() = 0;
};

enum class Status {
    Done = 0,
    ReadFailed = 1,    // a record shorter than its length
    WriteFailed = 2,   // a write to an extracted file failed
    CreateFailed,      // an extracted file could not be created (fatal for the caller)
    LengthFailed,      // a record length could not be read (fatal for the caller)
};

struct Outcome {
    Status status = Status::Done;
    std::string path;  // the file being extracted when it failed
};

// Pairs the names of nameList with the records at the source's position, at
// most count of them, and writes each into directory + "\" + name, creating
// the one sub-directory level a name asks for. Logs every step. `in` reads
// from `source` and keeps the failure of a length read (LengthFailed). On Done
// the source stands behind the last record handled.
Outcome extractRecords(overlay::Reader& in, overlay::ByteSource& source, const std::string& directory,
                       const std::string& nameList, int count, FileSink& sink);

}  // namespace payload

// ---- Windows layer (PayloadWin.cpp) ----

// Position just behind the last payload record, where the data that only the
// Java side reads begins; 0 until the payload has been extracted.
extern uint32_t unextractedPosition;

// Creates a fresh launcher temporary directory below the temporary base and
// sets launcherTempDir; ends the launcher (1009 "7") after ten failed attempts.
void createLauncherTempDir();

// Writes the payload files into launcherTempDir (first creating it when
// createDir is set and there is anything to write). Returns 0, 1 when a record
// could not be read whole, 2 when a file could not be written. Ends the
// launcher (1009 "11") when a file cannot be created.
int extractPayloadFiles(bool createDir);
