/*
 * Replaces placeholders in UTF-16 or 8-bit text in place: first the fixed launcher placeholders in
 * table order, each mapped to one of five value slots, then every environment variable as
 * "${NAME}" and its ASCII upper-cased spelling. Both widths share the table, the slot lookup, the
 * block walker and the placeholder builder through templates, and replacePlaceholder does the
 * substitution and logs each one. The wide path carries ExpandValueW values so that 8-bit values
 * can be logged in their original form.
 */
#include "Expand.h"

#include "Format.h"
#include "Log.h"

ExpandValueW ExpandValueW::wide(std::wstring value) {
    ExpandValueW v;
    v.text = std::move(value);
    return v;
}

ExpandValueW ExpandValueW::bytes(std::string value) {
    ExpandValueW v;
    // The widened copy must be made before value is moved into narrow; after the move, value is a
    // moved-from string and would widen to the wrong text.
    v.text = widenBytes(value);
    v.narrow = std::move(value);
    v.isNarrow = true;
    return v;
}

void replacePlaceholder(std::wstring& text, std::wstring_view placeholder, const ExpandValueW& value) {
    // An empty placeholder would match at every offset, and with an empty value the search
    // position would never advance, so the loop would not end.
    if (placeholder.empty()) return;
    // A NUL-terminated copy of the name, which the log call needs and a string_view does not
    // guarantee.
    const std::wstring name(placeholder);
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(placeholder, from);
        if (at == std::wstring::npos) return;
        text.replace(at, placeholder.size(), value.text);
        // Example: text "a%X%b", placeholder "%X%", value "%X%": the match at 1 is replaced, the
        // search resumes at 4, finds nothing and returns, so the inserted copy is never matched
        // again.
        from = at + value.text.size();
        // For 8-bit values the log shows the original bytes rather than their widened copy.
        if (value.isNarrow)
            logMessage(L"expanding2 %s to %S in %s.", name.c_str(), value.narrow.c_str(), text.c_str());
        else
            logMessage(L"expanding2 %s to %s in %s.", name.c_str(), value.text.c_str(), text.c_str());
    }
}

void replacePlaceholder(std::string& text, std::string_view placeholder, std::string_view value) {
    if (placeholder.empty()) return;
    const std::string name(placeholder);
    // A NUL-terminated copy of the value, both for the %S log argument and so that every
    // replacement inserts the same text.
    const std::string inserted(value);
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(placeholder, from);
        if (at == std::string::npos) return;
        text.replace(at, placeholder.size(), inserted);
        from = at + inserted.size();
        logMessage(L"expanding2 %S to %S in %S.", name.c_str(), inserted.c_str(), text.c_str());
    }
}

namespace {

// Which value a fixed placeholder stands for.
enum class Slot { LauncherDir, LauncherTempDir, Separator, JvmHome, UserTempDir };

// The text is 8-bit; the wide expansion widens it again for each row on each call.
struct FixedPlaceholder {
    const char* text;
    Slot slot;
};

// The substitution order matters: text inserted by one row is searched by the
// rows after it, never by those before.
constexpr FixedPlaceholder kFixedPlaceholders[] = {
    {"%VELTO_EXEDIR%", Slot::LauncherDir},
    {"%CORVOLANE_EXEDIR%", Slot::LauncherDir},
    {"%VELTO_TEMPDIR%", Slot::LauncherTempDir},
    {"%CORVOLANE_TEMPDIR%", Slot::LauncherTempDir},
    {"%VELTO_PATHLIST_SEPARATOR%", Slot::Separator},
    {"%CORVOLANE_PATHLIST_SEPARATOR%", Slot::Separator},
    {"%VELTO_JVM_HOME%", Slot::JvmHome},
    {"%CORVOLANE_JVM_HOME%", Slot::JvmHome},
    {"${VELTO_EXEDIR}", Slot::LauncherDir},
    {"${CORVOLANE_EXEDIR}", Slot::LauncherDir},
    {"${VELTO_TEMPDIR}", Slot::LauncherTempDir},
    {"${CORVOLANE_TEMPDIR}", Slot::LauncherTempDir},
    {"${VELTO_PATHLIST_SEPARATOR}", Slot::Separator},
    {"${CORVOLANE_PATHLIST_SEPARATOR}", Slot::Separator},
    {"${VELTO_JVM_HOME}", Slot::JvmHome},
    {"${CORVOLANE_JVM_HOME}", Slot::JvmHome},
    {"${launcher:sys.launcherDirectory}", Slot::LauncherDir},
    {"${launcher:sys.launcherTempDirectory}", Slot::LauncherTempDir},
    {"${launcher:sys.pathlistSeparator}", Slot::Separator},
    {"${launcher:sys.jvmHome}", Slot::JvmHome},
    {"${launcher:sys.tempDir}", Slot::UserTempDir},
};

// The path-list separator, the same for both sets of values.
const char kSeparator[] = ";";

// The value of a slot in either set of values (both have the same members).
template <typename Values, typename Value>
const Value& slotValue(const Values& values, Slot slot, const Value& separator) {
    // Neither value set has a separator member, so Slot::Separator leaves the switch and returns
    // the separator argument supplied by the caller.
    switch (slot) {
    case Slot::LauncherDir: return values.launcherDirectory;
    case Slot::LauncherTempDir: return values.launcherTempDirectory;
    case Slot::JvmHome: return values.jvmHome;
    case Slot::UserTempDir: return values.userTempDirectory;
    case Slot::Separator: break;
    }
    return separator;
}

const ExpandValueW& slotValue(const ExpandValuesW& values, Slot slot) {
    // A function-local static, built on the first call, so the reference returned through the
    // template stays valid after the call returns.
    static const ExpandValueW separator = ExpandValueW::bytes(kSeparator);
    return slotValue(values, slot, separator);
}

const std::string& slotValue(const ExpandValuesA& values, Slot slot) {
    static const std::string separator = kSeparator;
    return slotValue(values, slot, separator);
}

template <typename Char>
std::basic_string<Char> upperAscii(std::basic_string<Char> text) {
    for (Char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<Char>(c - 'a' + 'A');
    return text;
}

// Calls visit(name, value) for every "NAME=value" entry of the block in block
// order; entries without "=" are skipped.
template <typename Char, typename Visit>
void forEachVariable(const Char* block, Visit visit) {
    // A null block means no variables, so only the fixed placeholders are replaced.
    if (block == nullptr) return;
    // An empty entry is the block's second NUL and ends the walk.
    for (const Char* entry = block; *entry != 0;) {
        const std::basic_string_view<Char> line(entry);
        const size_t eq = line.find(Char('='));
        if (eq != line.npos) visit(line.substr(0, eq), line.substr(eq + 1));
        // Skips the entry and its terminating NUL.
        entry += line.size() + 1;
    }
}

template <typename Char>
std::basic_string<Char> variablePlaceholder(std::basic_string_view<Char> name) {
    std::basic_string<Char> placeholder;
    // Three extra characters for "${" and "}".
    placeholder.reserve(name.size() + 3);
    placeholder += Char('$');
    placeholder += Char('{');
    placeholder += name;
    placeholder += Char('}');
    return placeholder;
}

}  // namespace

// Fixed rows run before any variable, so a variable's value is never searched for fixed
// placeholders, while a fixed value can hold "${NAME}" that the variable passes then expand.
void expandTextW(std::wstring& text, const ExpandValuesW& values, const wchar_t* environmentBlock) {
    for (const FixedPlaceholder& row : kFixedPlaceholders)
        replacePlaceholder(text, widenBytes(row.text), slotValue(values, row.slot));
    // Each variable's pass covers the whole text, including values inserted by variables earlier
    // in the block. Example: with A=${B} before B=x in the block, "${A}" becomes "${B}" and then
    // "x"; with B first, "${B}" stays.
    forEachVariable(environmentBlock, [&](std::wstring_view name, std::wstring_view value) {
        const ExpandValueW inserted = ExpandValueW::wide(std::wstring(value));
        const std::wstring placeholder = variablePlaceholder(name);
        replacePlaceholder(text, placeholder, inserted);
        // A second pass under the same spelling would expand a self-referential
        // value a second time; only a differently spelled name needs it.
        const std::wstring upper = upperAscii(placeholder);
        if (upper != placeholder) replacePlaceholder(text, upper, inserted);
    });
}

// The 8-bit counterpart; values are inserted unchanged through a view, with no per-value kind
// needed for the log.
void expandTextA(std::string& text, const ExpandValuesA& values, const char* environmentBlock) {
    for (const FixedPlaceholder& row : kFixedPlaceholders)
        replacePlaceholder(text, row.text, slotValue(values, row.slot));
    forEachVariable(environmentBlock, [&](std::string_view name, std::string_view value) {
        const std::string placeholder = variablePlaceholder(name);
        replacePlaceholder(text, placeholder, value);
        const std::string upper = upperAscii(placeholder);
        // Same rule as the wide path: the upper-cased spelling gets its own pass only when it
        // differs.
        if (upper != placeholder) replacePlaceholder(text, upper, value);
    });
}
