/*
 * Turns the raw bytes of a deletion list into a DeletionList. Byte pairs become little-endian
 * UTF-16 units, rawLines cuts the units at each LF, and a section counter walks the lines. The
 * counter moves on at each empty line, or jumps ahead once the option line and its two texts have
 * been read.
 */
#include "DeferredDeletionList.h"

namespace {

// Splits the units into lines as they are read: each with its LF, the last
// one possibly without.
std::vector<std::u16string_view> rawLines(std::u16string_view units) {
    std::vector<std::u16string_view> lines;
    size_t start = 0;
    // An empty input gives no lines at all. For example, "a\nb" gives "a\n" and "b", so the last
    // line keeps no break.
    while (start < units.size()) {
        const size_t lf = units.find(u'\n', start);
        const size_t end = lf == std::u16string_view::npos ? units.size() : lf + 1;
        lines.push_back(units.substr(start, end - start));
        start = end;
    }
    return lines;
}

std::u16string_view withoutLineBreak(std::u16string_view line) {
    // Strips any run of trailing CR and LF, so "x\r\n" becomes "x" and a line of only "\r\n"
    // becomes empty, which counts as a section break.
    while (!line.empty() && (line.back() == u'\n' || line.back() == u'\r'))
        line.remove_suffix(1);
    return line;
}

// Appends a line to a text kept in a buffer of kDeletionLineUnits units.
void appendText(std::u16string& text, std::u16string_view line) {
    // One unit stays free for the terminator. If text holds 8190 units and line has 5, only 1 unit
    // is appended, and once text reaches 8191 units nothing more is added.
    const size_t room = kDeletionLineUnits - 1;
    if (text.size() < room) text.append(line.substr(0, room - text.size()));
}

bool isMarker(std::u16string_view line) {
    // A line shorter than 9 units yields a shorter substring, which never matches. The raw line
    // with its break is passed in, which the prefix test ignores.
    return line.substr(0, 9) == u"EOSMARKER";
}

}  // namespace

DeletionList parseDeletionList(std::string_view bytes) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // Stopping at i + 1 < size keeps only whole pairs. For example, bytes 0x41 0x00 give u'A'.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    const std::vector<std::u16string_view> lines = rawLines(units);

    DeletionList list;
    // Section 0 is the semaphore, 1 the option, 2 the files, and anything above 2 the directories.
    // A leading empty line skips the semaphore, so the first line read becomes the option.
    int section = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::u16string_view line = withoutLineBreak(lines[i]);
        if (line.empty()) {
            ++section;
            continue;
        }
        if (section == 0) {
            list.semaphore = std::u16string(line);
            // Setting the section directly means the line after the semaphore is the option
            // without needing an empty line between them.
            section = 1;
        } else if (section == 1) {
            list.hasOptions = true;
            list.option = std::u16string(line);
            // Raw lines up to the first marker go into the question and the lines up to the next
            // marker into the warning, breaks included. Because i moves past them, none of these
            // lines acts as a section break. Without a marker, the question takes the rest of the
            // file.
            for (std::u16string* text : {&list.question, &list.warning}) {
                while (i + 1 < lines.size()) {
                    const std::u16string_view next = lines[++i];
                    if (isMarker(next)) break;
                    appendText(*text, next);
                }
            }
            // Files follow the warning's marker directly, without an empty line.
            section = 2;
        } else {
            // The line as read (its CR and LF included) and the terminator must fit the buffer.
            if (lines[i].size() > kDeletionLineUnits - 1) continue;
            (section == 2 ? list.files : list.directories).emplace_back(line);
        }
    }
    return list;
}

bool deletionTextShown(const std::u16string& text) {
    // The count is in UTF-16 units and includes line breaks, so "Yes\r\n" (5 units) counts as
    // absent.
    return text.size() > 5;
}

bool isLauncherTemporaryItem(const std::u16string& path) {
    // Both parts may appear anywhere in the path, in either order, and the match is
    // case-sensitive.
    return path.find(u"vto") != std::u16string::npos && path.find(u".tmp_dir") != std::u16string::npos;
}
