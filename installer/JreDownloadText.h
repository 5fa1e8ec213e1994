// The texts and decisions of the runtime download and the manual choice that do
// not need Windows: the choice dialog's text, the progress line of a download and
// when to show it, and message templates made safe to format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace download {

// Data is read from the server in chunks of at most this many bytes.
constexpr uint32_t kReadChunk = 16384;
// The progress line and the bar change at most this often.
constexpr uint32_t kProgressIntervalMs = 500;

// A message template of the configuration block made safe for the formatter:
// the i-th conversion keeps its meaning only when it is of the kind kinds[i]
// names ('f': a double, as %f %e %g with flags, width and precision; 'S': an
// 8-bit string), every other conversion (one too many, another kind, a "*"
// width) is escaped so that it prints as it stands. A template can then never
// make the formatter read an argument that was not passed.
std::wstring guardedTemplate(std::wstring_view tmpl, std::string_view kinds);

// The choice dialog's text: the message (already formatted) followed by the
// version bounds when there are any, as in "text (minimum 1.7, maximum 11)":
// " (", the word before the minimum, a blank and the minimum; ", " or " (",
// the word before the maximum, a blank and the maximum; then ")".
std::wstring choiceDialogText(const std::wstring& message, const std::wstring& minimum,
                              const std::wstring& maximum, const std::wstring& minimumWord,
                              const std::wstring& maximumWord);

// What the progress line and the bar show after `received` of `length` bytes,
// `elapsedMs` after the download started.
struct Progress {
    double receivedMb;  // megabytes received (1048576 bytes each)
    double totalMb;     // megabytes in all
    double percent;     // received * 100 / length
    double speed;       // bytes per millisecond (the text calls them KB/s)
    int barPosition;    // 0..100, the integer part of received / length * 100
};
Progress downloadProgress(uint32_t received, uint32_t length, uint32_t elapsedMs);

// The progress line: message 20008 with its four numbers in the order of Progress.
std::wstring progressLine(std::wstring_view tmpl, const Progress& progress);

// Whether the progress is to be shown now: always for the first chunk, after
// that only when more than kProgressIntervalMs have passed since it was last
// shown (tick counts, which may wrap around).
bool progressDue(bool shownBefore, uint32_t nowTicks, uint32_t lastShownTicks);

}  // namespace download
