/*
 * Extracts the payload records stored in the launcher's own executable into the launcher temporary
 * directory. extractPayloadFiles reads the record count, has createLauncherTempDir make a fresh
 * directory when asked, then opens the executable, places a Reader at configEnd and passes the
 * record loop to payload::extractRecords, with FileWriter as the sink that creates the files.
 * FileWriter checks every file path against a LinkGuard rooted at that directory before creating
 * the file. The shared state is launcherTempDir, set or cleared here, and unextractedPosition, set
 * only after every record has been written.
 */
#include <windows.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "overlay/Config.h"
#include "overlay/ConfigIds.h"
#include "base/Handles.h"
#include "base/LinkGuard.h"
#include "base/Log.h"
#include "overlay/OwnExecutable.h"
#include "base/Paths.h"
#include "base/PrivateDirectory.h"
#include "overlay/Payload.h"

// Stays 0 when there are no records or when extraction stops early; it is set only on Done.
uint32_t unextractedPosition = 0;

namespace {

constexpr int kTempDirAttempts = 10;

// Writes extracted records to files through the 8-bit file functions, since
// launcherTempDir and the names are in the file-API code page.
class FileWriter final : public payload::FileSink {
public:
    explicit FileWriter(const std::string& directory) : links_(directory) {}

    // Exists is not an error, and on Failed extractRecords only logs and goes on to the record
    // itself.
    payload::DirectoryResult createDirectory(const std::string& path) override {
        if (CreateDirectoryA(path.c_str(), nullptr)) return payload::DirectoryResult::Created;
        return GetLastError() == ERROR_ALREADY_EXISTS ? payload::DirectoryResult::Exists
                                                      : payload::DirectoryResult::Failed;
    }

    bool createFile(const std::string& path) override {
        // The directory may exist from before (the extract-and-exit directory
        // is reused): its sub-directory, or the file itself, may be a link
        // that would take the payload elsewhere.
        if (!links_.allowsPath(path)) return false;
        // Share mode 0 keeps any other handle off the file while it is written, and CREATE_ALWAYS
        // truncates a file left over in a reused directory.
        file_ = UniqueFile(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        return static_cast<bool>(file_);
    }

    bool write(const uint8_t* data, size_t size, size_t& unwritten, uint32_t& error) override {
        size_t done = 0;
        while (done < size) {
            // WriteFile takes a DWORD count, so one call carries at most 0x40000000 bytes; a call
            // that reports success with 0 bytes written is treated as a failure, so the loop
            // cannot spin forever.
            const DWORD want = static_cast<DWORD>(std::min<size_t>(size - done, 0x40000000));
            DWORD wrote = 0;
            if (!WriteFile(file_.get(), data + done, want, &wrote, nullptr) || wrote == 0) {
                unwritten = size - done;
                error = GetLastError();
                return false;
            }
            done += wrote;
        }
        return true;
    }

    // After a failed record nothing calls this; the handle is released by the next createFile or
    // when the writer is destroyed.
    void closeFile() override { file_.reset(); }

private:
    UniqueFile file_;
    LinkGuard links_;
};

}  // namespace

// Each name is a fresh temporary name, "_dir" and the current time in seconds; for a time of 12345
// that gives "<name>_dir12345", and a clash only costs one attempt.
void createLauncherTempDir() {
    for (int attempt = 0; attempt < kTempDirAttempts; ++attempt) {
        const std::string name = createTempFileName();
        launcherTempDir = name + "_dir" + std::to_string(static_cast<int32_t>(std::time(nullptr)));
        logMessage(L"Temp dir3: %S", launcherTempDir.c_str());
        if (createLauncherDirectory(launcherTempDir)) return;
        logMessage(L"Could not create dir (%d)", static_cast<int>(GetLastError()));
    }
    launcherTempDir.clear();
    fatalMessage(ConfigId::messageInternalError, "7");
}

int extractPayloadFiles(bool createDir) {
    logMessage(L"extracting files");
    const int count = configInt(ConfigId::payloadCount);
    logMessage(L"Included files: %d", count);
    // With no records no directory is made, and a requested directory is left empty instead.
    if (count == 0) {
        if (createDir) launcherTempDir.clear();
        return 0;
    }
    if (createDir) createLauncherTempDir();

    {
        // The file, the source and the writer all live in this block, so the executable is closed
        // before "done" is logged.
        const UniqueFile file = openOwnExecutable();
        FileSource source(file.get());
        overlay::Reader in(source);
        // The first record starts at configEnd, the first byte behind the configuration block.
        in.seek(configEnd);
        const std::string names = configStringCopy(ConfigId::payloadNames);
        FileWriter writer(launcherTempDir);
        const payload::Outcome outcome = payload::extractRecords(in, source, launcherTempDir, names, count, writer);
        switch (outcome.status) {
        case payload::Status::Done: break;
        case payload::Status::ReadFailed: return 1;
        case payload::Status::WriteFailed: return 2;
        // CreateFailed ends the launcher with 1009 "11", and LengthFailed ends it with the failed
        // read's own text.
        case payload::Status::CreateFailed: fatalMessage(ConfigId::messageInternalError, "11");
        case payload::Status::LengthFailed: failRead(in);
        }
        // On Done the source stands just behind the last record, where the Java data begins.
        unextractedPosition = static_cast<uint32_t>(source.position());
    }
    logMessage(L"extracting files done");
    return 0;
}
