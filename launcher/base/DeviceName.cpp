#include "base/DeviceName.h"

#include <string>

bool isDeviceName(std::string_view part) {
    // The system sees the device in the part up to its first dot, without the
    // blanks before that dot: "nul", "NUL.txt", "aux .dll" and "Con..." all
    // open a device.
    std::string_view base = part.substr(0, part.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    std::string lower(base);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul" || lower == "conin$" ||
        lower == "conout$")
        return true;
    if (lower.size() != 4 || (lower.compare(0, 3, "com") != 0 && lower.compare(0, 3, "lpt") != 0)) return false;
    // COM0 to COM9 and LPT0 to LPT9, and the superscript digits one to three
    // of the Western code page, which the system also takes for port numbers.
    const unsigned char digit = static_cast<unsigned char>(lower[3]);
    return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

bool hasDevicePart(std::string_view path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = path.size();
        if (isDeviceName(path.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}
