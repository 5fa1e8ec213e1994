/*
 * Extracts the files stored after the configuration area of the launcher's own executable into the
 * launcher temporary directory. OwnExecutableSource reads the executable for
 * payload::extractRecords, which names and writes each record through FileWriter.
 * extractPayloadFiles creates the directory when asked, maps the outcome to a return code or to
 * ending the launcher, and on success records in unextractedPosition where reading stopped.
 * launcherTempDir must hold an existing directory before records are written, either through
 * createDir or from earlier.
 */
#include <windows.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "Config.h"
#include "Handles.h"
#include "Log.h"
#include "Paths.h"
#include "Payload.h"

// The offset in the executable just behind the last record, truncated to 32 bits; it is set only
// when extraction completes.
uint32_t unextractedPosition = 0;

namespace {

constexpr int kPayloadCountId = 2002;
constexpr int kPayloadNamesId = 2003;
constexpr int kTempDirAttempts = 10;

// The launcher's own executable as a byte source, read sequentially.
class OwnExecutableSource final : public overlay::ByteSource {
public:
    explicit OwnExecutableSource(UniqueFile file) : file_(std::move(file)) {
        LARGE_INTEGER size{};
        // When the size query fails, size_ stays 0.
        if (GetFileSizeEx(file_.get(), &size)) size_ = static_cast<uint64_t>(size.QuadPart);
    }

    bool seek(uint64_t position) override {
        LARGE_INTEGER to{};
        to.QuadPart = static_cast<LONGLONG>(position);
        // On failure the position is left unchanged and the error is kept for lastError.
        if (!SetFilePointerEx(file_.get(), to, nullptr, FILE_BEGIN)) {
            error_ = GetLastError();
            return false;
        }
        pos_ = position;
        return true;
    }

    // One ReadFile call; 0 on failure (with the error kept) or at the end.
    size_t read(void* buffer, size_t size) override {
        DWORD got = 0;
        // Requests are capped at 1 GiB so the length fits in a DWORD; larger buffers are filled
        // partly, and the caller reads again.
        const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 0x40000000));
        if (!ReadFile(file_.get(), buffer, want, &got, nullptr)) {
            error_ = GetLastError();
            return 0;
        }
        // Cleared on success, so a 0 return with error 0 means end of file rather than failure.
        error_ = 0;
        pos_ += got;
        return got;
    }

    uint64_t position() const override { return pos_; }
    uint64_t size() const override { return size_; }
    uint32_t lastError() const override { return error_; }
    void close() { file_.reset(); }

private:
    UniqueFile file_;
    uint64_t pos_ = 0;
    uint64_t size_ = 0;
    uint32_t error_ = 0;
};

// Opens the launcher's own file for reading, sharing read and write with
// others; ends the launcher when it cannot be opened.
UniqueFile openOwnExecutableFile() {
    const std::wstring& path = moduleFileNameW();
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
        logError(L"Could not open %s", path.c_str());
        fatalText(L"Error opening media file. Please move this file to an ascii-only path like c:\\");
    }
    return file;
}

// Writes extracted records to files through the 8-bit file functions, since
// launcherTempDir and the names are in the file-API code page.
class FileWriter final : public payload::FileSink {
public:
    payload::DirectoryResult createDirectory(const std::string& path) override {
        if (CreateDirectoryA(path.c_str(), nullptr)) return payload::DirectoryResult::Created;
        // An existing directory is reported apart from a failure, so that the caller can handle it
        // differently.
        return GetLastError() == ERROR_ALREADY_EXISTS ? payload::DirectoryResult::Exists
                                                      : payload::DirectoryResult::Failed;
    }

    bool createFile(const std::string& path) override {
        // CREATE_ALWAYS truncates an existing file of that name, and share mode 0 keeps others
        // from opening it while it is written.
        file_ = UniqueFile(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        return static_cast<bool>(file_);
    }

    bool write(const uint8_t* data, size_t size, size_t& unwritten, uint32_t& error) override {
        size_t done = 0;
        while (done < size) {
            const DWORD want = static_cast<DWORD>(std::min<size_t>(size - done, 0x40000000));
            DWORD wrote = 0;
            // A write that reports success with 0 bytes counts as failure, since retrying it could
            // loop forever.
            if (!WriteFile(file_.get(), data + done, want, &wrote, nullptr) || wrote == 0) {
                // Reports the bytes still unwritten, counting the whole chunk that failed.
                unwritten = size - done;
                error = GetLastError();
                return false;
            }
            done += wrote;
        }
        return true;
    }

    void closeFile() override { file_.reset(); }

private:
    UniqueFile file_;
};

}  // namespace

void createLauncherTempDir() {
    for (int attempt = 0; attempt < kTempDirAttempts; ++attempt) {
        const std::string name = createTempFileName();
        // Each attempt takes a new temporary name and appends "_dir" with the current time in
        // seconds, cut to a signed 32-bit number.
        launcherTempDir = name + "_dir" + std::to_string(static_cast<int32_t>(std::time(nullptr)));
        logMessage(L"Temp dir3: %S", launcherTempDir.c_str());
        if (CreateDirectoryA(launcherTempDir.c_str(), nullptr)) return;
        logMessage(L"Could not create dir (%d)", static_cast<int>(GetLastError()));
    }
    // After all ten attempts fail, the name is cleared so it names no directory before message
    // 1009 is reported.
    launcherTempDir.clear();
    fatalMessage(1009, "7");
}

int extractPayloadFiles(bool createDir) {
    logMessage(L"extracting files");
    const int count = configInt(kPayloadCountId);
    logMessage(L"Included files: %d", count);
    // With no files, no directory is created; with createDir the old name is also cleared, so
    // callers see that no temporary directory exists.
    if (count == 0) {
        if (createDir) launcherTempDir.clear();
        return 0;
    }
    if (createDir) createLauncherTempDir();

    OwnExecutableSource source(openOwnExecutableFile());
    // The records start at configEnd, the end of the configuration area in the executable.
    source.seek(configEnd);
    const std::string names = configStringCopy(kPayloadNamesId);
    FileWriter writer;
    const payload::Outcome outcome = payload::extractRecords(source, launcherTempDir, names, count, writer);
    switch (outcome.status) {
    case payload::Status::Done: break;
    // Read and write failures return 1 and 2, leaving unextractedPosition as it was.
    case payload::Status::ReadFailed: return 1;
    case payload::Status::WriteFailed: return 2;
    case payload::Status::CreateFailed: fatalMessage(1009, "11");
    case payload::Status::LengthFailed:
        logMessage(L"error %d\n", static_cast<int>(outcome.errorCode));
        fatalText(overlay::readErrorText(outcome.readError));
    }
    // The reader's position after the last record is where any data that was not extracted begins.
    unextractedPosition = static_cast<uint32_t>(source.position());
    source.close();
    logMessage(L"extracting files done");
    return 0;
}
