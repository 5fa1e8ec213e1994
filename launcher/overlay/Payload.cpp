#include "overlay/Payload.h"

#include <algorithm>
#include <cstring>

#include "base/DeviceName.h"
#include "base/Format.h"
#include "base/Log.h"

namespace payload {

std::vector<std::string> splitNames(const std::string& list) { return splitSkippingEmpty(list, ';'); }

std::optional<std::string> subdirectoryOf(const std::string& name) {
    const size_t slash = name.find('\\');
    if (slash == std::string::npos) return std::nullopt;
    return name.substr(0, slash);
}

void unscramble(uint8_t* data, size_t size) { overlay::xorScrambleKey(data, size); }

namespace {

// Writes one record (its length at the source's position) to path.
Status extractRecord(overlay::Reader& in, overlay::ByteSource& source, const std::string& path,
                     FileSink& sink, std::vector<uint8_t>& buffer) {
    const int64_t length = in.readLong();
    if (in.failed()) return Status::LengthFailed;
    logMessage(L"extracting %S (size: %I64d)", path.c_str(), length);
    if (length <= 0) return Status::Done;  // no file for an empty record
    if (!sink.createFile(path)) return Status::CreateFailed;

    // The copy buffer, shared by the records of one extraction, grows to the
    // largest record up to one chunk, and never beyond what the source still
    // holds: a payload of small files, or a damaged length near the end of the
    // file, never clears a whole chunk.
    const uint64_t left = source.size() > source.position() ? source.size() - source.position() : 0;
    const size_t chunk = static_cast<size_t>(
        std::min<uint64_t>({static_cast<uint64_t>(length), std::max<uint64_t>(left, 1), kCopyChunk}));
    if (buffer.size() < chunk) buffer.resize(chunk);
    int64_t copied = 0;
    size_t lastRead = 0;
    while (copied < length) {
        const size_t want =
            std::min(static_cast<size_t>(std::min<int64_t>(length - copied, kCopyChunk)), buffer.size());
        lastRead = source.read(buffer.data(), want);
        if (lastRead == 0) break;  // a failing read or the end of the file
        unscramble(buffer.data(), lastRead);
        size_t unwritten = 0;
        uint32_t error = 0;
        if (!sink.write(buffer.data(), lastRead, unwritten, error)) {
            logError(L"WriteFile failed %d %d", static_cast<int>(unwritten), static_cast<int>(error));
            return Status::WriteFailed;
        }
        copied += static_cast<int64_t>(lastRead);
    }
    if (copied < length) {
        logError(L"ReadFile failed %d %d %I64d", static_cast<int>(lastRead),
                 static_cast<int>(source.lastError()), copied);
        return Status::ReadFailed;
    }
    sink.closeFile();
    return Status::Done;
}

}  // namespace

Outcome extractRecords(overlay::Reader& in, overlay::ByteSource& source, const std::string& directory,
                       const std::string& nameList, int count, FileSink& sink) {
    Outcome outcome;
    std::vector<uint8_t> buffer;
    int handled = 0;
    for (const std::string& name : splitNames(nameList)) {
        if (handled >= count) break;
        const std::string path = directory + "\\" + name;
        // A name such as "NUL", "aux.txt" or "lib\\com1.jar" opens a device:
        // the data would be discarded, or sent to a port, and the extraction
        // logged as done. No file can be made under it.
        if (hasDevicePart(name)) {
            logError(L"%S names a device, not a file", path.c_str());
            outcome.status = Status::CreateFailed;
            outcome.path = path;
            return outcome;
        }
        if (const auto sub = subdirectoryOf(name)) {
            const std::string dir = directory + "\\" + *sub;
            const DirectoryResult made = sink.createDirectory(dir);
            logMessage(L"creating directory %S", dir.c_str());
            if (made == DirectoryResult::Failed) logError(L"failed to create directory %S", dir.c_str());
        }
        outcome.status = extractRecord(in, source, path, sink, buffer);
        if (outcome.status != Status::Done) {
            outcome.path = path;
            if (outcome.status == Status::ReadFailed || outcome.status == Status::WriteFailed)
                logError(L"Failed to extract %S", path.c_str());
            return outcome;
        }
        ++handled;
    }
    return outcome;
}

}  // namespace payload
