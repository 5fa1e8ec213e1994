#include "base/Expand.h"

#include <string>
#include <utility>
#include <vector>

#include "base/Format.h"
#include "base/Log.h"

ExpandValueW ExpandValueW::wide(std::wstring value) {
    ExpandValueW v;
    v.text = std::move(value);
    return v;
}

ExpandValueW ExpandValueW::bytes(std::string value) {
    std::wstring widened = widenBytes(value);
    return bytes(std::move(value), std::move(widened));
}

ExpandValueW ExpandValueW::bytes(std::string value, std::wstring decoded) {
    ExpandValueW v;
    v.text = std::move(decoded);
    v.narrow = std::move(value);
    v.isNarrow = true;
    return v;
}

namespace {

// The log lines of one expansion show the whole text until they have shown this
// many capacities' worth of it: enough for every text the launcher is given in
// earnest, and a bound on the log of texts made to grow.
constexpr size_t kLogBudgetCapacities = 4;

// Finds the occurrences of one placeholder from left to right in time linear in
// the text and the placeholder (Knuth-Morris-Pratt): texts and environment names
// come from outside, and a plain search is quadratic on repetitive ones.
template <typename Char>
class PlaceholderFinder {
public:
    using View = std::basic_string_view<Char>;

    explicit PlaceholderFinder(View pattern) : pattern_(pattern), border_(pattern.size(), 0) {
        for (size_t i = 1, k = 0; i < pattern.size(); ++i) {
            while (k > 0 && pattern[i] != pattern[k]) k = border_[k - 1];
            if (pattern[i] == pattern[k]) ++k;
            border_[i] = k;
        }
    }

    // The first occurrence that starts at or behind from, or npos.
    size_t find(View text, size_t from) const {
        size_t k = 0;  // characters of the pattern matched so far
        for (size_t i = from; i < text.size(); ++i) {
            if (k == 0) {
                // Nothing matched: skip to the next candidate first character.
                const size_t next = text.find(pattern_[0], i);
                if (next == View::npos) return View::npos;
                i = next;
            }
            while (k > 0 && text[i] != pattern_[k]) k = border_[k - 1];
            if (text[i] == pattern_[k]) ++k;
            if (k == pattern_.size()) return i + 1 - k;
        }
        return View::npos;
    }

private:
    View pattern_;
    std::vector<size_t> border_;  // longest proper border of each prefix
};

template <typename Char>
std::basic_string<Char> asciiText(const std::string& text) {
    return std::basic_string<Char>(text.begin(), text.end());
}

// One expansion of one text: the capacity, the log budget and whether it has stopped.
template <typename Char>
class Expansion {
public:
    using String = std::basic_string<Char>;
    using View = std::basic_string_view<Char>;

    Expansion(String& text, size_t capacity)
        : text_(text), maxLength_(capacity > 0 ? capacity - 1 : 0), logBudget_(kLogBudgetCapacities * capacity) {}

    size_t maxLength() const { return maxLength_; }

    // Replaces every occurrence of placeholder by value, building the new text in
    // one pass. logLine(shown) logs one replacement with the text to show;
    // logStop() logs that the expansion stops.
    template <typename LogLine, typename LogStop>
    void replaceAll(View placeholder, View value, LogLine logLine, LogStop logStop) {
        if (stopped_ || placeholder.empty()) return;
        const PlaceholderFinder<Char> finder(placeholder);
        size_t at = finder.find(text_, 0);
        if (at == View::npos) return;
        String done;                   // the text before `from`, replaced
        size_t from = 0;               // where the part of text_ not yet handled starts
        size_t length = text_.size();  // of the whole text as it now stands
        for (; at != View::npos; at = finder.find(text_, from)) {
            const size_t after = length - placeholder.size() + value.size();
            if (after > length && after > maxLength_) {
                stopped_ = true;
                logStop();
                break;
            }
            done.append(text_, from, at - from);
            done.append(value);
            from = at + placeholder.size();
            length = after;
            logLine(shown(done, from, length));
        }
        done.append(text_, from, String::npos);
        text_ = std::move(done);
    }

private:
    // The whole text as it now stands, while the log budget lasts.
    String shown(const String& done, size_t from, size_t length) {
        if (budgetSpent_ || length > logBudget_) {
            budgetSpent_ = true;
            return asciiText<Char>("[" + std::to_string(length) + " characters]");
        }
        logBudget_ -= length;
        String whole;
        whole.reserve(length);
        whole.append(done);
        whole.append(text_, from, String::npos);
        return whole;
    }

    String& text_;
    const size_t maxLength_;
    size_t logBudget_;
    bool budgetSpent_ = false;
    bool stopped_ = false;
};

void replacePlaceholder(Expansion<wchar_t>& expansion, const std::wstring& placeholder, const ExpandValueW& value) {
    const unsigned maxLength = static_cast<unsigned>(expansion.maxLength());
    expansion.replaceAll(
        placeholder, value.text,
        [&](const std::wstring& shown) {
            if (value.isNarrow)
                logMessage(L"expanding2 %s to %S in %s.", placeholder.c_str(), value.narrow.c_str(), shown.c_str());
            else
                logMessage(L"expanding2 %s to %s in %s.", placeholder.c_str(), value.text.c_str(), shown.c_str());
        },
        [&] {
            logError(L"expansion stopped at %s: the text would grow beyond %u characters.", placeholder.c_str(),
                     maxLength);
        });
}

void replacePlaceholder(Expansion<char>& expansion, const std::string& placeholder, const std::string& value) {
    const unsigned maxLength = static_cast<unsigned>(expansion.maxLength());
    expansion.replaceAll(
        placeholder, value,
        [&](const std::string& shown) {
            logMessage(L"expanding2 %S to %S in %S.", placeholder.c_str(), value.c_str(), shown.c_str());
        },
        [&] {
            logError(L"expansion stopped at %S: the text would grow beyond %u characters.", placeholder.c_str(),
                     maxLength);
        });
}

// Which value a fixed placeholder stands for.
enum class Slot { LauncherDir, LauncherTempDir, Separator, JvmHome, UserTempDir };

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

const char kSeparator[] = ";";

// The value of a slot in either set of values (both have the same members).
template <typename Values, typename Value>
const Value& slotValue(const Values& values, Slot slot, const Value& separator) {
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
    if (block == nullptr) return;
    for (const Char* entry = block; *entry != 0;) {
        const std::basic_string_view<Char> line(entry);
        const size_t eq = line.find(Char('='));
        if (eq != line.npos) visit(line.substr(0, eq), line.substr(eq + 1));
        entry += line.size() + 1;
    }
}

template <typename Char>
std::basic_string<Char> variablePlaceholder(std::basic_string_view<Char> name) {
    std::basic_string<Char> placeholder;
    placeholder.reserve(name.size() + 3);
    placeholder += Char('$');
    placeholder += Char('{');
    placeholder += name;
    placeholder += Char('}');
    return placeholder;
}

}  // namespace

void expandTextW(std::wstring& text, const ExpandValuesW& values, const wchar_t* environmentBlock,
                 size_t capacity) {
    Expansion<wchar_t> expansion(text, capacity);
    for (const FixedPlaceholder& row : kFixedPlaceholders)
        replacePlaceholder(expansion, widenBytes(row.text), slotValue(values, row.slot));
    forEachVariable(environmentBlock, [&](std::wstring_view name, std::wstring_view value) {
        const ExpandValueW inserted = ExpandValueW::wide(std::wstring(value));
        const std::wstring placeholder = variablePlaceholder(name);
        replacePlaceholder(expansion, placeholder, inserted);
        // A second pass under the same spelling would expand a self-referential
        // value a second time; only a differently spelled name needs it.
        const std::wstring upper = upperAscii(placeholder);
        if (upper != placeholder) replacePlaceholder(expansion, upper, inserted);
    });
}

void expandTextA(std::string& text, const ExpandValuesA& values, const char* environmentBlock, size_t capacity) {
    Expansion<char> expansion(text, capacity);
    for (const FixedPlaceholder& row : kFixedPlaceholders)
        replacePlaceholder(expansion, row.text, slotValue(values, row.slot));
    forEachVariable(environmentBlock, [&](std::string_view name, std::string_view value) {
        const std::string inserted(value);
        const std::string placeholder = variablePlaceholder(name);
        replacePlaceholder(expansion, placeholder, inserted);
        const std::string upper = upperAscii(placeholder);
        if (upper != placeholder) replacePlaceholder(expansion, upper, inserted);
    });
}
