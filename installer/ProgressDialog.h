// The installer's progress dialog (resource 103, class "MyDialogClass"): a
// text, a progress bar and Cancel, shown until the Java side shows a window.
#pragma once

#include <windows.h>

// Resource and control ids of the dialog.
constexpr int kProgressDialogId = 103;
constexpr int kProgressTextId = 1003;
constexpr int kProgressBarId = 1001;
constexpr int kProgressStatusId = 1002;
// The bar's range while the work sequence runs under the dialog.
constexpr int kProgressRangeMax = 400;
// What ended the dialog: the download step ends it with 0, the user with OK (1)
// or Cancel (2), a work sequence that ran to its end under it with this.
constexpr INT_PTR kProgressWorkDone = 3;

// Registers the window class "MyDialogClass" of the dialog template.
void registerDialogClass();
// Shows the dialog modally without owner; returns what ended it (see above), or
// -1 when it could not be shown.
INT_PTR showProgressDialog();
INT_PTR CALLBACK progressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Moves a window, unchanged in size, to the centre of its parent (or of the
// desktop window when it has none).
void centerWindow(HWND window);
// Thread procedure: advances the bar until the Java side shows a window or
// marks itself started, then hides the dialog.
DWORD WINAPI javaWindowWatcher(LPVOID dialog);

// Sends a position or a range to the dialog's progress bar; nothing without a dialog.
void setProgressPosition(HWND dialog, int position);
void setProgressRange(HWND dialog, int low, int high);
