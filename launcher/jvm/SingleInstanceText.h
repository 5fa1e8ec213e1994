// The text rules of the single-instance step and the start-up notification:
// names of the semaphore and the mailslot, the command-line tail a second
// instance forwards, and the message that travels through the mailslot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// "Global\" or "Local\": the namespace of the semaphore.
std::string semaphorePrefix(bool global);
// The normalised launcher path with every backslash and every blank made "_".
std::string mangledPath(const std::string& normalisedPath);
// "\\.\mailslot\corvolane_notification_" and the listening process's id.
std::string mailslotName(uint32_t processId);

// The command line without the program name: a leading double quote runs to
// the next one, then the name runs to the first blank; the blanks after it are
// skipped. Empty when the quote is not closed or no blank follows the name.
std::wstring commandLineTail(const std::wstring& commandLine);

// Sent in place of an empty tail, so that every message has a length.
inline constexpr char kEmptyCommandLineMarker[] = "__cvl_empty_command_line";
// The largest message the mailslot accepts, in bytes.
inline constexpr uint32_t kMaxNotificationBytes = 65536;

// The bytes a second instance sends: the tail (or the marker for an empty one)
// as UTF-16LE code units, without terminator and without length.
std::string notificationMessage(const std::wstring& tail);
// True when the message is exactly the marker (same length, same code units).
bool isEmptyCommandLineMarker(const unsigned char* data, size_t size);

// What a zero-byte read on the mailslot tells the listener.
enum class MailslotWait {
    Message,  // it returned: a message waits, or the slot is asked again
    Failed,   // the mailslot cannot be read: the listener stops
};
// On Windows a zero-byte read waits for a message and then fails with 122
// (buffer too small). Wine fails it at once with 109 (broken pipe), whether a
// message waits or not. A read that succeeds took a message of no bytes. Every
// other error ends the listening.
MailslotWait classifyMailslotWait(bool succeeded, uint32_t error);
// True when the zero-byte read may have returned without waiting (Wine's 109):
// an empty slot then means "wait in a read of the largest message", not
// "returned without a message".
bool zeroByteReadDidNotWait(bool succeeded, uint32_t error);
