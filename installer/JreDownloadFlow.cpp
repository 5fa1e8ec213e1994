/*
 * Runs one download attempt over an abstract Transfer. downloadOnce connects, opens a session and
 * a request, checks the status and waits for a Content-Length, reopening the request between
 * queries. receiveToFile then copies exactly that many bytes into the destination file.
 * OpenHandles records which of the session and request are open, so every return path closes the
 * request before the session, and each only once. This happens either by an explicit closeAll or
 * by the destructor. downloadWithRetries wraps any attempt function in the retry loop.
 */
#include "JreDownloadFlow.h"

#include <algorithm>
#include <vector>

#include "base/Log.h"

namespace download {

namespace {

// Closes what an attempt has open when it ends: the request, then the session.
class OpenHandles {
public:
    explicit OpenHandles(Transfer& transfer) : transfer_(transfer) {}
    OpenHandles(const OpenHandles&) = delete;
    OpenHandles& operator=(const OpenHandles&) = delete;
    ~OpenHandles() { closeAll(); }
    // Called only after the matching open succeeded, so a failed open is never closed.
    void sessionOpened() { session_ = true; }
    void requestOpened() { request_ = true; }
    // Clearing the flag keeps a later closeAll or the destructor from closing the same request
    // twice.
    void closeRequest() {
        if (request_) transfer_.closeRequest();
        request_ = false;
    }
    void closeAll() {
        closeRequest();
        if (session_) transfer_.closeSession();
        session_ = false;
    }

private:
    Transfer& transfer_;
    bool session_ = false;
    bool request_ = false;
};

bool answerAcceptable(Transfer& transfer) {
    const std::optional<uint32_t> status = transfer.status();
    if (statusAcceptable(status)) return true;
    // status holds a value here: statusAcceptable accepts a missing status, so only a present,
    // non-2xx one reaches this line.
    logError(L"the server answered with status %d", static_cast<int>(*status));
    return false;
}

// Reads the announced length into the file, updating the view's progress at
// most every kProgressIntervalMs. Closes the handles; a failed transfer
// deletes its partial file.
bool receiveToFile(Transfer& transfer, OpenHandles& handles, Clock& clock, View* view, uint32_t length,
                   const char* fileName) {
    logMessage(L"file size: %d, handle %p", static_cast<int>(length), transfer.requestHandle());
    // The file is created only once the length is known. If creation fails, there is no file to
    // delete, only handles to close.
    if (!transfer.createFile()) {
        logError(L"opening the destination file %S failed with error code %d", fileName,
                 static_cast<int>(transfer.lastError()));
        handles.closeAll();
        return false;
    }
    // Every failure after the file exists goes through fail. The error code is read first, because
    // closing and deleting the file and the handles could change the last error.
    auto fail = [&](const wchar_t* tmpl, bool withName) {
        const uint32_t error = transfer.lastError();
        transfer.closeFile();
        transfer.deleteFile();
        handles.closeAll();
        if (withName)
            logError(tmpl, fileName, static_cast<int>(error));
        else
            logError(tmpl, static_cast<int>(error));
        return false;
    };

    const uint32_t start = clock.ticks();
    bool shown = false;
    uint32_t lastShown = 0;
    uint32_t received = 0;
    std::vector<uint8_t> buffer(kReadChunk);
    // An announced length of 0 skips the loop and leaves an empty file, counted as a success.
    while (received < length) {
        const uint32_t wanted = std::min<uint32_t>(length - received, kReadChunk);
        uint32_t got = 0;
        // A read that ends before the announced length is a connection cut short.
        if (!transfer.read(buffer.data(), wanted, got) || got == 0)
            return fail(L"InternetReadFile failed with error code %d", false);
        // Clamped so that a read reporting more than was asked never pushes received past length
        // or writes more than the buffer holds.
        got = std::min(got, wanted);
        received += got;
        if (!transfer.writeFile(buffer.data(), got))
            return fail(L"writing the destination file %S failed with error code %d", true);
        if (view == nullptr) continue;
        const uint32_t now = clock.ticks();
        // The first chunk is always shown; later ones only after more than kProgressIntervalMs.
        // For example, chunks at 0, 300 and 600 ms update the view at 0 and 600.
        if (!progressDue(shown, now, lastShown)) continue;
        view->showProgress(downloadProgress(received, length, now - start));
        shown = true;
        lastShown = now;
    }
    transfer.closeFile();
    handles.closeAll();
    logMessage(L"download successful");
    return true;
}

}  // namespace

// A missing status is accepted and 200..299 passes; 302 or 404, for example, fails.
bool statusAcceptable(std::optional<uint32_t> status) { return !status || (*status >= 200 && *status < 300); }

bool downloadOnce(Transfer& transfer, Clock& clock, View* view, const char* fileName) {
    if (view != nullptr) view->showConnecting();
    const uint32_t connect = transfer.attemptConnect();
    // A nonzero result is only logged; the attempt still goes on to open the session.
    if (connect != 0) logError(L"InternetAttemptConnect returned %d", static_cast<int>(connect));

    // Declared before anything is opened, so any return below closes whatever was opened.
    OpenHandles handles(transfer);
    if (!transfer.openSession()) {
        logError(L"InternetOpen failed with error code %d", static_cast<int>(transfer.lastError()));
        return false;
    }
    handles.sessionOpened();
    if (!transfer.openRequest()) {
        logError(L"InternetOpenUrl failed with error code %d", static_cast<int>(transfer.lastError()));
        return false;
    }
    handles.requestOpened();
    if (!answerAcceptable(transfer)) return false;
    // Without a length nothing is read: ask again on a new request a few times.
    std::optional<uint32_t> length;
    // Each failed query counts a try, pauses, and replaces the request with a fresh one whose
    // status is checked again; the loop condition then queries the new request. After the 20th
    // failed query the attempt gives up, even though the request was just reopened and passed its
    // status check. So at most 20 length queries are made.
    for (int tries = 0; !(length = transfer.contentLength());) {
        ++tries;
        logError(L"HttpQueryInfo (try %d) failed with error code %d", tries, static_cast<int>(transfer.lastError()));
        clock.sleep(kLengthQueryPauseMs);
        handles.closeRequest();
        if (!transfer.openRequest()) {
            logError(L"InternetOpenUrl 2 failed with error code %d", static_cast<int>(transfer.lastError()));
            return false;
        }
        handles.requestOpened();
        if (!answerAcceptable(transfer)) return false;
        if (tries == kLengthQueries) {
            logError(L"Giving up");
            return false;
        }
    }
    // The loop exits only when contentLength returned a value, so length is set here.
    return receiveToFile(transfer, handles, clock, view, *length, fileName);
}

// The pause and the log line follow every failure, including the last. A run in which all three
// attempts fail therefore ends after three one-second pauses.
bool downloadWithRetries(Clock& clock, const std::function<bool()>& attempt) {
    for (int i = 0; i < kAttempts; ++i) {
        if (attempt()) return true;
        clock.sleep(kRetryPauseMs);
        logError(L"Retry JRE download");
    }
    return false;
}

}  // namespace download
