// The runtime download and the manual choice of a "java.exe", offered when the
// installer carries no runtime and the search found none.
#pragma once

#include <windows.h>

#include <string>

// Resource and control ids of the choice dialog.
constexpr int kChoiceDialogId = 104;
constexpr int kChoiceTextId = 1003;
constexpr int kChoiceDownloadId = 1004;
constexpr int kChoiceLocateId = 1005;

// Downloads a runtime archive into the launcher temporary directory (then sets
// jreIncluded) or lets the user pick a java.exe (then loads it); with a dialog
// opened only for this step (noProgressDialog, 155) it ends that dialog.
void downloadOrChooseJre(HWND dialog);
// The choice dialog's procedure: ends with 1004 (Download) or 1005 (a runtime
// was chosen and loaded); Cancel ends the launcher.
INT_PTR CALLBACK jreChoiceDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Lets the user pick a java.exe, loads its runtime and records it for later
// searches; false when the user gave up or the runtime is not usable.
bool chooseJavaExe(HWND owner);
// Downloads the archive into "jre.tar.gz" of the current directory in up to
// three attempts, or ends the launcher.
void downloadJre(HWND dialog, const std::wstring& location);
// Binds the internet functions of wininet.dll, looked up at run time.
bool bindWininet();
// One attempt: opens the location and saves what it answers into fileName.
bool downloadUrlToFile(HWND dialog, const std::wstring& location, const char* fileName);
