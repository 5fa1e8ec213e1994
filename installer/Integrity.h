// The installer's check of its own file before anything is unpacked from it.
#pragma once

#include <windows.h>

// Verifies the CRC-32 of the overlay's checked region against the overlay
// header, driving the progress bar (control 1001) of `progressDialog` when one
// is given. Returns when the check passed or is switched off (-nocheck, or a
// check flag of 0 in the header). A damaged file ends the launcher with exit
// code 1 after message 20016 (caption 20013); a file cut short inside the
// region ends it with internal error 1009 "34".
void verifyPayloadIntegrity(HWND progressDialog);
