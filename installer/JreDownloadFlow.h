// The runtime download's sequence without Windows: the attempts and the pause
// between them, the connection, the questions for the answer's status and
// length (with their pauses and reopenings), and the transfer into the file
// with its progress. The Windows layer supplies the internet functions, the
// file, the dialog and the clock; tests supply scripted ones.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "Clock.h"
#include "JreDownloadText.h"

namespace download {

// Up to three attempts, a second's pause after each failed one.
constexpr int kAttempts = 3;
constexpr uint32_t kRetryPauseMs = 1000;
// An answer without a length is asked again on a new request, 300 ms later,
// up to 20 times.
constexpr int kLengthQueries = 20;
constexpr uint32_t kLengthQueryPauseMs = 300;

// What one attempt works with: one internet session, at most one request of
// the location in it, and the destination file. Error codes are those of the
// last failed call (the system's last error).
class Transfer {
public:
    virtual ~Transfer() = default;
    // Asks the system to connect: 0 or an error code.
    virtual uint32_t attemptConnect() = 0;
    virtual bool openSession() = 0;
    virtual void closeSession() = 0;
    // Opens the location in the session (a new request).
    virtual bool openRequest() = 0;
    virtual void closeRequest() = 0;
    // The request's handle, for the log only.
    virtual const void* requestHandle() = 0;
    // The answer's numeric status; none when it has none (not HTTP).
    virtual std::optional<uint32_t> status() = 0;
    // The numeric Content-Length; none when the query fails.
    virtual std::optional<uint32_t> contentLength() = 0;
    // Reads up to wanted bytes of the answer; false when the read fails.
    virtual bool read(uint8_t* buffer, uint32_t wanted, uint32_t& got) = 0;
    // The destination file: created (truncated), written, closed, deleted.
    virtual bool createFile() = 0;
    // False when not all of data was written.
    virtual bool writeFile(const uint8_t* data, uint32_t size) = 0;
    virtual void closeFile() = 0;
    virtual void deleteFile() = 0;
    virtual uint32_t lastError() = 0;
};

// The progress dialog during a download.
class View {
public:
    virtual ~View() = default;
    // The status line says the download is connecting.
    virtual void showConnecting() = 0;
    // The progress line, then the bar.
    virtual void showProgress(const Progress& progress) = 0;
};

// Whether an answer is the archive rather than an error page or a redirect
// that was not followed: a 2xx status, or none at all (FTP).
bool statusAcceptable(std::optional<uint32_t> status);

// One attempt: connects, opens the location, waits for a length and saves the
// answer's announced length into the file (fileName for the log). view may be
// null (no dialog). False, with the reason logged and no file left behind,
// when anything fails; every handle is closed either way.
bool downloadOnce(Transfer& transfer, Clock& clock, View* view, const char* fileName);

// Runs attempt up to three times until it succeeds, pausing a second and
// logging "Retry JRE download" after each failure; false when all failed.
bool downloadWithRetries(Clock& clock, const std::function<bool()>& attempt);

}  // namespace download
