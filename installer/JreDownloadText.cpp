/*
 * Holds the download's text and arithmetic that need no Windows. guardedTemplate scans a
 * printf-style template from left to right: it passes through only the conversions that match the
 * next expected argument kind and escapes every other percent sign. progressLine feeds a template
 * guarded for four doubles to the formatter, with the numbers downloadProgress computes.
 * progressDue rate-limits those updates on tick counts that may wrap. choiceDialogText appends the
 * optional version bounds to the choice message.
 */
#include "JreDownloadText.h"

#include <algorithm>

#include "base/Format.h"

namespace download {

namespace {

bool isFlag(wchar_t c) { return c == L'-' || c == L'+' || c == L' ' || c == L'#' || c == L'0'; }
bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Whether a conversion (its length modifier and type letter) takes an argument
// of the given kind.
bool convertsKind(std::wstring_view modifier, wchar_t type, char kind) {
    // Only the kinds 'f' and 'S' are known; any other letter in kinds escapes the conversion at
    // that position. 'f' allows no modifier or l. For 'S', the accepted forms are %S, %hs and %hS.
    switch (kind) {
    case 'f':
        return (modifier.empty() || modifier == L"l") &&
               (type == L'f' || type == L'F' || type == L'e' || type == L'E' || type == L'g' || type == L'G');
    case 'S':
        return (modifier.empty() && type == L'S') || (modifier == L"h" && (type == L's' || type == L'S'));
    default:
        return false;
    }
}

}  // namespace

std::wstring guardedTemplate(std::wstring_view tmpl, std::string_view kinds) {
    std::wstring out;
    out.reserve(tmpl.size() + 8);
    size_t argument = 0;
    size_t i = 0;
    while (i < tmpl.size()) {
        if (tmpl[i] != L'%') {
            out += tmpl[i++];
            continue;
        }
        // "%%" stays escaped and consumes no argument.
        if (i + 1 < tmpl.size() && tmpl[i + 1] == L'%') {
            out += L"%%";
            i += 2;
            continue;
        }
        // %[flags][width][.precision][modifier]type
        size_t j = i + 1;
        while (j < tmpl.size() && isFlag(tmpl[j])) ++j;
        while (j < tmpl.size() && isDigit(tmpl[j])) ++j;
        if (j < tmpl.size() && tmpl[j] == L'.') {
            ++j;
            while (j < tmpl.size() && isDigit(tmpl[j])) ++j;
        }
        const size_t modifierStart = j;
        while (j < tmpl.size() && (tmpl[j] == L'l' || tmpl[j] == L'h' || tmpl[j] == L'I' || isDigit(tmpl[j]))) ++j;
        const std::wstring_view modifier = tmpl.substr(modifierStart, j - modifierStart);
        // A template ending inside a conversion, such as a trailing "%5", has no type letter and
        // is escaped.
        const bool complete = j < tmpl.size();
        // argument advances only on a kept conversion. With kinds "ff", the template "%d %f %f"
        // escapes %d and keeps both %f.
        if (complete && argument < kinds.size() && convertsKind(modifier, tmpl[j], kinds[argument])) {
            out.append(tmpl.substr(i, j + 1 - i));
            ++argument;
            i = j + 1;
            continue;
        }
        // Not a conversion of the argument that comes next: the percent sign
        // stands for itself and the rest is copied as ordinary text.
        out += L"%%";
        // Advancing by one character lets the loop copy the flags, digits and letter after an
        // escaped percent as plain text.
        ++i;
    }
    return out;
}

std::wstring choiceDialogText(const std::wstring& message, const std::wstring& minimum,
                              const std::wstring& maximum, const std::wstring& minimumWord,
                              const std::wstring& maximumWord) {
    std::wstring text = message;
    // With minimum "1.7" and no maximum, the result is "message (minimum 1.7)"; with only maximum
    // "11", it is "message (maximum 11)".
    if (!minimum.empty()) text += L" (" + minimumWord + L" " + minimum;
    if (!maximum.empty()) text += (minimum.empty() ? L" (" : L", ") + maximumWord + L" " + maximum;
    if (!minimum.empty() || !maximum.empty()) text += L")";
    return text;
}

Progress downloadProgress(uint32_t received, uint32_t length, uint32_t elapsedMs) {
    constexpr double kMegabyte = 1048576.0;
    Progress progress{};
    progress.receivedMb = received / kMegabyte;
    progress.totalMb = length / kMegabyte;
    // A zero length gives 0 percent and bar 0 rather than a division by zero.
    progress.percent = length == 0 ? 0.0 : received * 100.0 / length;
    // The first chunk may arrive within the same tick as the start: count at
    // least one millisecond, so the speed stays a number.
    progress.speed = static_cast<double>(received) / std::max<uint32_t>(elapsedMs, 1);
    // The float product is truncated: 999 of 1000 bytes gives 99.
    progress.barPosition =
        length == 0 ? 0 : static_cast<int>(static_cast<float>(received) / static_cast<float>(length) * 100.0f);
    return progress;
}

std::wstring progressLine(std::wstring_view tmpl, const Progress& progress) {
    // Conversions beyond four doubles, or of another kind, print literally instead of reading
    // arguments that were not passed.
    const std::wstring safe = guardedTemplate(tmpl, "ffff");
    return formatText(safe.c_str(), progress.receivedMb, progress.totalMb, progress.percent, progress.speed);
}

bool progressDue(bool shownBefore, uint32_t nowTicks, uint32_t lastShownTicks) {
    // The unsigned difference stays right across a wrap. For example, last 0xFFFFFF00 and now
    // 0x100 differ by 512, so the progress is due.
    return !shownBefore || static_cast<uint32_t>(nowTicks - lastShownTicks) > kProgressIntervalMs;
}

}  // namespace download
