// The log of the fuzz targets: every message is formatted (so the formatter is
// exercised too) and dropped.
#include <cstdarg>

#include "base/Format.h"
#include "base/Log.h"

void logMessage(const wchar_t* tmpl, ...) {
    va_list args;
    va_start(args, tmpl);
    (void)formatTextV(tmpl, args);
    va_end(args);
}

void logError(const wchar_t* tmpl, ...) {
    va_list args;
    va_start(args, tmpl);
    (void)formatTextV(tmpl, args);
    va_end(args);
}
