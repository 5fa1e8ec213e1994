// Unpacking a gzip-compressed tar archive (or a plain tar file under any name)
// into a directory, through zlib's gz file functions, with the progress bar of
// the installer's dialog advancing from 100 to 200 over the archive.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

// Unpacks archive into destination (both 8-bit paths in the file-API code
// page, relative to the current directory), which becomes the current
// directory while it runs. True when the archive was read to its end and at
// least one regular file was written. Ends the launcher when a file cannot be
// created. progressWindow is the progress dialog or null; totalSize the
// length of the uncompressed stream (for the bar only).
bool untarGzFile(const std::string& archive, const std::string& destination, HWND progressWindow, int totalSize);
