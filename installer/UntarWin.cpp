// Windows layer of the archive reader: zlib's gz stream, the files and
// directories of the destination, the dialog's bar and the tick count.
#include "Untar.h"

#include <windows.h>

// The 64-bit seek and tell: a runtime's tar stream may pass 2 GiB, where the
// 32-bit forms report failure.
#define _LARGEFILE64_SOURCE 1
#define _LFS64_LARGEFILE 1
#include <zlib.h>

#include "base/Handles.h"
#include "base/LinkGuard.h"
#include "base/Log.h"
#include "ProgressDialog.h"
#include "TarReader.h"
#include "base/WinText.h"

namespace {

class GzStream final : public tar::Stream {
public:
    explicit GzStream(gzFile file) : file_(file) {}
    int read(void* buffer, unsigned size) override { return gzread(file_, buffer, size); }
    bool skip(int64_t count) override { return gzseek64(file_, count, SEEK_CUR) != -1; }
    int64_t tell() override { return gztell64(file_); }
    bool atEnd() override { return gzeof(file_) != 0; }

private:
    gzFile file_;
};

class DirectoryTarget final : public tar::Target {
public:
    void createDirectory(const std::string& name) override { CreateDirectoryA(name.c_str(), nullptr); }
    bool createFile(const std::string& name) override {
        // The destination may exist from before (the extract-and-exit
        // directory is reused): a directory of the entry's path, or the file
        // itself, that is a link would take the runtime's bytes elsewhere.
        if (!links_.allows(name)) return false;
        file_.reset(CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        return static_cast<bool>(file_);
    }
    bool write(const uint8_t* data, size_t size) override {
        while (size > 0) {
            DWORD written = 0;
            if (!WriteFile(file_.get(), data, static_cast<DWORD>(size), &written, nullptr) || written == 0)
                return false;
            data += written;
            size -= written;
        }
        return true;
    }
    void closeFile() override { file_.reset(); }

private:
    UniqueFile file_;
    LinkGuard links_{""};  // from the current directory, the destination
};

class DialogProgress final : public tar::Progress {
public:
    explicit DialogProgress(HWND dialog) : dialog_(dialog) {}
    uint32_t ticks() override { return GetTickCount(); }
    void setPosition(int position) override { setProgressPosition(dialog_, position); }

private:
    HWND dialog_;
};

std::string currentDirectory() {
    return growingCall<char>([](char* buffer, DWORD size) { return GetCurrentDirectoryA(size, buffer); });
}

}  // namespace

bool untarGzFile(const std::string& archive, const std::string& destination, HWND progressWindow, int totalSize) {
    const std::string saved = currentDirectory();
    const gzFile file = gzopen(archive.c_str(), "rb");
    if (file == nullptr) {
        logError(L"Could not open gz-file");
        return false;
    }
    SetCurrentDirectoryA(destination.c_str());

    GzStream stream(file);
    DirectoryTarget target;
    DialogProgress bar(progressWindow);
    tar::Outcome outcome = tar::extract(stream, target, progressWindow != nullptr ? &bar : nullptr, totalSize);

    SetCurrentDirectoryA(saved.c_str());
    // zlib reports a compressed stream that ends too early not by a failing
    // read but by a short one, and keeps the error for gzerror and gzclose: an
    // archive cut short between two entries would otherwise pass as complete.
    int streamError = Z_OK;
    gzerror(file, &streamError);
    const int closeResult = gzclose(file);
    if (outcome.result == tar::Result::Succeeded && (streamError == Z_BUF_ERROR || closeResult == Z_BUF_ERROR)) {
        logError(L"the compressed archive is cut short");
        outcome.result = tar::Result::Failed;
    }
    if (outcome.result == tar::Result::CreateFailed) {
        // Closed and back in the directory before the end, so that the
        // launcher's removal of its temporary directory can take the archive.
        fatalText(L"Could not open file " + fromFileApiText(outcome.name) + L"\n");
    }
    const bool succeeded = outcome.result == tar::Result::Succeeded;
    if (succeeded)
        logMessage(L"untaring JRE was successful");
    else
        logError(L"untaring JRE was unsuccessful");
    return succeeded;
}
