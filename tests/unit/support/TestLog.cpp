/*
 * Supplies the logging functions for native unit tests. Each call formats its template with
 * formatTextV and appends the line to one static vector that tests read and clear; logError
 * prefixes "ERROR: ".
 */
#include "TestLog.h"

#include <cstdarg>

#include "base/Format.h"
#include "base/Log.h"

std::vector<std::wstring>& capturedLog() {
    static std::vector<std::wstring> lines;
    return lines;
}

void clearCapturedLog() { capturedLog().clear(); }

void logMessage(const wchar_t* tmpl, ...) {
    va_list args;
    va_start(args, tmpl);
    capturedLog().push_back(formatTextV(tmpl, args));
    va_end(args);
}

void logError(const wchar_t* tmpl, ...) {
    va_list args;
    va_start(args, tmpl);
    capturedLog().push_back(L"ERROR: " + formatTextV(tmpl, args));
    va_end(args);
}
