/*
 * Reads one JSON value from UTF-8 text into a Value tree, and writes UTF-16 text back as JSON
 * string literals that contain only ASCII. A recursive-descent Parser walks the input with a
 * single byte offset. Each of its routines moves the offset past what it consumed, and returns
 * false on the first problem, which fail() records together with the offset. parse() drives the
 * Parser and then requires that only blanks remain. The writing helpers first turn 8-bit text into
 * UTF-16, either through the platform code page or byte by byte, and then hand it to appendString,
 * which escapes everything outside printable ASCII.
 */
#include "Json.h"

#include <windows.h>

#include <cstdio>

namespace jrekit::json {

namespace {

// Holds a reference to the input, so the text given to parse must outlive the Parser. pos is the
// next unread byte.
struct Parser {
    const std::string& s;
    size_t pos = 0;
    std::string error;

    // Skips only the four JSON blank characters. Any other control byte stops here and later fails
    // as an unexpected character.
    void blanks() {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\r' || s[pos] == '\n')) ++pos;
    }
    // Only the first message is kept, so the error names the innermost point that failed while the
    // nested calls unwind. It always returns false, so callers can write return fail(...).
    bool fail(const std::string& what) {
        if (error.empty()) error = what + " at offset " + std::to_string(pos);
        return false;
    }
    bool literal(const char* word) {
        const std::string w(word);
        // compare clamps the length at the end of the input, so a truncated word such as "tru" at
        // the very end compares unequal rather than reading past it.
        if (s.compare(pos, w.size(), w) != 0) return fail("unexpected text");
        pos += w.size();
        return true;
    }
    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    bool string(std::u16string& out) {
        ++pos;  // opening quote
        std::string bytes;  // UTF-8 run, decoded at the end of each run
        auto flush = [&]() {
            if (bytes.empty()) return;
            // The first call only measures the UTF-16 length, and the second call fills a buffer
            // of exactly that size.
            const int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
            std::u16string part(static_cast<size_t>(n), u'\0');
            MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()),
                                reinterpret_cast<wchar_t*>(part.data()), n);
            out += part;
            bytes.clear();
        };
        while (pos < s.size()) {
            const char c = s[pos++];
            if (c == '"') {
                flush();
                return true;
            }
            if (c != '\\') {
                bytes.push_back(c);
                continue;
            }
            // A backslash as the last byte leaves the loop and is reported as an unterminated
            // string.
            if (pos >= s.size()) break;
            const char e = s[pos++];
            flush();
            switch (e) {
                case '"': out.push_back(u'"'); break;
                case '\\': out.push_back(u'\\'); break;
                case '/': out.push_back(u'/'); break;
                case 'b': out.push_back(u'\b'); break;
                case 'f': out.push_back(u'\f'); break;
                case 'n': out.push_back(u'\n'); break;
                case 'r': out.push_back(u'\r'); break;
                case 't': out.push_back(u'\t'); break;
                case 'u': {
                    if (pos + 4 > s.size()) return fail("short \\u escape");
                    int v = 0;
                    for (int i = 0; i < 4; ++i) {
                        const int d = hexDigit(s[pos + i]);
                        if (d < 0) return fail("bad \\u escape");
                        v = v * 16 + d;
                    }
                    pos += 4;
                    out.push_back(static_cast<char16_t>(v));
                    break;
                }
                default: return fail("bad escape");
            }
        }
        return fail("unterminated string");
    }
    // Dispatches on the first non-blank byte and sets kind before parsing the contents. Arrays and
    // objects recurse into value() for each element.
    bool value(Value& v) {
        blanks();
        if (pos >= s.size()) return fail("missing value");
        const char c = s[pos];
        if (c == 'n') {
            v.kind = Value::Kind::Null;
            return literal("null");
        }
        if (c == 't') {
            v.kind = Value::Kind::Bool;
            v.boolean = true;
            return literal("true");
        }
        if (c == 'f') {
            v.kind = Value::Kind::Bool;
            v.boolean = false;
            return literal("false");
        }
        if (c == '"') {
            v.kind = Value::Kind::String;
            return string(v.text);
        }
        if (c == '[') {
            v.kind = Value::Kind::Array;
            ++pos;
            blanks();
            // Accepts "[]" and "[ ]". In "[1,]" the value() call after the comma sees ']' and
            // fails with "unexpected character".
            if (pos < s.size() && s[pos] == ']') {
                ++pos;
                return true;
            }
            for (;;) {
                Value item;
                if (!value(item)) return false;
                v.items.push_back(std::move(item));
                blanks();
                if (pos < s.size() && s[pos] == ',') {
                    ++pos;
                    continue;
                }
                if (pos < s.size() && s[pos] == ']') {
                    ++pos;
                    return true;
                }
                return fail("expected , or ]");
            }
        }
        if (c == '{') {
            v.kind = Value::Kind::Object;
            ++pos;
            blanks();
            if (pos < s.size() && s[pos] == '}') {
                ++pos;
                return true;
            }
            for (;;) {
                blanks();
                // Member names must be strings, so "{,}" or "{a:1}" fails here.
                if (pos >= s.size() || s[pos] != '"') return fail("expected a name");
                std::u16string name;
                if (!string(name)) return false;
                blanks();
                if (pos >= s.size() || s[pos] != ':') return fail("expected :");
                ++pos;
                Value item;
                if (!value(item)) return false;
                // The name is narrowed with narrowLossy, so non-ASCII characters become '?'.
                // Duplicate names are all kept in order, and Value::field returns the first one.
                v.fields.emplace_back(narrowLossy(name), std::move(item));
                blanks();
                if (pos < s.size() && s[pos] == ',') {
                    ++pos;
                    continue;
                }
                if (pos < s.size() && s[pos] == '}') {
                    ++pos;
                    return true;
                }
                return fail("expected , or }");
            }
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            v.kind = Value::Kind::Number;
            bool negative = false;
            if (c == '-') {
                negative = true;
                ++pos;
            }
            uint64_t n = 0;
            size_t digits = 0;
            while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
                const uint64_t next = n * 10 + static_cast<uint64_t>(s[pos] - '0');
                // Detects unsigned wrap-around. For example, with n = 1844674407370955161 and the
                // digit 6, the result 2^64 wraps to 0, and 0 / 10 no longer equals n, so parsing
                // fails.
                if (next / 10 != n) return fail("number too large");
                n = next;
                ++pos;
                ++digits;
            }
            if (digits == 0) return fail("bad number");
            if (pos < s.size() && (s[pos] == '.' || s[pos] == 'e' || s[pos] == 'E'))
                return fail("only integers are supported");
            // A negative value may reach a magnitude of 2^63, so INT64_MIN fits. A positive value
            // stops at INT64_MAX.
            if (negative ? n > (uint64_t(1) << 63) : n > uint64_t(INT64_MAX)) return fail("number out of range");
            // 0 - n wraps modulo 2^64, so the cast gives -n. For n = 2^63 it gives INT64_MIN.
            v.number = negative ? static_cast<int64_t>(0 - n) : static_cast<int64_t>(n);
            return true;
        }
        return fail("unexpected character");
    }
};

}  // namespace

// out is filled while parsing, so after a failure it may hold a partly built tree.
bool parse(const std::string& text, Value& out, std::string& error) {
    Parser p{text, 0, {}};
    if (!p.value(out)) {
        error = p.error;
        return false;
    }
    p.blanks();
    // For example, "1 2" parses the value 1, skips the blank, and then stops at the '2'.
    if (p.pos != text.size()) {
        error = "text after the value at offset " + std::to_string(p.pos);
        return false;
    }
    return true;
}

void appendString(std::string& out, const std::u16string& text) {
    out.push_back('"');
    for (char16_t c : text) {
        if (c == u'"') out += "\\\"";
        else if (c == u'\\') out += "\\\\";
        else if (c == u'\n') out += "\\n";
        else if (c == u'\r') out += "\\r";
        else if (c == u'\t') out += "\\t";
        else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
        } else out.push_back(static_cast<char>(c));
    }
    out.push_back('"');
}

std::string quote(const std::u16string& text) {
    std::string out;
    appendString(out, text);
    return out;
}

std::string quoteAnsi(const std::string& text) {
    // Returns early so the code-page conversion is never called with a length of zero.
    if (text.empty()) return "\"\"";
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string wide(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), reinterpret_cast<wchar_t*>(wide.data()),
                        n);
    return quote(wide);
}

std::u16string widenAscii(const std::string& text) {
    std::u16string out;
    // Going through unsigned char avoids sign extension, so bytes 0x80–0xFF become U+0080–U+00FF.
    for (unsigned char c : text) out.push_back(c);
    return out;
}

std::string quoteAscii(const std::string& text) { return quote(widenAscii(text)); }

std::string narrowLossy(const std::u16string& text) {
    std::string out;
    // Anything at or above 0x80 becomes '?', so only ASCII text survives unchanged.
    for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

}  // namespace jrekit::json
