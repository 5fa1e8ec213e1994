// Windows layer of the JVM option list: configuration, files, environment,
// code-page conversion and the JNI argument records.
#include <windows.h>

#include <jni.h>

#include <cstdio>
#include <memory>

#include "base/CommandLine.h"
#include "overlay/Config.h"
#include "overlay/ConfigIds.h"
#include "base/Expand.h"
#include "base/Format.h"
#include "runtime/JvmState.h"
#include "base/Locale.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "runtime/VmOptions.h"
#include "base/WinText.h"

// Kept on the heap so that the pointers inside stay valid when a JvmOptions is moved. Each
// optionString points into a string's buffer, and args.options points at the options vector.
struct JvmOptions::Records {
    std::vector<std::string> strings;
    std::vector<JavaVMOption> options;
    JavaVMInitArgs args{};
};

// Gives arguments with zero options.
JvmOptions::JvmOptions() : JvmOptions(std::vector<std::string>{}) {}

JvmOptions::JvmOptions(std::vector<std::string> options) : records_(std::make_unique<Records>()) {
    records_->strings = std::move(options);
    records_->options.resize(records_->strings.size());
    for (size_t i = 0; i < records_->strings.size(); ++i) {
        // data() of a non-const string gives the writable char pointer that JavaVMOption expects.
        // These pointers remain valid while strings is not modified.
        records_->options[i].optionString = records_->strings[i].data();
        records_->options[i].extraInfo = nullptr;
    }
    records_->args.version = JNI_VERSION_1_2;
    records_->args.nOptions = static_cast<jint>(records_->options.size());
    records_->args.options = records_->options.data();
    records_->args.ignoreUnrecognized = JNI_TRUE;
}

JvmOptions::JvmOptions(JvmOptions&&) noexcept = default;
JvmOptions& JvmOptions::operator=(JvmOptions&&) noexcept = default;
JvmOptions::~JvmOptions() = default;

// Both results point into records_, so they are only usable while the object they came from, or
// the one it was moved into, lives.
const std::vector<std::string>& JvmOptions::options() const { return records_->strings; }
JavaVMInitArgs* JvmOptions::initArgs() { return &records_->args; }

namespace {

// Characters the code page cannot represent become its default character
// (never a look-alike).
std::string toFileCodePage(const std::wstring& text) { return toFileApiOptionText(text); }

std::optional<OpenedFile> openFile(const std::wstring& path) {
    // Binary mode passes CR LF and Ctrl-Z unchanged to vmOptionsFileLines, which handles them
    // itself.
    const std::unique_ptr<FILE, int (*)(FILE*)> file(_wfopen(path.c_str(), L"rb"), fclose);
    if (!file) return std::nullopt;
    OpenedFile opened;
    // The stream is closed on return, so the handle is kept only as a value for the log.
    opened.handle = file.get();
    std::string chunk(65536, '\0');
    size_t read = 0;
    while ((read = fread(chunk.data(), 1, chunk.size(), file.get())) > 0) opened.content.append(chunk, 0, read);
    return opened;
}

std::optional<std::string> environmentValue(const std::string& name) {
    // Clearing the error first lets a zero result be told apart: an undefined variable reports
    // ERROR_ENVVAR_NOT_FOUND, while any other zero result is taken as a defined, empty value.
    SetLastError(ERROR_SUCCESS);
    const DWORD needed = GetEnvironmentVariableA(name.c_str(), nullptr, 0);
    if (needed == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    // needed includes the terminating NUL. The second call returns the length without it.
    std::string value(needed, '\0');
    const DWORD length = GetEnvironmentVariableA(name.c_str(), value.data(), needed);
    // A length that does not fit the size just queried is treated as undefined.
    if (length >= needed) return std::nullopt;
    value.resize(length);
    return value;
}

std::wstring withoutExe(const std::wstring& name) {
    // The last four characters are dropped whatever they are. For example, "app.exe" becomes
    // "app".
    return name.size() >= 4 ? name.substr(0, name.size() - 4) : name;
}

// The VM options file beside the launcher: "<name>.vmoptions" in place of
// ".exe", then "<name>.exe.vmoptions", for the long module name and then for the
// name as the system reports it.
std::optional<OpenedFile> openDefaultVmOptionsFile(std::wstring& path) {
    // For "app.exe" the candidates are "app.vmoptions" and then "app.exe.vmoptions". The same two
    // names built from the system-reported module name follow.
    const std::wstring longName = moduleFileNameW();
    path = withoutExe(longName) + L".vmoptions";
    std::optional<OpenedFile> file = openFile(path);
    logMessage(L"vmoptions2: exe %s file: %s, file: %p", longName.c_str(), path.c_str(),
               file ? file->handle : nullptr);
    if (!file) {
        path = longName + L".vmoptions";
        file = openFile(path);
        logMessage(L"vmoptions: opts2: %s, file: %p", path.c_str(), file ? file->handle : nullptr);
    }
    if (!file) {
        const std::wstring reported = systemModuleFileNameW();
        path = withoutExe(reported) + L".vmoptions";
        file = openFile(path);
        if (!file) {
            path = reported + L".vmoptions";
            file = openFile(path);
        }
    }
    logMessage(L"default vmoptions file: %p", file ? file->handle : nullptr);
    return file;
}

// Connects each host operation to its Windows implementation, so the portable builder never calls
// the platform directly.
VmOptionsHost windowsHost() {
    VmOptionsHost host;
    host.expandW = [](std::wstring& text, bool ansiPaths, size_t capacity) {
        expandVariablesW(text, ansiPaths, capacity);
    };
    host.expandA = [](std::string& text) { expandVariablesA(text); };
    host.split = [](const std::wstring& text) {
        ArgumentList list;
        splitCommandLine(text, list);
        return list;
    };
    host.toFileCodePage = toFileCodePage;
    host.fromFileCodePage = fromFileApiText;
    host.absolutePathW = [](const std::wstring& path, const std::wstring& directory) {
        return absolutePath(path, &directory);
    };
    host.fileIdentity = [](const std::wstring& path) { return fullPath(path, false); };
    host.openFile = openFile;
    host.openDefaultFile = openDefaultVmOptionsFile;
    host.pathExists = [](const std::string& path) { return pathExists(path); };
    host.absolutePathA = [](const std::string& path) { return absolutePath(path); };
    host.absolutePathList = [](const std::string& text) { return absolutePathList(text); };
    host.listFiles = [](const std::string& dir, const std::string& ext) { return listFilesByExtension(dir, ext); };
    host.environment = environmentValue;
    return host;
}

}  // namespace

ClassPathAddition classPathAfterTempDir = nullptr;

JvmOptions buildJvmOptions(const std::vector<std::string>& launcherProperties,
                           const std::vector<std::wstring>& arguments) {
    VmOptionsInput input;
    input.launcherProperties = launcherProperties;
    input.arguments = arguments;
    // 8-bit texts are decoded with the file-API code page, so that they convert
    // back to the same bytes when they become options.
    input.vmParameters = fromFileApiText(configStringCopy(ConfigId::vmParameters));
    // A count far beyond the lines present must not drive the work: the first
    // line without a prefix entry matches every version and ends the walk.
    input.versionLineCount = configInt(ConfigId::versionOptionCount);
    // The second bound limits i in relation to versionOption(0)'s id, independently of the
    // configured count.
    for (int i = 0; i < input.versionLineCount && i < (INT32_MAX - ConfigId::versionOption(0)) / 2; ++i) {
        // The presence check comes before the copy. A missing prefix is copied as an empty one,
        // which matches every version, so the loop stops right after it.
        const bool hasPrefix = configHasString(ConfigId::versionOptionPrefix(i));
        input.versionLines.push_back({configStringCopy(ConfigId::versionOptionPrefix(i)),
                                      fromFileApiText(configStringCopy(ConfigId::versionOption(i)))});
        if (!hasPrefix) break;
    }
    input.javaVersion = jvmVersionText;
    input.jArguments = configInt(ConfigId::jArgumentsToVm) != 0;
    input.localeLanguage = localeLanguage;
    input.localeCountry = localeCountry;
    input.launcherDirectory = moduleDirectoryW();
    input.launcherTempDir = launcherTempDir;
    input.classPathEntries = configStringCopy(ConfigId::classPath);
    // The addition fills the text that addClassPath places behind the temporary-directory
    // archives.
    if (classPathAfterTempDir != nullptr) classPathAfterTempDir(input.classPathAfterTempDir);

    const VmOptionsHost host = windowsHost();
    VmOptionsResult result = assembleVmOptions(input, host);
    // Options are taken from the result only when no fatal message id was set.
    if (result.fatalMessageId != 0) fatalMessage(result.fatalMessageId, result.fatalArgument.c_str());

    // The option strings are moved into the records, so the pointers handed to JNI refer to this
    // object's storage.
    JvmOptions jvmOptions(std::move(result.options));
    logMessage(L"vmoption count %d", static_cast<int>(jvmOptions.options().size()));
    for (size_t i = 0; i < jvmOptions.options().size(); ++i)
        logMessage(L"vmoption %d: %S", static_cast<int>(i), jvmOptions.options()[i].c_str());
    return jvmOptions;
}
