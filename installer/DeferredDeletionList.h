// The deletion list that the Java side hands to the deferred-deletion mode:
// UTF-16LE text without byte-order mark, lines ended by LF (a CR before it is
// removed too). In order: the name of a semaphore to wait for, an option line,
// the text of a reboot question and the text of a warning (each up to a line
// starting with "EOSMARKER"), files, an empty line, directories. Every empty
// line of paths ends the current section, so an empty line too early shifts
// the sections. Portable: the mode's Windows layer reads the file and acts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Lines are read into buffers of this many UTF-16 units, the terminator
// included; the two texts are kept in buffers of the same size.
inline constexpr size_t kDeletionLineUnits = 8192;

struct DeletionList {
    // The line of section 0, when the list has one.
    std::optional<std::u16string> semaphore;
    // True when the option section was reached; then option holds its line.
    bool hasOptions = false;
    std::u16string option;
    // The two texts as read, line breaks included, at most 8191 units each.
    std::u16string question;
    std::u16string warning;
    std::vector<std::u16string> files;
    std::vector<std::u16string> directories;

    // "force_reboot": reboot at the end; also allows scheduling at reboot.
    bool forceReboot() const { return hasOptions && option == u"force_reboot"; }
    // Items still present after the last pass may be scheduled at reboot.
    bool rebootDeletion() const { return forceReboot() || (hasOptions && option == u"reboot_deletion"); }
};

// Parses the bytes of a list file. An odd last byte is no unit and is ignored.
// A path line too long for the line buffer names no item: read in pieces, it
// would name other files (its tail a relative path), so it is left out whole.
DeletionList parseDeletionList(std::string_view bytes);

// A text of 5 characters or fewer counts as absent.
bool deletionTextShown(const std::u16string& text);

// A launcher temporary item: its path contains "vto" and ".tmp_dir".
bool isLauncherTemporaryItem(const std::u16string& path);
