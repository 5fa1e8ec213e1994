// Test program for the end-to-end tests: runs the launcher's payload extraction
// or variable expansion and prints what came out, one "key=value" line each.
// Texts are printed as hexadecimal bytes (UTF-16 texts as UTF-8), so that no
// code page stands between the program and the test.
//
//   payloadprobe extract create|precreated|into=HEX
//       reads the configuration of its own overlay; "precreated" creates the
//       launcher temporary directory first (as the installer does), "create"
//       lets extraction create it, "into" names an existing one. Prints
//       result, seconds (of the extraction alone), position and tempdir.
//   payloadprobe copy SOURCE TARGET
//       copies a file with CopyFileW; prints result and seconds.
//   payloadprobe expand W|WANSI|A TEXT_HEX [jvmhome=HEX] [tempdir=HEX]
//       expands the UTF-8 text (8-bit bytes for A) and prints result, with the
//       launcher's own values for comparison: moduledirW, moduledirA,
//       tempbaseW, tempbaseA.
#include <windows.h>

#include <cstdio>
#include <string>

#include "CommandLine.h"
#include "Config.h"
#include "Expand.h"
#include "JvmState.h"
#include "Paths.h"
#include "Payload.h"

namespace {

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string unhex(const std::wstring& text) {
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out += static_cast<char>(std::stoi(std::wstring(text, i, 2), nullptr, 16));
    return out;
}

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring fromUtf8(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

double seconds() {
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void print(const char* key, const std::string& value) {
    std::printf("%s=%s\n", key, value.c_str());
    std::fflush(stdout);
}

int extract(const ArgumentList& args, const std::wstring& mode) {
    readConfigBlock(args);
    const bool create = mode == L"create";
    if (mode.rfind(L"into=", 0) == 0) launcherTempDir = unhex(mode.substr(5));
    else if (!create) createLauncherTempDir();
    const double start = seconds();
    const int result = extractPayloadFiles(create);
    const double elapsed = seconds() - start;
    print("result", std::to_string(result));
    print("seconds", std::to_string(elapsed));
    print("position", std::to_string(unextractedPosition));
    print("tempdir", hex(launcherTempDir));
    return 0;
}

// Copies a file with CopyFileW and prints the time it took (the benchmark's
// reference for extraction).
int copy(const ArgumentList& args) {
    if (args.size() < 4) return 2;
    const double start = seconds();
    const bool ok = CopyFileW(args[2].c_str(), args[3].c_str(), FALSE);
    const double elapsed = seconds() - start;
    print("result", ok ? "0" : std::to_string(GetLastError()));
    print("seconds", std::to_string(elapsed));
    return ok ? 0 : 1;
}

int expand(const ArgumentList& args) {
    if (args.size() < 4) return 2;
    for (size_t i = 4; i < args.size(); ++i) {
        const std::wstring& option = args[i];
        if (option.rfind(L"jvmhome=", 0) == 0) jvmHome = unhex(option.substr(8));
        if (option.rfind(L"tempdir=", 0) == 0) launcherTempDir = unhex(option.substr(8));
    }
    const std::wstring& mode = args[2];
    const std::string input = unhex(args[3]);
    if (mode == L"A") {
        std::string text = input;
        expandVariablesA(text);
        print("result", hex(text));
    } else {
        std::wstring text = fromUtf8(input);
        expandVariablesW(text, mode == L"WANSI");
        print("result", hex(utf8(text)));
    }
    print("moduledirW", hex(utf8(moduleDirectoryW())));
    print("moduledirA", hex(moduleDirectoryA()));
    print("tempbaseW", hex(utf8(tempBaseDirectoryW(true))));
    print("tempbaseA", hex(tempBaseDirectory()));
    return 0;
}

}  // namespace

int wmain() {
    ArgumentList args;
    splitCommandLine(GetCommandLineW(), args);
    if (args.size() >= 3 && args[1] == L"extract") return extract(args, args[2]);
    if (args.size() >= 2 && args[1] == L"expand") return expand(args);
    if (args.size() >= 2 && args[1] == L"copy") return copy(args);
    std::fprintf(stderr, "usage: payloadprobe extract create|precreated|into=HEX | expand W|WANSI|A TEXT_HEX ... | copy SOURCE TARGET\n");
    return 2;
}
