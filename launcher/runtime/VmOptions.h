// The JVM option list: launcher properties, configured VM parameters, a
// version-specific option line, -J arguments, locale options, the VM options file
// beside the launcher (and the files it includes) and the class path. Option
// texts are built in UTF-16 and become 8-bit (file-API code page) when added.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---- portable parsing ----

// The option lines of a VM options file as a text stream reads them with a
// 30000-byte line buffer (a longer line arrives in pieces of 29999 bytes; CR LF
// is read as a line feed, Ctrl-Z ends the text). Line ends and then leading and
// trailing spaces are removed; empty lines and lines starting with "#" are left out.
std::vector<std::string> vmOptionsFileLines(std::string_view content);

enum class OptionDirective { IncludeOptions, ClassPath, ClassPathPrefix, ClassPathSuffix, None };
// Recognises "-include-options ", "-classpath ", "-classpath/p ", "-classpath/a "
// at the start of an option text; rest receives the text behind the directive.
OptionDirective optionDirective(const std::wstring& text, std::wstring& rest);

// Joins each "-include-options" that is not the last argument with the next one
// (one blank between); every other argument stays as it is.
std::vector<std::wstring> joinIncludeArguments(const std::vector<std::wstring>& arguments);

// Byte-wise comparison of the version's beginning with the prefix.
bool versionPrefixMatches(const std::string& version, const std::string& prefix);

struct ClassPathEntry {
    char type = 0;          // 'A', 'D', 'E', 'S'; anything else is ignored
    bool required = false;  // marker "1"
    std::string name;       // not yet expanded
};
// Entries of classPath (121), separated by ";" (empty entries vanish).
std::vector<ClassPathEntry> parseClassPathEntries(const std::string& text);

// An environment value for the class path: one pair of enclosing double quotes
// removed.
std::string withoutEnclosingQuotes(const std::string& value);

// ---- the option list ----

// What the option list is built from (read from the configuration and the
// launcher state by the Windows layer).
struct VmOptionsInput {
    std::vector<std::string> launcherProperties;
    std::vector<std::wstring> arguments;  // the launcher's command-line arguments
    std::wstring vmParameters;             // vmParameters (123), decoded, not yet expanded
    struct VersionLine {
        std::string prefix;   // versionOptionPrefix(i)
        std::wstring text;    // versionOption(i), decoded, not yet expanded
    };
    // The lines of versionOptionCount (10200), up to and including the first without a prefix
    // entry (an empty prefix matches every version, so no later line is reached).
    std::vector<VersionLine> versionLines;
    int versionLineCount = 0;               // versionOptionCount (10200) as configured
    std::string javaVersion;                // of the chosen runtime; empty when unknown
    bool jArguments = false;                // jArgumentsToVm (125)
    std::string localeLanguage;
    std::string localeCountry;
    std::wstring launcherDirectory;   // long-name form, for relative includes without a base file
    std::string launcherTempDir;      // empty when none
    // Added right behind the archives of the temporary directory, before the
    // configured entries (the uninstaller's runtime jar, ending with ";").
    std::string classPathAfterTempDir;
    std::string classPathEntries;     // classPath (121)
};

// An opened VM options file: its bytes and the handle value the log shows.
struct OpenedFile {
    const void* handle = nullptr;
    std::string content;
};

// The operations the option list needs from the platform.
struct VmOptionsHost {
    // Expands in place within the capacity of the text (Expand.h).
    std::function<void(std::wstring&, bool ansiPaths, size_t capacity)> expandW;
    std::function<void(std::string&)> expandA;
    std::function<std::vector<std::wstring>(const std::wstring&)> split;
    std::function<std::string(const std::wstring&)> toFileCodePage;
    // 8-bit text of a VM options file line to UTF-16 (the file-API code page);
    // when not given, each byte becomes the code unit of the same value.
    std::function<std::wstring(const std::string&)> fromFileCodePage;
    // Relative path against a directory (ending with a separator).
    std::function<std::wstring(const std::wstring& path, const std::wstring& directory)> absolutePathW;
    // The one spelling of a file, to recognise a file that is already being read.
    std::function<std::wstring(const std::wstring& path)> fileIdentity;
    std::function<std::optional<OpenedFile>(const std::wstring& path)> openFile;
    // Opens the VM options file beside the launcher, or none; path receives the
    // name it was found under.
    std::function<std::optional<OpenedFile>(std::wstring& path)> openDefaultFile;
    std::function<bool(const std::string&)> pathExists;
    std::function<std::string(const std::string&)> absolutePathA;
    std::function<std::string(const std::string&)> absolutePathList;
    std::function<std::vector<std::string>(const std::string& dir, const std::string& ext)> listFiles;
    std::function<std::optional<std::string>(const std::string& name)> environment;
};

// At most this many VM options files are read at once (the default file
// included); a deeper include is refused.
inline constexpr int kMaxIncludeDepth = 16;
// At most this many includes are followed while one option list is built: files
// that include each other crosswise would otherwise be read once for every
// path through them (exponentially often), even within the depth bound.
inline constexpr int kMaxIncludes = 256;

struct VmOptionsResult {
    std::vector<std::string> options;
    // Nonzero when a required class path entry ends the launcher: message 1006
    // (file or directory missing) or 1008 (variable undefined), with its argument.
    int fatalMessageId = 0;
    std::string fatalArgument;
};

// The whole option list. The VM options file beside the launcher is opened
// (host.openDefaultFile) at its own turn, after the locale options.
VmOptionsResult assembleVmOptions(const VmOptionsInput& input, const VmOptionsHost& host);
// The same with the file beside the launcher given already opened.
VmOptionsResult assembleVmOptions(const VmOptionsInput& input, const std::optional<OpenedFile>& defaultFile,
                                  const std::wstring& defaultFilePath, const VmOptionsHost& host);

// ---- Windows layer (VmOptionsWin.cpp) ----

struct JavaVMInitArgs;

// The JNI arguments of JNI_CreateJavaVM together with the strings they point to.
class JvmOptions {
public:
    JvmOptions();
    explicit JvmOptions(std::vector<std::string> options);
    JvmOptions(JvmOptions&&) noexcept;
    JvmOptions& operator=(JvmOptions&&) noexcept;
    ~JvmOptions();
    const std::vector<std::string>& options() const;
    JavaVMInitArgs* initArgs();

private:
    struct Records;
    std::unique_ptr<Records> records_;
};

// When set (the uninstaller), appends its entries to the class path right
// behind the archives of the launcher temporary directory.
using ClassPathAddition = void (*)(std::string& classPath);
extern ClassPathAddition classPathAfterTempDir;

// Builds the option list for the chosen runtime; ends the launcher with message
// 1006 or 1008 for a required class path entry that is missing.
JvmOptions buildJvmOptions(const std::vector<std::string>& launcherProperties,
                           const std::vector<std::wstring>& arguments);
