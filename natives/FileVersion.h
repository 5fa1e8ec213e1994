// File versions as FileVersion.compare0 reads them, shared with the choice of
// the special-folder library in FolderInfo.
#pragma once

// Results of compareFileVersions.
enum FileVersionOrder : int { kSameVersion = 0, kFirstHigher = 1, kSecondHigher = 2, kVersionUnreadable = 3 };

// Compares the file versions (not the product versions) of two files.
int compareFileVersions(const wchar_t* first, const wchar_t* second);
