/*
 * Connects the runtime download and the manual choice to Windows. downloadOrChooseJre either
 * downloads at once or shows the choice dialog, whose procedure ends with the Download or Locate
 * command. A download goes through downloadJre, which binds the wininet.dll functions into the
 * shared wininet table. It then retries downloadUrlToFile together with the SHA-256 check through
 * download::downloadWithRetries. WininetTransfer and DialogView implement the portable Transfer
 * and View over the bound functions, the file API and the progress dialog. The file-global
 * downloadAvailable is set from the download location before the dialog opens. It decides whether
 * the Download button is shown and whether pressing it is honoured.
 */
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <wininet.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/CommandLine.h"
#include "Clock.h"
#include "overlay/Config.h"
#include "overlay/ConfigIds.h"
#include "base/Format.h"
#include "base/Handles.h"
#include "InstallerWork.h"
#include "runtime/JavaProbe.h"
#include "jvm/JavaVMLauncher.h"
#include "JreDownload.h"
#include "JreDownloadFlow.h"
#include "JreDownloadText.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "base/Sha256.h"
#include "base/SystemLibrary.h"
#include "ProgressDialog.h"
#include "base/WinText.h"

namespace {

// A relative name, so the archive lands in the current directory; downloadOrChooseJre tries to
// switch that to the launcher temporary directory first.
constexpr const char* kArchiveName = "jre.tar.gz";
// Logged when a downloaded archive is not the one the installer expects.
constexpr const wchar_t* kCorruptedText =
    L"The bundled JRE is corrupted. If you downloaded the setup file please download it again.";
constexpr const wchar_t* kUserAgent = L"corvolane download agent";
// Passive FTP transfers, nothing written to the cache.
constexpr DWORD kUrlFlags = INTERNET_FLAG_PASSIVE | INTERNET_FLAG_NO_CACHE_WRITE;
// Size of the open dialog's file-name buffer, and the limit passed when reading configuration
// strings.
constexpr size_t kFileNameCapacity = 6000;
// The text the messages' "%S" receives: the runtime's bitness.
constexpr const char* kBits = "64";

// Set once by bindWininet, before any download, and only read afterwards.
struct Wininet {
    // Null until bindWininet looks them up; downloadJre calls fatalWideMessage when binding fails,
    // before any attempt uses them.
    decltype(&::InternetOpenUrlW) openUrl = nullptr;
    decltype(&::InternetOpenW) open = nullptr;
    decltype(&::HttpQueryInfoW) queryInfo = nullptr;
    decltype(&::InternetAttemptConnect) attemptConnect = nullptr;
    decltype(&::InternetCloseHandle) closeHandle = nullptr;
    decltype(&::InternetReadFile) readFile = nullptr;
} wininet;

// A download is offered in the choice dialog (configuration 150 is not empty).
bool downloadAvailable = false;

// Owner of an internet handle, closed through the bound InternetCloseHandle.
class InternetHandle {
public:
    InternetHandle() = default;
    explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    ~InternetHandle() { reset(); }
    HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    // The last error is saved around InternetCloseHandle, so closing a handle during cleanup does
    // not overwrite the code a caller reads afterwards.
    void reset(HINTERNET handle = nullptr) {
        if (handle_ != nullptr) {
            const DWORD error = GetLastError();
            wininet.closeHandle(handle_);
            SetLastError(error);
        }
        handle_ = handle;
    }

private:
    HINTERNET handle_ = nullptr;
};

// The SHA-256 of a file, read through a handle that lets nobody write to it
// meanwhile; empty when it cannot be read.
std::optional<sha256::Digest> fileDigest(const char* fileName) {
    // Sharing only for reading keeps other writers out while the digest is computed; a file that
    // cannot be opened gives an empty result.
    const UniqueFile file(CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return {};
    sha256::Hasher hasher;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return {};
        // A successful read of 0 bytes marks the end of the file.
        if (got == 0) break;
        hasher.update(buffer.data(), got);
    }
    return hasher.finish();
}

// With a digest in the configuration, the downloaded archive must have it;
// anything else is a damaged download: it is deleted before anything of it
// is unpacked. A digest that is not 64 hexadecimal digits matches nothing.
bool downloadMatchesDigest(const char* fileName) {
    const std::string expected = configString(ConfigId::jreDownloadSha256, kFileNameCapacity);
    // Without a configured digest, any downloaded archive is accepted.
    if (expected.empty()) return true;
    const std::optional<sha256::Digest> wanted = sha256::fromHex(expected);
    const std::optional<sha256::Digest> actual = fileDigest(fileName);
    // Each failing case logs its own reason; all of them then log the corrupted-file text and
    // delete the archive, so it is never unpacked.
    if (!wanted) {
        logError(L"the configured SHA-256 of the runtime archive is not 64 hexadecimal digits: %S", expected.c_str());
    } else if (!actual) {
        logError(L"reading %S for its SHA-256 failed with error code %d", fileName, static_cast<int>(GetLastError()));
    } else if (*actual == *wanted) {
        logMessage(L"SHA-256 of the runtime archive verified");
        return true;
    } else {
        logError(L"SHA-256 of the runtime archive is %S, expected %S", sha256::toHex(*actual).c_str(),
                 sha256::toHex(*wanted).c_str());
    }
    logError(L"%s", kCorruptedText);
    DeleteFileA(fileName);
    return false;
}

void setControlText(HWND dialog, int id, int messageId) {
    SetDlgItemTextW(dialog, id, configWide(messageId).c_str());
}

void showControl(HWND dialog, int id, bool show) { ShowWindow(GetDlgItem(dialog, id), show ? SW_SHOW : SW_HIDE); }

// A message template of the configuration whose "%S" receives "64".
std::wstring messageWithBits(int id) {
    // Guarded for one 8-bit string, so only a single %S, %hs or %hS receives kBits; any other
    // conversion prints literally.
    return formatText(download::guardedTemplate(configWide(id), "S").c_str(), kBits);
}

// One attempt's session, request and file through the bound internet
// functions and the file API; the handles close through their owners.
class WininetTransfer final : public download::Transfer {
public:
    // location_ is held by reference, so the location passed in must outlive the transfer, as it
    // does in downloadUrlToFile.
    WininetTransfer(const std::wstring& location, const char* fileName) : location_(location), fileName_(fileName) {}
    uint32_t attemptConnect() override { return wininet.attemptConnect(0); }
    bool openSession() override {
        internet_.reset(wininet.open(kUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
        return static_cast<bool>(internet_);
    }
    void closeSession() override { internet_.reset(); }
    bool openRequest() override {
        // reset closes any request still held before storing the new one.
        request_.reset(wininet.openUrl(internet_.get(), location_.c_str(), nullptr, 0, kUrlFlags, 0));
        return static_cast<bool>(request_);
    }
    void closeRequest() override { request_.reset(); }
    const void* requestHandle() override { return request_.get(); }
    std::optional<uint32_t> status() override { return queryNumber(HTTP_QUERY_STATUS_CODE); }
    std::optional<uint32_t> contentLength() override { return queryNumber(HTTP_QUERY_CONTENT_LENGTH); }
    bool read(uint8_t* buffer, uint32_t wanted, uint32_t& got) override {
        DWORD count = 0;
        const bool ok = wininet.readFile(request_.get(), buffer, wanted, &count);
        got = count;
        return ok;
    }
    bool createFile() override {
        file_.reset(CreateFileA(fileName_, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        return static_cast<bool>(file_);
    }
    bool writeFile(const uint8_t* data, uint32_t size) override {
        DWORD written = 0;
        // A short write counts as a failure, as Transfer's writeFile requires.
        return WriteFile(file_.get(), data, size, &written, nullptr) && written >= size;
    }
    void closeFile() override { file_.reset(); }
    void deleteFile() override { DeleteFileA(fileName_); }
    uint32_t lastError() override { return GetLastError(); }

private:
    std::optional<uint32_t> queryNumber(DWORD query) {
        DWORD value = 0;
        DWORD size = sizeof value;
        // HTTP_QUERY_FLAG_NUMBER makes the answer a DWORD. A missing header, or an answer that is
        // not HTTP, makes the query fail and returns none. For the status, statusAcceptable treats
        // that as acceptable.
        if (!wininet.queryInfo(request_.get(), query | HTTP_QUERY_FLAG_NUMBER, &value, &size, nullptr)) return {};
        return value;
    }

    const std::wstring& location_;
    const char* fileName_;
    // Declared so that the request closes before the session.
    InternetHandle internet_;
    InternetHandle request_;
    UniqueFile file_;
};

// The progress dialog's status line and bar during a download.
class DialogView final : public download::View {
public:
    explicit DialogView(HWND dialog) : dialog_(dialog) {}
    void showConnecting() override { setControlText(dialog_, kProgressStatusId, ConfigId::installerConnecting); }
    void showProgress(const download::Progress& progress) override {
        SetDlgItemTextW(dialog_, kProgressStatusId,
                        download::progressLine(configWide(ConfigId::installerDownloadProgress), progress).c_str());
        setProgressPosition(dialog_, progress.barPosition);
    }

private:
    HWND dialog_;
};

void initChoiceDialog(HWND dialog) {
    centerWindow(dialog);
    SetWindowTextW(dialog, configWide(ConfigId::installerTitle).c_str());
    setControlText(dialog, IDCANCEL, ConfigId::installerCancelButton);
    setControlText(dialog, kChoiceLocateId, ConfigId::installerLocateButton);
    setControlText(dialog, kChoiceDownloadId, ConfigId::installerDownloadButton);
    // Without a location, the Download button is hidden and the message without a download offer
    // is chosen.
    if (!downloadAvailable) showControl(dialog, kChoiceDownloadId, false);
    const std::wstring message = messageWithBits(downloadAvailable ? ConfigId::installerChoiceWithDownload : ConfigId::installerChoiceWithoutDownload);
    // The version bounds are narrow configuration strings widened for the text; empty bounds add
    // nothing.
    const std::wstring text = download::choiceDialogText(
        message, configWideFromNarrow(ConfigId::minJavaVersion, kFileNameCapacity),
        configWideFromNarrow(ConfigId::maxJavaVersion, kFileNameCapacity), configWide(ConfigId::installerMinVersionLabel),
        configWide(ConfigId::installerMaxVersionLabel));
    SetDlgItemTextW(dialog, kChoiceTextId, text.c_str());
}

}  // namespace

bool bindWininet() {
    const HMODULE library = loadSystemLibrary(L"wininet.dll");
    if (library == nullptr) {
        logError(L"Could not load wininet.dll");
        return false;
    }
    // Each pointer is looked up by name. If any one is missing the whole bind fails, though the
    // pointers already found stay set.
    wininet.openUrl = CVL_PROC_ADDRESS(library, InternetOpenUrlW);
    wininet.open = CVL_PROC_ADDRESS(library, InternetOpenW);
    wininet.queryInfo = CVL_PROC_ADDRESS(library, HttpQueryInfoW);
    wininet.attemptConnect = CVL_PROC_ADDRESS(library, InternetAttemptConnect);
    wininet.closeHandle = CVL_PROC_ADDRESS(library, InternetCloseHandle);
    wininet.readFile = CVL_PROC_ADDRESS(library, InternetReadFile);
    if (wininet.openUrl == nullptr || wininet.open == nullptr || wininet.queryInfo == nullptr ||
        wininet.attemptConnect == nullptr || wininet.closeHandle == nullptr || wininet.readFile == nullptr) {
        logError(L"Could not load wininet functions");
        return false;
    }
    return true;
}

bool downloadUrlToFile(HWND dialog, const std::wstring& location, const char* fileName) {
    WininetTransfer transfer(location, fileName);
    DialogView view(dialog);
    // With a null dialog, the attempt runs without a view and shows nothing.
    return download::downloadOnce(transfer, systemClock(), dialog != nullptr ? &view : nullptr, fileName);
}

void downloadJre(HWND dialog, const std::wstring& location) {
    if (dialog != nullptr) {
        setControlText(dialog, kProgressTextId, ConfigId::installerDownloadText);
        setControlText(dialog, IDCANCEL, ConfigId::installerCancelButton);
        showControl(dialog, kProgressStatusId, true);
    }
    // Binding happens on each downloadJre call, before the first attempt.
    if (!bindWininet()) fatalWideMessage(ConfigId::installerNoInternet);
    const bool done = download::downloadWithRetries(systemClock(), [&] {
        // The digest check runs within the same attempt as the transfer. A mismatching archive is
        // deleted and counts as a failed attempt, which is retried.
        return downloadUrlToFile(dialog, location, kArchiveName) && downloadMatchesDigest(kArchiveName);
    });
    if (!done) fatalWideMessage(ConfigId::installerDownloadFailed);
    // Reached only after an attempt succeeded.
    if (dialog != nullptr) showControl(dialog, kProgressStatusId, false);
}

bool chooseJavaExe(HWND owner) {
    // Converted to the ANSI code page because the ANSI open dialog is used.
    const std::string title = toCodePageText(CP_ACP, configWide(ConfigId::installerJavaFileTitle), nullptr, nullptr);
    std::string file(kFileNameCapacity, '\0');
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    // The filter is a display name and a pattern, each null-terminated, ending with an extra null;
    // only files named java.exe are listed.
    dialog.lpstrFilter = "Java EXE\0java.exe\0";
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrTitle = title.c_str();
    dialog.Flags = OFN_FILEMUSTEXIST;
    // comdlg32 is loaded here, at the first manual choice, rather than with the
    // process: few runs ever show this dialog.
    static const HMODULE comdlg32 = loadSystemLibrary(L"comdlg32.dll");
    // The static above loads comdlg32 at most once per process. If that load failed, every later
    // choice fails here too.
    const auto getOpenFileName = comdlg32 != nullptr ? CVL_PROC_ADDRESS(comdlg32, GetOpenFileNameA) : nullptr;
    if (getOpenFileName == nullptr) {
        logError(L"Could not load comdlg32.dll");
        return false;
    }
    // False when the user cancels or the dialog fails.
    if (!getOpenFileName(&dialog)) return false;
    // The dialog wrote a null-terminated path into the buffer; trimming at that null gives the
    // string its real length.
    file.resize(std::strlen(file.c_str()));
    // LoadDLL shows message 1016 itself when the runtime is not usable.
    if (!LoadDLL(true, file.c_str(), true)) return false;
    // Recorded only after LoadDLL accepted the runtime.
    recordLocatedJvm(file);
    return true;
}

INT_PTR CALLBACK jreChoiceDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        initChoiceDialog(dialog);
        return TRUE;
    case WM_COMMAND: {
        const int command = LOWORD(wParam);
        if (command == kChoiceLocateId) {
            // A failed or abandoned choice leaves the dialog open for another try.
            if (chooseJavaExe(dialog)) EndDialog(dialog, kChoiceLocateId);
            return TRUE;
        }
        if (command == IDCANCEL) {
            // Cancel ends the launcher with exit code 1 rather than returning a result to
            // downloadOrChooseJre.
            markInstallStarted(false, true, true);
            exitLauncher(1);
        }
        // Without a location the Download button is hidden, but Enter would
        // still press it as the default button: a download from nowhere.
        if (command == kChoiceDownloadId && !downloadAvailable) return TRUE;
        // Any other command, Download included, ends the dialog with its id as the result, which
        // downloadOrChooseJre compares with kChoiceDownloadId.
        EndDialog(dialog, command);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

void downloadOrChooseJre(HWND dialog) {
    const std::wstring location = configWideFromNarrow(ConfigId::jreDownloadUrl, kFileNameCapacity);
    downloadAvailable = !location.empty();
    logMessage(L"Download location: %s", location.c_str());
    // A nonzero downloadJreAtOnce skips the choice dialog and downloads directly.
    bool download = configInt(ConfigId::downloadJreAtOnce) != 0;
    if (!download)
        download = DialogBoxParamW(static_cast<HINSTANCE>(launcherInstance), MAKEINTRESOURCEW(kChoiceDialogId), dialog,
                                   jreChoiceDialog, 0) == kChoiceDownloadId;
    if (download) {
        // A failure to switch is only logged, and the archive is then saved in whatever directory
        // is current.
        if (!SetCurrentDirectoryA(launcherTempDir.c_str()))
            logError(L"Could not change working dir to %S (%d)", launcherTempDir.c_str(),
                     static_cast<int>(GetLastError()));
        logMessage(L"Downloading JRE");
        downloadJre(dialog, location);
        logMessage(L"Done");
        // Set only after downloadJre returned, which happens only after a successful attempt.
        jreIncluded = true;
    }
    // Ends the dialog only when noProgressDialog is set, meaning it was opened just for this step;
    // otherwise the caller's dialog stays open.
    if (dialog != nullptr && configInt(ConfigId::noProgressDialog) != 0) EndDialog(dialog, 0);
}
