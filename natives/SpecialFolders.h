// The special folders of FolderInfo.getSpecialFolder0: the folder code of the
// Java side and its all-users choice select a CSIDL. Portable (no windows.h).
#pragma once

namespace specialfolders {

// Asks the shell to create the folder when it does not exist yet.
inline constexpr int kFlagCreate = 0x8000;

// The CSIDL of a folder code, per user or for all users; an unknown code
// selects the desktop (0). SendTo, Fonts and the local application data have
// no all-users folder of their own.
constexpr int csidlOf(int code, bool allUsers) {
    struct Row {
        int perUser;
        int allUsers;
    };
    constexpr Row kRows[] = {
        {0x0010, 0x0019},  // 1 desktop directory
        {0x000B, 0x0016},  // 2 start menu
        {0x0002, 0x0017},  // 3 programs
        {0x0007, 0x0018},  // 4 startup
        {0x0009, 0x0009},  // 5 SendTo
        {0x0014, 0x0014},  // 6 fonts
        {0x001A, 0x0023},  // 7 application data
        {0x0005, 0x002E},  // 8 documents
        {0x0015, 0x002D},  // 9 templates
        {0x0006, 0x001F},  // 10 favorites
        {0x001C, 0x001C},  // 11 local application data
    };
    if (code < 1 || code > static_cast<int>(sizeof kRows / sizeof kRows[0])) return 0;
    return allUsers ? kRows[code - 1].allUsers : kRows[code - 1].perUser;
}

}  // namespace specialfolders
