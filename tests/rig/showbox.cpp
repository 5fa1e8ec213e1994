// showbox: the rig's own sample program. Writes given texts to standard output
// and error, shows a message box with a given caption and text, and exits with
// a given code (by default the id of the button that closed the box).
//
//   showbox [--caption-hex HEX] [--text-hex HEX] [--type N] [--exit N]
//           [--stdout-hex HEX] [--stderr-hex HEX] [--no-box]
//           [--print-cmdline] [--print-env NAME] [--print-marker-at-init]
//           [-- IGNORED...]
//
// Texts are hex-encoded UTF-8, so that any text arrives unchanged.
// --print-cmdline writes the process command line, --print-env the value of a
// variable (or "<unset>"), each as UTF-8 on its own line.
// --print-marker-at-init writes "set" or "unset": whether CVL_RIG_START_MARKER
// was still in the environment when the program's static initializers ran
// (the rig's start marker runs before them and removes it).
#include "RigText.h"
#include "RigWin.h"

#include <windows.h>

#include <cwchar>
#include <optional>
#include <string>

namespace {

const bool markerSetAtStaticInit = GetEnvironmentVariableW(L"CVL_RIG_START_MARKER", nullptr, 0) != 0;

std::optional<std::wstring> hexArgument(const wchar_t* value) {
    auto decoded = rig::hexDecode(rig::toUtf8(value));
    if (!decoded) return std::nullopt;
    return rig::fromUtf8(*decoded);
}

std::optional<long> number(const wchar_t* text) {
    wchar_t* end = nullptr;
    long value = std::wcstol(text, &end, 0);
    if (end == text || *end != L'\0') return std::nullopt;
    return value;
}

int usage() {
    rig::writeStd(STD_ERROR_HANDLE, "showbox: bad arguments\n");
    return 2;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring caption = L"showbox";
    std::wstring text;
    UINT type = MB_OK | MB_ICONERROR;
    std::optional<long> exitCode;
    bool showBox = true;
    for (int i = 1; i < argc; ++i) {
        std::wstring name = argv[i];
        if (name == L"--") break;
        if (name == L"--no-box") {
            showBox = false;
            continue;
        }
        if (name == L"--print-marker-at-init") {
            rig::writeStd(STD_OUTPUT_HANDLE, markerSetAtStaticInit ? "set\n" : "unset\n");
            continue;
        }
        if (name == L"--print-cmdline") {
            rig::writeStd(STD_OUTPUT_HANDLE, rig::toUtf8(GetCommandLineW()) + "\n");
            continue;
        }
        if (i + 1 >= argc) return usage();
        const wchar_t* value = argv[++i];
        if (name == L"--print-env") {
            DWORD size = GetEnvironmentVariableW(value, nullptr, 0);
            std::wstring content;
            if (size > 0) {
                content.resize(size);
                size = GetEnvironmentVariableW(value, content.data(), size);
                content.resize(size);
            }
            rig::writeStd(STD_OUTPUT_HANDLE,
                          (size > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND
                               ? rig::toUtf8(content)
                               : std::string("<unset>")) +
                              "\n");
        } else if (name == L"--type" || name == L"--exit") {
            auto parsed = number(value);
            if (!parsed) return usage();
            if (name == L"--type") type = static_cast<UINT>(*parsed);
            else exitCode = *parsed;
        } else {
            auto decoded = hexArgument(value);
            if (!decoded) return usage();
            if (name == L"--caption-hex") caption = *decoded;
            else if (name == L"--text-hex") text = *decoded;
            else if (name == L"--stdout-hex") rig::writeStd(STD_OUTPUT_HANDLE, rig::toUtf8(*decoded));
            else if (name == L"--stderr-hex") rig::writeStd(STD_ERROR_HANDLE, rig::toUtf8(*decoded));
            else return usage();
        }
    }
    int pressed = 0;
    if (showBox) pressed = MessageBoxW(nullptr, text.c_str(), caption.c_str(), type);
    return exitCode ? static_cast<int>(*exitCode) : pressed;
}
