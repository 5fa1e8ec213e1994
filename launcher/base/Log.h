// The per-run launcher log and the one path out of the launcher on fatal errors.
// Templates follow the C runtime's UTF-16 printf conventions of the platform:
// %s a UTF-16 string, %S an 8-bit string, %d/%u 32-bit, %I64d 64-bit, %p a pointer.
#pragma once

#include <string>

// Appends one message line to the log.
void logMessage(const wchar_t* tmpl, ...);
// Appends "ERROR: " and one message line.
void logError(const wchar_t* tmpl, ...);

// Windows layer only (the portable code never ends the process itself).
extern bool logRequested;
extern bool keepLog;
extern bool guiErrors;
// Owner window (HWND) of error message boxes; the progress dialog sets it.
extern void* errorOwnerWindow;

// The log path, or empty when there is none; hands it to the user (keepLog).
std::wstring logPathForUser();
void showError(const std::wstring& text);
// Writes a line to standard error in the ANSI code page, "?" for what it lacks.
void writeStandardError(const std::wstring& text);
void showConfigMessage(int id, const wchar_t* argument);
void showConfigMessage(int id, const char* argument);
[[noreturn]] void exitLauncher(int code);
[[noreturn]] void fatalText(const std::wstring& text);
[[noreturn]] void fatalMessage(int id, const wchar_t* argument);
[[noreturn]] void fatalMessage(int id, const char* argument);
[[noreturn]] void fatalWideMessage(int id);
