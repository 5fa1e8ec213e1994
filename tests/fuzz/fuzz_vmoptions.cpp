// A VM options file and class path entries of any content, with includes that
// name the same file again (the include bound must hold).
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/CommandLine.h"
#include "base/Format.h"
#include "runtime/VmOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The first line is the class path configuration; the rest is the options file.
    const size_t cut = bytes.find('\n');
    VmOptionsInput input;
    input.launcherProperties = {"-Dvelto.a=1"};
    input.arguments = {L"prog.exe", L"-J-Xmx1m", L"-Dsun.locale.formatasdefault=x"};
    input.jArguments = true;
    input.localeLanguage = "de";
    input.localeCountry = "CH";
    input.launcherDirectory = L"C:\\app\\";
    input.launcherTempDir = "C:\\t";
    input.javaVersion = "17.0.1";
    input.versionLines = {{"17", L"-Dv=1 -include-options self.vmoptions"}};
    input.classPathEntries = cut == std::string::npos ? bytes : bytes.substr(0, cut);
    OpenedFile file;
    file.content = cut == std::string::npos ? std::string() : bytes.substr(cut + 1);

    VmOptionsHost host;
    host.expandW = [](std::wstring&, bool, size_t) {};
    host.expandA = [](std::string&) {};
    host.split = [](const std::wstring& text) {
        ArgumentList list;
        splitCommandLine(text, list);
        return list;
    };
    host.toFileCodePage = [](const std::wstring& text) { return narrowBytes(text); };
    host.absolutePathW = [](const std::wstring& path, const std::wstring& dir) { return dir + path; };
    host.fileIdentity = [](const std::wstring& path) { return path; };
    // Every include opens the same content: only the bound ends the nesting.
    host.openFile = [&file](const std::wstring& path) -> std::optional<OpenedFile> {
        if (path.size() > 4096) return std::nullopt;
        return file;
    };
    host.pathExists = [](const std::string& path) { return !path.empty() && path[0] == 'C'; };
    host.absolutePathA = [](const std::string& path) { return "C:\\app\\" + path; };
    host.absolutePathList = [](const std::string& text) { return text; };
    host.listFiles = [](const std::string&, const std::string& ext) { return std::vector<std::string>{"a." + ext}; };
    host.environment = [](const std::string& name) -> std::optional<std::string> {
        if (name.empty() || name[0] == 'U') return std::nullopt;
        return "\"" + name + "\"";
    };
    (void)assembleVmOptions(input, file, L"C:\\app\\self.vmoptions", host);
    return 0;
}
