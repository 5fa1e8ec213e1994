/*
 * Splits a command-line tail into an argument list and finds the launcher's switches in it.
 * Elements are separated by spaces; a single or double quote may start in the middle of an
 * element, and the quoted text is appended without the quotes. takeLogSwitch removes the log
 * switch from the list, and findTempSwitch only reports where -temp is.
 */
#include "base/CommandLine.h"

void splitCommandLine(const std::wstring& text, ArgumentList& list) {
    const size_t npos = std::wstring::npos;
    size_t pos = 0;
    while (pos < text.size()) {
        // Runs of spaces produce no empty elements.
        if (text[pos] == L' ') {
            ++pos;
            continue;
        }
        const size_t space = text.find(L' ', pos);
        const size_t dquote = text.find(L'"', pos);
        const size_t squote = text.find(L'\'', pos);
        // A space before any quote ends a plain element.
        if (space != npos && space < dquote && space < squote) {
            list.push_back(text.substr(pos, space - pos));
            pos = space + 1;
            continue;
        }
        size_t quote = npos;
        if (dquote != npos && (squote == npos || dquote < squote)) quote = dquote;
        else if (squote != npos) quote = squote;
        if (quote == npos) {
            list.push_back(text.substr(pos));
            return;
        }
        // Quoted element: the text before the quote, then the quoted part.
        const wchar_t q = text[quote];
        size_t close = text.find(q, quote + 1);
        // Example: in a"b c"d e, the text "a" before the quote and "b c" inside it form the
        // element "ab c"; then "d" and "e" follow as separate elements.
        std::wstring element = text.substr(pos, quote - pos);
        if (close == npos) {
            // An unmatched quote takes the rest of the text into the last element.
            element += text.substr(quote + 1);
            list.push_back(element);
            return;
        }
        element += text.substr(quote + 1, close - quote - 1);
        list.push_back(element);
        pos = close + 1;
        // Only one space after a closing quote is skipped here; the loop's first check skips any
        // others.
        if (pos < text.size() && text[pos] == L' ') ++pos;
    }
}

bool takeLogSwitch(ArgumentList& list) {
    // Element 0 is taken to be the program, so the switch is recognised only as the first argument
    // after it, and it is erased so later parsing does not see it.
    if (list.size() < 2) return false;
    const std::wstring& first = list[1];
    if (first == L"-create-cvl-log" || first == L"-create-vto-log" || first == L"/create-cvl-log" ||
        first == L"/create-vto-log") {
        list.erase(list.begin() + 1);
        return true;
    }
    return false;
}

// Returns the index of the first match, which may be 0, or -1 when there is none.
int findTempSwitch(const ArgumentList& list) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == L"-temp" || list[i] == L"/temp") return static_cast<int>(i);
    return -1;
}
