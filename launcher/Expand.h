// Variable expansion: placeholders for the launcher's directories, the path-list
// separator, the Java home and environment variables ("${NAME}") are replaced in
// place, immediately before a text is used. The texts grow as needed.
#pragma once

#include <string>
#include <string_view>

// ---- portable engine (Expand.cpp) ----

// A value to insert into UTF-16 text: either UTF-16 itself, or 8-bit text that
// goes in byte by byte (each byte becomes the code unit of the same value). The
// kind only decides which form the log line takes.
struct ExpandValueW {
    std::wstring text;
    std::string narrow;  // the 8-bit original when isNarrow
    bool isNarrow = false;

    static ExpandValueW wide(std::wstring value);
    static ExpandValueW bytes(std::string value);
};

struct ExpandValuesW {
    ExpandValueW launcherDirectory;
    ExpandValueW launcherTempDirectory;
    ExpandValueW jvmHome;
    ExpandValueW userTempDirectory;
};

struct ExpandValuesA {
    std::string launcherDirectory;
    std::string launcherTempDirectory;
    std::string jvmHome;
    std::string userTempDirectory;
};

// Replaces every occurrence of placeholder in text by value, from the start on;
// the search resumes behind each inserted value, so a value holding the
// placeholder itself is inserted once and not expanded again. Logs
// "expanding2 ..." after each replacement.
void replacePlaceholder(std::wstring& text, std::wstring_view placeholder, const ExpandValueW& value);
void replacePlaceholder(std::string& text, std::string_view placeholder, std::string_view value);

// The fixed placeholders in their order, then every variable of the environment
// block ("NAME=value" entries, each ended by a NUL, the block by a second NUL;
// null means no variables) as "${NAME}" and, when that differs, "${NAME}" with
// NAME upper-cased.
void expandTextW(std::wstring& text, const ExpandValuesW& values, const wchar_t* environmentBlock);
void expandTextA(std::string& text, const ExpandValuesA& values, const char* environmentBlock);

// ---- Windows layer (ExpandWin.cpp) ----

// Expands UTF-16 text with the current launcher state and environment. With
// ansiPaths the launcher directory is its ANSI-safe 8-bit form and the user
// temporary directory the 8-bit base; otherwise the long-name directory and the
// UTF-16 base. Ends the launcher (message 1015) when no temporary base exists.
void expandVariablesW(std::wstring& text, bool ansiPaths);
// Expands 8-bit text (file-API code page) with the 8-bit values and environment.
void expandVariablesA(std::string& text);
