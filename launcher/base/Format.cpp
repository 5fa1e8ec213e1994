/*
 * Implements a printf-style formatter that produces wide strings, plus byte-wise conversions
 * between 8-bit and UTF-16 text and a separator splitter. formatTextV walks the template once. It
 * parses each directive's flags, width, precision and size prefix into a Directive, reads the
 * argument of the matching type, and formats it. integer builds the sign, the 0x prefix and the
 * digits; pad then applies the width. Floating-point conversions are handed to snprintf through a
 * rebuilt narrow format, and unknown conversions are copied through as written.
 */
#include "base/Format.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// A width or precision of -1 means the directive gave none.
struct Directive {
    bool left = false, zero = false, plus = false, space = false, alt = false;
    int width = -1;
    int precision = -1;
};

void pad(std::wstring& out, const std::wstring& body, const Directive& s, bool numeric) {
    const int len = static_cast<int>(body.size());
    // A body wider than the width is emitted whole, never cut.
    if (s.width <= len) {
        out += body;
        return;
    }
    const size_t fill = static_cast<size_t>(s.width - len);
    // Left-justification wins over the zero flag. Zeros go in only for numeric bodies, after the
    // sign or 0x: width 6 and "-42" give "-00042".
    if (s.left) {
        out += body;
        out.append(fill, L' ');
    } else if (s.zero && numeric) {
        // zeros go between the sign (or 0x) and the digits
        size_t signLen = 0;
        if (!body.empty() && (body[0] == L'-' || body[0] == L'+' || body[0] == L' ')) signLen = 1;
        if (body.size() >= signLen + 2 && body[signLen] == L'0' &&
            (body[signLen + 1] == L'x' || body[signLen + 1] == L'X'))
            signLen += 2;
        out.append(body, 0, signLen);
        out.append(fill, L'0');
        out.append(body, signLen, std::wstring::npos);
    } else {
        out.append(fill, L' ');
        out += body;
    }
}

std::wstring digits(uint64_t v, unsigned base, bool upper) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::wstring d;
    do {
        // Digits are prepended, most significant last; the do-while makes 0 yield "0". Example:
        // 255 in base 16 gives "ff".
        d.insert(d.begin(), static_cast<wchar_t>(set[v % base]));
        v /= base;
    } while (v != 0);
    return d;
}

std::wstring integer(uint64_t magnitude, bool negative, unsigned base, bool upper, const Directive& s,
                     bool isSigned) {
    // As in printf, precision 0 with value 0 prints no digits.
    std::wstring d = (s.precision == 0 && magnitude == 0) ? std::wstring() : digits(magnitude, base, upper);
    // Precision is a minimum digit count: "%.5d" of 42 gives "00042".
    if (s.precision > static_cast<int>(d.size())) d.insert(0, static_cast<size_t>(s.precision) - d.size(), L'0');
    std::wstring prefix;
    // Only signed conversions get a sign; minus beats plus, plus beats space. 0x is added only for
    // a nonzero value.
    if (isSigned) {
        if (negative) prefix = L"-";
        else if (s.plus) prefix = L"+";
        else if (s.space) prefix = L" ";
    }
    if (s.alt && base == 16 && magnitude != 0) prefix += upper ? L"0X" : L"0x";
    // # with octal guarantees one leading 0, also when the digits are empty.
    if (s.alt && base == 8 && (d.empty() || d[0] != L'0')) d.insert(0, 1, L'0');
    return prefix + d;
}

}  // namespace

std::wstring widenBytes(const std::string& text) {
    std::wstring out(text.size(), L'\0');
    // Through unsigned char, so bytes from 0x80 up become code units 0x80 to 0xFF instead of being
    // sign-extended.
    for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
    return out;
}

std::string narrowBytes(const std::wstring& text) {
    std::string out(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<uint32_t>(text[i]);
        // Code units above 0xFF become '?', so this undoes widenBytes exactly only for text within
        // that range.
        out[i] = c <= 0xFF ? static_cast<char>(c) : '?';
    }
    return out;
}

std::vector<std::string> splitSkippingEmpty(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Using <= lets the piece after the last separator be seen. Empty pieces are dropped: "a;;b;"
    // gives "a" and "b".
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::wstring formatText(const wchar_t* tmpl, ...) {
    va_list args;
    va_start(args, tmpl);
    std::wstring out = formatTextV(tmpl, args);
    va_end(args);
    return out;
}

std::wstring formatTextV(const wchar_t* tmpl, va_list argsIn, NarrowDecoder decodeNarrow) {
    std::wstring out;
    if (tmpl == nullptr) return out;
    va_list args;
    // Works on a copy, so the caller's list is left for the caller to end.
    va_copy(args, argsIn);
    for (const wchar_t* p = tmpl; *p != L'\0'; ++p) {
        if (*p != L'%') {
            out += *p;
            continue;
        }
        // Remembers the '%' so an unknown directive can be copied literally.
        const wchar_t* start = p++;
        Directive s;
        for (;; ++p) {
            if (*p == L'-') s.left = true;
            else if (*p == L'0') s.zero = true;
            else if (*p == L'+') s.plus = true;
            else if (*p == L' ') s.space = true;
            else if (*p == L'#') s.alt = true;
            else break;
        }
        if (*p == L'*') {
            s.width = va_arg(args, int);
            // A negative * width means left-justified, as in printf.
            if (s.width < 0) { s.left = true; s.width = -s.width; }
            ++p;
        } else {
            while (*p >= L'0' && *p <= L'9') s.width = (s.width < 0 ? 0 : s.width * 10) + (*p++ - L'0');
        }
        if (*p == L'.') {
            ++p;
            s.precision = 0;
            if (*p == L'*') {
                // A negative * precision fails every later precision check, so it acts as if none
                // were given.
                s.precision = va_arg(args, int);
                ++p;
            } else {
                while (*p >= L'0' && *p <= L'9') s.precision = s.precision * 10 + (*p++ - L'0');
            }
        }
        // size prefixes: I64, ll, l, h (l and h do not change 32-bit integers here)
        bool is64 = false;
        bool narrowForce = false, wideForce = false;
        if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') { is64 = true; p += 3; }
        else if (p[0] == L'l' && p[1] == L'l') { is64 = true; p += 2; }
        else if (*p == L'l') { wideForce = true; ++p; }
        else if (*p == L'h') { narrowForce = true; ++p; }
        else if (*p == L'z' || *p == L'I') { is64 = sizeof(size_t) == 8; ++p; }

        std::wstring body;
        switch (*p) {
        // Emits one '%'; its flags and width are ignored.
        case L'%':
            out += L'%';
            continue;
        case L'd':
        case L'i': {
            // Without a 64-bit prefix, a 32-bit value is read and sign-extended.
            const int64_t v = is64 ? va_arg(args, int64_t) : va_arg(args, int32_t);
            // Negated in unsigned arithmetic, so the most negative value gives 2^63 without
            // overflow.
            const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            // As in printf, a given precision turns off zero padding.
            pad(out, integer(mag, v < 0, 10, false, s, true), s, s.precision < 0);
            continue;
        }
        case L'u':
        case L'x':
        case L'X':
        case L'o': {
            const uint64_t v = is64 ? va_arg(args, uint64_t) : va_arg(args, uint32_t);
            const unsigned base = *p == L'u' ? 10 : (*p == L'o' ? 8 : 16);
            pad(out, integer(v, false, base, *p == L'X', s, false), s, s.precision < 0);
            continue;
        }
        case L'p': {
            const auto v = reinterpret_cast<uintptr_t>(va_arg(args, void*));
            // Always uppercase and padded to twice the pointer size (16 digits for 8-byte
            // pointers); the # flag is not applied.
            std::wstring d = digits(v, 16, true);
            d.insert(0, 2 * sizeof(void*) - d.size(), L'0');
            pad(out, d, s, false);
            continue;
        }
        case L'c':
        case L'C': {
            const int v = va_arg(args, int);
            // As in the Microsoft wide printf family, c and s are wide and C and S narrow, unless
            // h or l says otherwise.
            const bool narrow = narrowForce || (*p == L'C' && !wideForce);
            body.assign(1, narrow ? static_cast<wchar_t>(static_cast<unsigned char>(v)) : static_cast<wchar_t>(v));
            pad(out, body, s, false);
            continue;
        }
        case L's':
        case L'S': {
            const bool narrow = narrowForce || (*p == L'S' && !wideForce);
            if (narrow) {
                const char* v = va_arg(args, const char*);
                // A null pointer prints "(null)"; 8-bit text goes through decodeNarrow when one is
                // given, else byte by byte.
                body = v == nullptr       ? std::wstring(L"(null)")
                       : decodeNarrow != nullptr ? decodeNarrow(v)
                                                 : widenBytes(v);
            } else {
                const wchar_t* v = va_arg(args, const wchar_t*);
                body = v ? std::wstring(v) : std::wstring(L"(null)");
            }
            // A precision caps the string at that many code units.
            if (s.precision >= 0 && body.size() > static_cast<size_t>(s.precision)) body.resize(static_cast<size_t>(s.precision));
            pad(out, body, s, false);
            continue;
        }
        case L'f':
        case L'F':
        case L'e':
        case L'E':
        case L'g':
        case L'G': {
            const double v = va_arg(args, double);
            char fmt[32];
            // At most seven characters reach fmt. Width and precision are appended as numbers, so
            // values taken from * arguments are kept; size prefixes are dropped because the value
            // is read as a double.
            char* f = fmt;
            *f++ = '%';
            if (s.left) *f++ = '-';
            if (s.zero) *f++ = '0';
            if (s.plus) *f++ = '+';
            if (s.space) *f++ = ' ';
            if (s.alt) *f++ = '#';
            *f = '\0';
            std::string conversion(fmt);
            if (s.width >= 0) conversion += std::to_string(s.width);
            if (s.precision >= 0) conversion += "." + std::to_string(s.precision);
            conversion += static_cast<char>(*p);
            // The first call measures, the second writes; a negative result leaves an empty
            // string.
            const int n = std::snprintf(nullptr, 0, conversion.c_str(), v);
            std::vector<char> buf(static_cast<size_t>(n > 0 ? n : 0) + 1);
            std::snprintf(buf.data(), buf.size(), conversion.c_str(), v);
            // No pad: snprintf has already applied the width.
            out += widenBytes(buf.data());
            continue;
        }
        default:
            // Unknown conversion: copy the directive as written.
            if (*p == L'\0') {
                // A directive cut off by the template's end is copied to that end and the result
                // returned, since the loop's ++p would step past the terminator.
                out.append(start, p);
                va_end(args);
                return out;
            }
            // Copied including its letter; no argument is read for it.
            out.append(start, p + 1);
            continue;
        }
    }
    va_end(args);
    return out;
}
