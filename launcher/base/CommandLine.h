// The launcher's command line: splitting, the pre-scan shared by both launchers,
// and the console and window operations used by the start-up paths.
#pragma once

#include <string>
#include <vector>

using ArgumentList = std::vector<std::wstring>;

// Appends the elements of `text` to `list`: only the space separates elements;
// double and single quotes group, there is no escape character.
void splitCommandLine(const std::wstring& text, ArgumentList& list);

// Removes a log switch that stands as the first argument; true when one did.
bool takeLogSwitch(ArgumentList& list);
// Index of the first "-temp" or "/temp" element, or -1.
int findTempSwitch(const ArgumentList& list);

// ---- Windows layer (CommandLineWin.cpp) ----

// Log switch, -temp, configuration block, flavour, working directory, log prompt.
void prescanArguments(void* instance, ArgumentList& list, bool handleTemp);
// The first -temp (or /temp) of the list: an accepted directory becomes the
// manual temporary base and stays in the list; a rejected one is removed with
// the switch, and so is a switch without a directory behind it.
void handleTempSwitch(ArgumentList& list);
bool attachConsole();
// Initialises the common controls: the loaded comctl32.dll, else the system's copy.
void initCommonControls();
// The instance handle passed to the entry point (HINSTANCE).
extern void* launcherInstance;
