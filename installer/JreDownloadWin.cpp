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
#include "overlay/Config.h"
#include "overlay/ConfigIds.h"
#include "base/Format.h"
#include "base/Handles.h"
#include "InstallerWork.h"
#include "runtime/JavaProbe.h"
#include "jvm/JavaVMLauncher.h"
#include "JreDownload.h"
#include "JreDownloadText.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "base/Sha256.h"
#include "base/SystemLibrary.h"
#include "ProgressDialog.h"
#include "base/WinText.h"

namespace {

constexpr const char* kArchiveName = "jre.tar.gz";
// Logged when a downloaded archive is not the one the installer expects.
constexpr const wchar_t* kCorruptedText =
    L"The bundled JRE is corrupted. If you downloaded the setup file please download it again.";
constexpr const wchar_t* kUserAgent = L"corvolane download agent";
// Passive FTP transfers, nothing written to the cache.
constexpr DWORD kUrlFlags = INTERNET_FLAG_PASSIVE | INTERNET_FLAG_NO_CACHE_WRITE;
constexpr int kAttempts = 3;
constexpr DWORD kRetryPauseMs = 1000;
constexpr int kLengthQueries = 20;
constexpr DWORD kLengthQueryPauseMs = 300;
constexpr size_t kFileNameCapacity = 6000;
// The text the messages' "%S" receives: the runtime's bitness.
constexpr const char* kBits = "64";

// Set once by bindWininet, before any download, and only read afterwards.
struct Wininet {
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

HINTERNET openLocation(const InternetHandle& internet, const std::wstring& location) {
    return wininet.openUrl(internet.get(), location.c_str(), nullptr, 0, kUrlFlags, 0);
}

// An HTTP answer other than 2xx (an error page, a redirect that was not
// followed) is not the archive: the attempt fails. Answers without a status
// (FTP) pass.
bool statusAcceptable(const InternetHandle& request) {
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!wininet.queryInfo(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
        return true;
    if (status >= 200 && status < 300) return true;
    logError(L"the server answered with status %d", static_cast<int>(status));
    return false;
}

// The SHA-256 of a file, read through a handle that lets nobody write to it
// meanwhile; empty when it cannot be read.
std::optional<sha256::Digest> fileDigest(const char* fileName) {
    const UniqueFile file(CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return {};
    sha256::Hasher hasher;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return {};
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
    if (expected.empty()) return true;
    const std::optional<sha256::Digest> wanted = sha256::fromHex(expected);
    const std::optional<sha256::Digest> actual = fileDigest(fileName);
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
    return formatText(download::guardedTemplate(configWide(id), "S").c_str(), kBits);
}

// Reads the announced length into fileName, updating the dialog's progress
// line and bar. Closes both handles; a failed transfer leaves no file behind.
bool receiveToFile(HWND dialog, InternetHandle& internet, InternetHandle& request, DWORD length,
                   const char* fileName) {
    logMessage(L"file size: %d, handle %p", static_cast<int>(length), request.get());
    UniqueFile file(CreateFileA(fileName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        logError(L"opening the destination file %S failed with error code %d", fileName, static_cast<int>(error));
        request.reset();
        internet.reset();
        return false;
    }
    auto fail = [&](const wchar_t* tmpl, bool withName) {
        const DWORD error = GetLastError();
        file.reset();
        DeleteFileA(fileName);
        request.reset();
        internet.reset();
        if (withName)
            logError(tmpl, fileName, static_cast<int>(error));
        else
            logError(tmpl, static_cast<int>(error));
        return false;
    };

    const DWORD start = GetTickCount();
    bool shown = false;
    DWORD lastShown = 0;
    DWORD received = 0;
    std::vector<char> buffer(download::kReadChunk);
    while (received < length) {
        const DWORD wanted = std::min<DWORD>(length - received, download::kReadChunk);
        DWORD got = 0;
        // A read that ends before the announced length is a connection cut short.
        if (!wininet.readFile(request.get(), buffer.data(), wanted, &got) || got == 0)
            return fail(L"InternetReadFile failed with error code %d", false);
        got = std::min(got, wanted);
        received += got;
        DWORD written = 0;
        if (!WriteFile(file.get(), buffer.data(), got, &written, nullptr) || written < got)
            return fail(L"writing the destination file %S failed with error code %d", true);
        if (dialog == nullptr) continue;
        const DWORD now = GetTickCount();
        if (!download::progressDue(shown, now, lastShown)) continue;
        const download::Progress progress = download::downloadProgress(received, length, now - start);
        SetDlgItemTextW(dialog, kProgressStatusId,
                        download::progressLine(configWide(ConfigId::installerDownloadProgress), progress).c_str());
        shown = true;
        lastShown = now;
        setProgressPosition(dialog, progress.barPosition);
    }
    file.reset();
    request.reset();
    internet.reset();
    logMessage(L"download successful");
    return true;
}

void initChoiceDialog(HWND dialog) {
    centerWindow(dialog);
    SetWindowTextW(dialog, configWide(ConfigId::installerTitle).c_str());
    setControlText(dialog, IDCANCEL, ConfigId::installerCancelButton);
    setControlText(dialog, kChoiceLocateId, ConfigId::installerLocateButton);
    setControlText(dialog, kChoiceDownloadId, ConfigId::installerDownloadButton);
    if (!downloadAvailable) showControl(dialog, kChoiceDownloadId, false);
    const std::wstring message = messageWithBits(downloadAvailable ? ConfigId::installerChoiceWithDownload : ConfigId::installerChoiceWithoutDownload);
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
    if (dialog != nullptr) setControlText(dialog, kProgressStatusId, ConfigId::installerConnecting);
    const DWORD connect = wininet.attemptConnect(0);
    if (connect != ERROR_SUCCESS) logError(L"InternetAttemptConnect returned %d", static_cast<int>(connect));

    InternetHandle internet(wininet.open(kUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!internet) {
        logError(L"InternetOpen failed with error code %d", static_cast<int>(GetLastError()));
        return false;
    }
    InternetHandle request(openLocation(internet, location));
    if (!request) {
        logError(L"InternetOpenUrl failed with error code %d", static_cast<int>(GetLastError()));
        return false;
    }
    if (!statusAcceptable(request)) return false;
    // Without a length nothing is read: ask again on a new request a few times.
    DWORD length = 0;
    for (int tries = 0;;) {
        DWORD size = sizeof length;
        if (wininet.queryInfo(request.get(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size,
                              nullptr))
            break;
        ++tries;
        logError(L"HttpQueryInfo (try %d) failed with error code %d", tries, static_cast<int>(GetLastError()));
        Sleep(kLengthQueryPauseMs);
        request.reset();
        request.reset(openLocation(internet, location));
        if (!request) {
            logError(L"InternetOpenUrl 2 failed with error code %d", static_cast<int>(GetLastError()));
            return false;
        }
        if (!statusAcceptable(request)) return false;
        if (tries == kLengthQueries) {
            logError(L"Giving up");
            return false;
        }
    }
    return receiveToFile(dialog, internet, request, length, fileName);
}

void downloadJre(HWND dialog, const std::wstring& location) {
    if (dialog != nullptr) {
        setControlText(dialog, kProgressTextId, ConfigId::installerDownloadText);
        setControlText(dialog, IDCANCEL, ConfigId::installerCancelButton);
        showControl(dialog, kProgressStatusId, true);
    }
    if (!bindWininet()) fatalWideMessage(ConfigId::installerNoInternet);
    bool done = false;
    for (int attempt = 0; attempt < kAttempts && !done; ++attempt) {
        done = downloadUrlToFile(dialog, location, kArchiveName) && downloadMatchesDigest(kArchiveName);
        if (!done) {
            Sleep(kRetryPauseMs);
            logError(L"Retry JRE download");
        }
    }
    if (!done) fatalWideMessage(ConfigId::installerDownloadFailed);
    if (dialog != nullptr) showControl(dialog, kProgressStatusId, false);
}

bool chooseJavaExe(HWND owner) {
    const std::string title = toCodePageText(CP_ACP, configWide(ConfigId::installerJavaFileTitle), nullptr, nullptr);
    std::string file(kFileNameCapacity, '\0');
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = "Java EXE\0java.exe\0";
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrTitle = title.c_str();
    dialog.Flags = OFN_FILEMUSTEXIST;
    if (!GetOpenFileNameA(&dialog)) return false;
    file.resize(std::strlen(file.c_str()));
    // LoadDLL shows message 1016 itself when the runtime is not usable.
    if (!LoadDLL(true, file.c_str(), true)) return false;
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
            if (chooseJavaExe(dialog)) EndDialog(dialog, kChoiceLocateId);
            return TRUE;
        }
        if (command == IDCANCEL) {
            markInstallStarted(false, true, true);
            exitLauncher(1);
        }
        // Without a location the Download button is hidden, but Enter would
        // still press it as the default button: a download from nowhere.
        if (command == kChoiceDownloadId && !downloadAvailable) return TRUE;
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
    bool download = configInt(ConfigId::downloadJreAtOnce) != 0;
    if (!download)
        download = DialogBoxParamW(static_cast<HINSTANCE>(launcherInstance), MAKEINTRESOURCEW(kChoiceDialogId), dialog,
                                   jreChoiceDialog, 0) == kChoiceDownloadId;
    if (download) {
        if (!SetCurrentDirectoryA(launcherTempDir.c_str()))
            logError(L"Could not change working dir to %S (%d)", launcherTempDir.c_str(),
                     static_cast<int>(GetLastError()));
        logMessage(L"Downloading JRE");
        downloadJre(dialog, location);
        logMessage(L"Done");
        jreIncluded = true;
    }
    if (dialog != nullptr && configInt(ConfigId::noProgressDialog) != 0) EndDialog(dialog, 0);
}
