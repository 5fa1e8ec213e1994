// Variable expansion: placeholders for the launcher's directories, the path-list
// separator, the Java home and environment variables ("${NAME}") are replaced in
// place, immediately before a text is used. A text grows up to the capacity its
// caller gives, never beyond.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Capacities of the expanded texts, in characters (UTF-16 code units or bytes),
// as the buffers the launcher keeps them in count them: with the terminating
// NUL, so a text holds at most one character less.
inline constexpr size_t kExpandCapacityText = 6000;          // configuration texts and paths
inline constexpr size_t kExpandCapacityArguments = 2000;     // the application arguments (appArguments, 124)
inline constexpr size_t kExpandCapacityVmOptionsLine = 30000;  // one line of a VM options file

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
    // 8-bit text that goes in as decoded by its code page.
    static ExpandValueW bytes(std::string value, std::wstring decoded);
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

// Replaces the fixed placeholders in their order, then every variable of the
// environment block ("NAME=value" entries, each ended by a NUL, the block by a
// second NUL; null means no variables) as "${NAME}" and, when that differs,
// "${NAME}" with NAME upper-cased.
//
// Each placeholder is replaced everywhere from the start on; the search resumes
// behind each inserted value, so a value holding the placeholder itself is
// inserted once and not expanded again. Every replacement logs
// "expanding2 <placeholder> to <value> in <text as it now stands>.".
//
// Bounds, so that values holding the placeholders of later variables cannot
// double the text step after step: a replacement that would make the text longer
// than capacity - 1 characters is not made, and the expansion stops there (one
// "ERROR: expansion stopped ..." line; the text keeps every replacement made so
// far and nothing else). Replacements that do not lengthen the text are always
// made. The log lines of one expansion show the whole text until they have shown
// four capacities' worth of text; from then on they show "[N characters]" instead.
// For a given environment block, the time of one expansion is linear in the
// capacity.
void expandTextW(std::wstring& text, const ExpandValuesW& values, const wchar_t* environmentBlock,
                 size_t capacity = kExpandCapacityText);
void expandTextA(std::string& text, const ExpandValuesA& values, const char* environmentBlock,
                 size_t capacity = kExpandCapacityText);

// ---- Windows layer (ExpandWin.cpp) ----

// Expands UTF-16 text with the current launcher state and environment. With
// ansiPaths the launcher directory is its ANSI-safe 8-bit form and the user
// temporary directory the 8-bit base; otherwise the long-name directory and the
// UTF-16 base. Ends the launcher (message 1015) when no temporary base exists.
// capacity: that of the caller's text (see above).
void expandVariablesW(std::wstring& text, bool ansiPaths, size_t capacity = kExpandCapacityText);
// Expands 8-bit text (file-API code page) with the 8-bit values and environment.
void expandVariablesA(std::string& text, size_t capacity = kExpandCapacityText);
