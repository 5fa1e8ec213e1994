/*
 * Holds the Windows-free text rules of single-instance mode: the semaphore prefix and mangled
 * path, the per-process mailslot name, the command-line tail a second start forwards, and that
 * tail's byte encoding. It also reads the results of the listener's zero-byte mailslot reads. The
 * sender's notificationMessage and the listener's isEmptyCommandLineMarker share one encoding, so
 * the marker compares byte for byte.
 */
#include "jvm/SingleInstanceText.h"

namespace {

// These are the Win32 values of ERROR_BROKEN_PIPE and ERROR_INSUFFICIENT_BUFFER.
constexpr uint32_t kErrorBrokenPipe = 109;
constexpr uint32_t kErrorInsufficientBuffer = 122;

}  // namespace

std::string semaphorePrefix(bool global) { return global ? "Global\\" : "Local\\"; }

std::string mangledPath(const std::string& normalisedPath) {
    std::string mangled = normalisedPath;
    // Kernel object names cannot contain a backslash after the namespace prefix. "C:\My App\x.exe"
    // becomes "C:_My_App_x.exe".
    for (char& c : mangled)
        if (c == '\\' || c == ' ') c = '_';
    return mangled;
}

std::string mailslotName(uint32_t processId) {
    return "\\\\.\\mailslot\\corvolane_notification_" + std::to_string(processId);
}

std::wstring commandLineTail(const std::wstring& commandLine) {
    size_t pos = 0;
    // For "\"C:\a b\x.exe\"  -f y", the search for a blank starts at the closing quote, and the
    // tail is "-f y".
    if (!commandLine.empty() && commandLine[0] == L'"') {
        pos = commandLine.find(L'"', 1);
        if (pos == std::wstring::npos) return {};
    }
    pos = commandLine.find(L' ', pos);
    if (pos == std::wstring::npos) return {};
    pos = commandLine.find_first_not_of(L' ', pos);
    if (pos == std::wstring::npos) return {};
    return commandLine.substr(pos);
}

std::string notificationMessage(const std::wstring& tail) {
    std::string bytes;
    auto put = [&bytes](uint32_t unit) {
        // Each code unit is written low byte first, as UTF-16LE. The ASCII marker widens to two
        // bytes per character.
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
    };
    if (tail.empty()) {
        for (const char* c = kEmptyCommandLineMarker; *c != '\0'; ++c) put(static_cast<unsigned char>(*c));
    } else {
        for (wchar_t c : tail) put(static_cast<uint32_t>(c));
    }
    return bytes;
}

bool isEmptyCommandLineMarker(const unsigned char* data, size_t size) {
    const std::string marker = notificationMessage(std::wstring());
    // Null data or any difference in length gives false before any bytes are compared.
    return size == marker.size() && data != nullptr && marker.compare(0, size, reinterpret_cast<const char*>(data), size) == 0;
}

MailslotWait classifyMailslotWait(bool succeeded, uint32_t error) {
    if (succeeded || error == kErrorInsufficientBuffer || error == kErrorBrokenPipe) return MailslotWait::Message;
    return MailslotWait::Failed;
}

bool zeroByteReadDidNotWait(bool succeeded, uint32_t error) { return !succeeded && error == kErrorBrokenPipe; }
