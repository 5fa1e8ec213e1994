// printf-style formatting with the conventions the launcher's templates are
// written in (those of the platform C runtime's UTF-16 functions):
//   %s  UTF-16 string (const wchar_t*), %S 8-bit string (const char*; each byte
//       becomes the code unit of the same value), %c a UTF-16 unit, %C an 8-bit char,
//   %d %i %u %x %X 32-bit integers, %I64d %I64u %I64x 64-bit integers, %ld %lu (32-bit),
//   %p a pointer (upper-case hex, 16 digits), %f %g %e doubles, %% a percent sign;
//   flags "-", "0", "+", " ", "#", a width and a precision (also "*") are honoured.
// Null string arguments print "(null)". Portable: the output never depends on the
// C library the code is built with.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

// How an 8-bit string argument (%S) becomes UTF-16; the Windows layer passes the
// decoder of the file-API code page for texts from the user's machine.
using NarrowDecoder = std::wstring (*)(const std::string&);

std::wstring formatText(const wchar_t* tmpl, ...);
// With a null decoder each byte of a %S argument becomes one code unit.
std::wstring formatTextV(const wchar_t* tmpl, va_list args, NarrowDecoder narrow = nullptr);

// Byte-to-code-unit widening used wherever an 8-bit text becomes UTF-16 in the
// launcher's default C locale, and its inverse (code units above 0xFF become '?').
std::wstring widenBytes(const std::string& text);
std::string narrowBytes(const std::wstring& text);

// The elements of a list separated by `separator`; empty elements vanish.
std::vector<std::string> splitSkippingEmpty(const std::string& text, char separator);
