// A small JSON reader and writer for the stand-in runtime: scripts give the
// arguments of native calls as JSON, and the trace is written as JSON lines.
// Strings are held as UTF-16 code units, as Java holds them; "\uXXXX" escapes
// may carry lone surrogates.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace jrekit::json {

struct Value {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    int64_t number = 0;
    std::u16string text;
    std::vector<Value> items;                          // Array
    std::vector<std::pair<std::string, Value>> fields;  // Object, in order

    bool isNull() const { return kind == Kind::Null; }
    const Value* field(const std::string& name) const {
        for (const auto& [k, v] : fields)
            if (k == name) return &v;
        return nullptr;
    }
};

// Parses one JSON value that fills text (surrounding blanks allowed). On
// failure returns false and sets error.
bool parse(const std::string& text, Value& out, std::string& error);

// Appends the JSON form of UTF-16 text (non-ASCII escaped, so the output is ASCII).
void appendString(std::string& out, const std::u16string& text);
std::string quote(const std::u16string& text);
// 8-bit text of the platform code page (or plain ASCII), quoted.
std::string quoteAnsi(const std::string& text);
std::string quoteAscii(const std::string& text);
std::u16string widenAscii(const std::string& text);
std::string narrowLossy(const std::u16string& text);  // for messages only

}  // namespace jrekit::json
