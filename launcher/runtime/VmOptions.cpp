/*
 * Builds the ordered JVM option list. The parts are added in a fixed order: launcher properties,
 * VM parameters, one version-specific line, -J arguments, locale options, then the default VM
 * options file. The class path option comes last. Every text passes through
 * OptionBuilder::addText, which either appends an option or acts on a directive. An include
 * directive recurses through includeFile and readFile, with the reading stack and an include
 * counter bounding the recursion. Class path directives are only recorded while the options are
 * read. addClassPath combines them at the end and reports a missing required entry through the
 * result instead of throwing.
 */
#include "runtime/VmOptions.h"

#include <algorithm>

#include "overlay/ConfigIds.h"
#include "base/Expand.h"
#include "base/Format.h"
#include "base/Log.h"
#include "base/Paths.h"

namespace {

// A text stream's line buffer of 30000 bytes holds 29999 characters.
constexpr size_t kLineChunk = 29999;

// Each directive includes its trailing blank. A text such as "-classpath" with nothing behind it
// is therefore an ordinary option.
constexpr std::wstring_view kIncludeOptions = L"-include-options ";
constexpr std::wstring_view kClassPath = L"-classpath ";
// Testing "-classpath " before this prefix cannot shadow it, because the two differ at the
// eleventh character (blank versus '/').
constexpr std::wstring_view kClassPathPrefix = L"-classpath/p ";
constexpr std::wstring_view kClassPathSuffix = L"-classpath/a ";
// Matches any value of the property. The "=true" form below is compared whole.
constexpr std::wstring_view kFormatAsDefault = L"-Dsun.locale.formatasdefault=";
constexpr std::wstring_view kFormatAsDefaultTrue = L"-Dsun.locale.formatasdefault=true";

bool startsWith(const std::wstring& text, std::wstring_view prefix) {
    return text.size() >= prefix.size() && std::wstring_view(text).substr(0, prefix.size()) == prefix;
}

// Only line-feed and carriage-return characters at the end are removed, then blanks; tabs stay.
// For example, "  -Xmx1g \r\n" becomes "-Xmx1g".
std::string trimmedOptionLine(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    const size_t first = line.find_first_not_of(' ');
    // A line of blanks only becomes empty, and vmOptionsFileLines then drops it.
    if (first == std::string::npos) return {};
    const size_t last = line.find_last_not_of(' ');
    return line.substr(first, last - first + 1);
}

std::wstring directoryOf(const std::wstring& file) {
    // The separator is kept, because absolutePathW expects a directory ending with one. A name
    // without any separator yields an empty directory.
    const size_t slash = file.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : file.substr(0, slash + 1);
}

// One run of the option list: the list, the class path directives and the VM
// options files being read.
class OptionBuilder {
public:
    // Only references are kept, so input and host must outlive the builder.
    OptionBuilder(const VmOptionsInput& input, const VmOptionsHost& host) : input_(input), host_(host) {}

    void addText(const std::wstring* baseFile, const std::wstring& text);
    void readFile(const std::wstring* baseFile, const std::optional<OpenedFile>& file);
    void addArgumentList(const std::vector<std::wstring>& arguments);
    void addVmParameters();
    void addVersionSpecificLine();
    void addJArguments();
    void addLocaleOptions();
    bool addClassPath(VmOptionsResult& result);

    // Options in the order they were added, already converted to the file-API code page.
    std::vector<std::string> options;
    // Works as a stack. includeFile pushes the identity before reading a file and pops it
    // afterwards.
    std::vector<std::wstring> reading;  // identities of the files being read

private:
    void includeFile(const std::wstring* baseFile, const std::wstring& name);
    bool addArchives(std::string& classPath, const std::string& directory, const std::string& extension);
    bool addClassPathEntries(std::string& classPath, VmOptionsResult& result);

    const VmOptionsInput& input_;
    const VmOptionsHost& host_;
    // A later directive of the same kind overwrites an earlier one. replacement_ replaces the
    // configured entries even when it is empty, while an empty prefix or suffix adds nothing.
    std::optional<std::string> replacement_, prefix_, suffix_;
    // Never decremented, so it counts across the whole build, not per nesting level.
    int includes_ = 0;  // includes followed so far
};

void OptionBuilder::addText(const std::wstring* baseFile, const std::wstring& text) {
    std::wstring rest;
    // rest receives the text behind the directive, for example "x.vmoptions" from
    // "-include-options x.vmoptions".
    switch (optionDirective(text, rest)) {
        case OptionDirective::IncludeOptions: includeFile(baseFile, rest); return;
        case OptionDirective::ClassPath: replacement_ = host_.toFileCodePage(rest); return;
        case OptionDirective::ClassPathPrefix: prefix_ = host_.toFileCodePage(rest); return;
        case OptionDirective::ClassPathSuffix: suffix_ = host_.toFileCodePage(rest); return;
        case OptionDirective::None: options.push_back(host_.toFileCodePage(text)); return;
    }
}

void OptionBuilder::includeFile(const std::wstring* baseFile, const std::wstring& name) {
    std::wstring expanded = name;
    // Unlike file lines, the include name is expanded with ansiPaths false.
    host_.expandW(expanded, false, kExpandCapacityText);
    logMessage(L"after exp from %s %s", expanded.c_str(), name.c_str());
    std::wstring resolved = expanded;
    // A relative name resolves against the including file's directory. Without a base file
    // (command line, parameters, default file) it resolves against the launcher directory.
    if (isRelativePath(expanded))
        resolved = host_.absolutePathW(expanded, baseFile ? directoryOf(*baseFile) : input_.launcherDirectory);

    // Files that include each other would be read without end: a file that is
    // already being read is refused, and so is nesting beyond a fixed depth.
    const std::wstring identity = host_.fileIdentity(resolved);
    for (const std::wstring& open : reading) {
        if (open == identity) {
            logMessage(L"vmoptions file %s is already being read, not included again", resolved.c_str());
            return;
        }
    }
    // The size of the reading stack is the current nesting depth, and the default file pushed by
    // assembleVmOptions counts toward it.
    if (static_cast<int>(reading.size()) >= kMaxIncludeDepth) {
        logMessage(L"vmoptions file %s nested too deeply, not included", resolved.c_str());
        return;
    }
    if (includes_ >= kMaxIncludes) {
        logMessage(L"vmoptions file %s not included: %d includes followed already", resolved.c_str(), kMaxIncludes);
        return;
    }
    // The include is counted before the open attempt, so a file that cannot be opened still uses
    // up one of kMaxIncludes.
    ++includes_;

    // A file that cannot be opened is only logged; readFile then returns without adding anything.
    const std::optional<OpenedFile> file = host_.openFile(resolved);
    logMessage(L"adding vmoptions from (%p) <%s> (%s)", file ? file->handle : nullptr, resolved.c_str(),
               expanded.c_str());
    // The push comes before reading so the file cannot include itself further down. The pop comes
    // after so a later sibling include of the same file is accepted again.
    reading.push_back(identity);
    readFile(&resolved, file);
    reading.pop_back();
    logMessage(L"adding vmoptions 2");
    logMessage(L"adding vmoptions 3");
}

void OptionBuilder::readFile(const std::wstring* baseFile, const std::optional<OpenedFile>& file) {
    if (!file) return;
    for (const std::string& line : vmOptionsFileLines(file->content)) {
        // Without a converter, each byte is widened to the code unit of the same value.
        std::wstring text = host_.fromFileCodePage ? host_.fromFileCodePage(line) : widenBytes(line);
        host_.expandW(text, true, kExpandCapacityVmOptionsLine);
        addText(baseFile, text);
    }
}

void OptionBuilder::addArgumentList(const std::vector<std::wstring>& arguments) {
    // Joining first lets "-include-options" given as two separate arguments reach addText as one
    // directive text.
    for (const std::wstring& text : joinIncludeArguments(arguments)) addText(nullptr, text);
}

void OptionBuilder::addVmParameters() {
    std::wstring parameters = input_.vmParameters;
    // The parameters are expanded before they are split, so an expanded value containing blanks
    // becomes several arguments.
    host_.expandW(parameters, true, kExpandCapacityText);
    const std::vector<std::wstring> arguments = host_.split(parameters);
    logMessage(L"adding options");
    addArgumentList(arguments);
}

void OptionBuilder::addVersionSpecificLine() {
    if (input_.versionLines.empty()) return;
    // The count is only logged. The walk below runs over the lines actually present.
    const int count = std::max(input_.versionLineCount, static_cast<int>(input_.versionLines.size()));
    logMessage(L"check %d version specific vm option lines for %S", count, input_.javaVersion.c_str());
    // An unknown runtime version adds no version line at all.
    if (input_.javaVersion.empty()) return;
    // Only the first line whose prefix matches is used. For example, version "1.8.0_202" matches
    // prefix "1.8" and the walk stops there.
    for (const VmOptionsInput::VersionLine& line : input_.versionLines) {
        const bool match = versionPrefixMatches(input_.javaVersion, line.prefix);
        logMessage(L"checking version %S %d", line.prefix.c_str(), match ? 1 : 0);
        if (!match) continue;
        logMessage(L"adding specific %s", line.text.c_str());
        std::wstring text = line.text;
        host_.expandW(text, true, kExpandCapacityText);
        addArgumentList(host_.split(text));
        return;
    }
}

void OptionBuilder::addJArguments() {
    if (!input_.jArguments) return;
    for (const std::wstring& argument : input_.arguments)
        if (startsWith(argument, L"-J") && argument.size() > 2) addText(nullptr, argument.substr(2));
}

void OptionBuilder::addLocaleOptions() {
    const std::wstring* formatAsDefault = nullptr;
    for (const std::wstring& argument : input_.arguments)
        if (startsWith(argument, kFormatAsDefault)) formatAsDefault = &argument;
    if (formatAsDefault != nullptr) addText(nullptr, *formatAsDefault);
    // Only the exact "=true" form suppresses the language and country options. With "=false" both
    // are still added.
    if (formatAsDefault != nullptr && *formatAsDefault == kFormatAsDefaultTrue) return;
    if (!input_.localeLanguage.empty())
        addText(nullptr, formatText(L"-Duser.language=%S", input_.localeLanguage.c_str()));
    if (!input_.localeCountry.empty())
        addText(nullptr, formatText(L"-Duser.country=%S", input_.localeCountry.c_str()));
}

bool OptionBuilder::addArchives(std::string& classPath, const std::string& directory, const std::string& extension) {
    // The result reports whether the directory exists, not whether it held any archive. Each
    // archive is appended with a trailing ';'.
    if (!host_.pathExists(directory)) return false;
    for (const std::string& name : host_.listFiles(directory, extension))
        classPath += directory + "\\" + name + ";";
    return true;
}

bool OptionBuilder::addClassPathEntries(std::string& classPath, VmOptionsResult& result) {
    logMessage(L"classpath entry %S", input_.classPathEntries.c_str());
    const std::vector<ClassPathEntry> entries = parseClassPathEntries(input_.classPathEntries);
    logMessage(L"classpath entries %d", static_cast<int>(entries.size()));
    for (const ClassPathEntry& entry : entries) {
        std::string name = entry.name;
        // Entry names are expanded here, after parsing, so an expanded value containing ';' does
        // not split the entry.
        host_.expandA(name);
        bool found = false;
        switch (entry.type) {
            case 'A':
            case 'D': {
                const std::string resolved = host_.absolutePathList(name);
                // an empty element would put the working directory on the class path
                if (!resolved.empty()) classPath += resolved + ";";
                // found tests the resolved text as one path, even when absolutePathList produced a
                // list.
                found = host_.pathExists(resolved);
                break;
            }
            case 'E': {
                const std::optional<std::string> value = host_.environment(name);
                // An undefined variable ends the build only for a required entry with message
                // 1008. Otherwise the entry is skipped without touching the class path.
                if (!value) {
                    if (entry.required) {
                        result.fatalMessageId = ConfigId::messageEnvVarUndefined;
                        result.fatalArgument = name;
                        return false;
                    }
                    continue;
                }
                const std::string text = withoutEnclosingQuotes(*value);
                // found looks at the raw value while the class path uses the unquoted text. A
                // value of exactly two quotes therefore counts as found but adds nothing.
                found = !value->empty();
                // A ';' is appended unless the value already ends with one. For example,
                // "a.jar;b.jar" becomes "a.jar;b.jar;".
                if (!text.empty()) classPath += text.back() == ';' ? text : text + ";";
                break;
            }
            case 'S': {
                const std::string directory = host_.absolutePathA(name);
                // Only the jar pass decides found, and it does so by the directory existing. The
                // zip pass adds its archives without affecting the outcome.
                found = addArchives(classPath, directory, "jar");
                addArchives(classPath, directory, "zip");
                break;
            }
            default:
                // Unknown entry types are skipped even when marked required.
                continue;
        }
        if (entry.required && !found) {
            result.fatalMessageId = ConfigId::messageClassPathMissing;
            result.fatalArgument = name;
            return false;
        }
    }
    return true;
}

bool OptionBuilder::addClassPath(VmOptionsResult& result) {
    // Called after every file has been read, because the directives recorded in replacement_,
    // prefix_ and suffix_ only become final then. The order is prefix, temporary-directory
    // archives (jar, zip, then the user subdirectory), the after-temp-dir text, replacement or
    // configured entries, and finally suffix.
    std::string classPath;
    if (prefix_ && !prefix_->empty()) classPath += *prefix_ + ";";
    if (!input_.launcherTempDir.empty()) {
        addArchives(classPath, input_.launcherTempDir, "jar");
        addArchives(classPath, input_.launcherTempDir, "zip");
        const std::string user = input_.launcherTempDir + "\\user";
        addArchives(classPath, user, "jar");
        addArchives(classPath, user, "zip");
    }
    classPath += input_.classPathAfterTempDir;
    if (replacement_) {
        classPath += *replacement_;
    } else if (!addClassPathEntries(classPath, result)) {
        // The options are left in the builder, so the returned result carries only the fatal
        // message id and argument.
        return false;
    }
    if (suffix_ && !suffix_->empty()) {
        // A separator is added only when the text before does not already end with one.
        if (!classPath.empty() && classPath.back() != ';') classPath += ";";
        classPath += *suffix_;
    }
    while (!classPath.empty() && classPath.back() == ';') classPath.pop_back();
    options.push_back("-Djava.class.path=" + classPath);
    return true;
}

}  // namespace

std::vector<std::string> vmOptionsFileLines(std::string_view content) {
    std::vector<std::string> lines;
    std::string line;
    auto finish = [&] {
        // The line is moved out and then cleared, which leaves the moved-from string in a known
        // empty state for the next line.
        std::string option = trimmedOptionLine(std::move(line));
        line.clear();
        if (!option.empty() && option[0] != '#') lines.push_back(std::move(option));
    };
    for (size_t i = 0; i < content.size(); ++i) {
        const char c = content[i];
        // Ctrl-Z ends the text even in the middle of a line. What was already collected for that
        // line is still finished below.
        if (c == '\x1a') break;
        // The CR of a CR LF pair is skipped. A lone CR stays inside the line and is only removed
        // when it stands at the line's end.
        if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n') continue;
        line.push_back(c);
        // A line of 60000 characters before its line feed arrives as pieces of 29999, 29999 and 2
        // characters. Each piece is trimmed separately, and a piece starting with "#" is dropped.
        if (c == '\n' || line.size() == kLineChunk) finish();
    }
    // Handles a last line that has no line end.
    if (!line.empty()) finish();
    return lines;
}

OptionDirective optionDirective(const std::wstring& text, std::wstring& rest) {
    static constexpr std::pair<std::wstring_view, OptionDirective> kDirectives[] = {
        {kIncludeOptions, OptionDirective::IncludeOptions},
        {kClassPath, OptionDirective::ClassPath},
        {kClassPathPrefix, OptionDirective::ClassPathPrefix},
        {kClassPathSuffix, OptionDirective::ClassPathSuffix},
    };
    for (const auto& [prefix, directive] : kDirectives) {
        if (startsWith(text, prefix)) {
            rest = text.substr(prefix.size());
            return directive;
        }
    }
    // rest is cleared so the caller never sees text left from an earlier call.
    rest.clear();
    return OptionDirective::None;
}

std::vector<std::wstring> joinIncludeArguments(const std::vector<std::wstring>& arguments) {
    std::vector<std::wstring> texts;
    for (size_t i = 0; i < arguments.size(); ++i) {
        // Only an exact "-include-options" is joined. For example, {"-include-options",
        // "a.vmoptions", "-Xmx1g"} becomes {"-include-options a.vmoptions", "-Xmx1g"}. A trailing
        // "-include-options" has no blank and so stays an ordinary option.
        if (arguments[i] == L"-include-options" && i + 1 < arguments.size()) {
            texts.push_back(arguments[i] + L" " + arguments[i + 1]);
            ++i;
        } else {
            texts.push_back(arguments[i]);
        }
    }
    return texts;
}

bool versionPrefixMatches(const std::string& version, const std::string& prefix) {
    // An empty prefix matches every version.
    return version.size() >= prefix.size() && version.compare(0, prefix.size(), prefix) == 0;
}

std::vector<ClassPathEntry> parseClassPathEntries(const std::string& text) {
    std::vector<ClassPathEntry> entries;
    for (const std::string& item : splitSkippingEmpty(text, ';')) {
        ClassPathEntry entry;
        // The items are never empty, so item[0] exists. For example, "D1lib\\app.jar" gives type
        // 'D', required, name "lib\\app.jar". Any second character other than '1' means not
        // required.
        entry.type = item[0];
        entry.required = item.size() > 1 && item[1] == '1';
        if (item.size() > 2) entry.name = item.substr(2);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string withoutEnclosingQuotes(const std::string& value) {
    // Only one enclosing pair is removed. A lone quote, or quotes at one end only, stay.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
    return value;
}

VmOptionsResult assembleVmOptions(const VmOptionsInput& input, const VmOptionsHost& host) {
    VmOptionsResult result;
    OptionBuilder builder(input, host);
    // Launcher properties come first, ahead of everything the builder adds.
    builder.options = input.launcherProperties;
    builder.addVmParameters();
    builder.addVersionSpecificLine();
    builder.addJArguments();
    builder.addLocaleOptions();
    std::wstring defaultFilePath;
    const std::optional<OpenedFile> defaultFile =
        host.openDefaultFile ? host.openDefaultFile(defaultFilePath) : std::nullopt;
    // The default file's identity is pushed so that it cannot include itself.
    if (defaultFile) builder.reading.push_back(host.fileIdentity(defaultFilePath));
    // the lines of the default file have no base file: relative includes resolve
    // against the launcher directory
    builder.readFile(nullptr, defaultFile);
    // Cleared so the default file's entry does not remain on the stack.
    builder.reading.clear();
    if (!builder.addClassPath(result)) return result;
    result.options = std::move(builder.options);
    return result;
}

VmOptionsResult assembleVmOptions(const VmOptionsInput& input, const std::optional<OpenedFile>& defaultFile,
                                  const std::wstring& defaultFilePath, const VmOptionsHost& host) {
    VmOptionsHost withFile = host;
    // The lambda captures by reference. This works because withFile is used only within the call
    // below, while the referenced arguments are alive.
    withFile.openDefaultFile = [&](std::wstring& path) {
        path = defaultFilePath;
        return defaultFile;
    };
    return assembleVmOptions(input, withFile);
}
