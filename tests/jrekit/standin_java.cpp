// A stand-in for a Java runtime's java.exe/javaw.exe. It reads "standin.cfg"
// beside itself, one setting per line:
//   stderr=TEXT   a line written to standard error (repeatable, in order)
//   stdout=TEXT   a line written to standard output (repeatable, in order)
//   exit=N        the exit code (default 0)
//   hang=1        never end (after writing the lines)
// Without a file it behaves like a current runtime: it writes
// 'openjdk version "17.0.15" 2025-04-15' and two more lines to standard error.
// Every start appends its command line to "standin.runs" beside itself, so tests
// can tell whether and how often the runtime was run.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::wstring ownDirectory() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::string readFile(const std::wstring& name) {
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string data;
    std::string chunk(4096, '\0');
    DWORD read = 0;
    while (ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &read, nullptr) && read > 0)
        data.append(chunk, 0, read);
    CloseHandle(file);
    return data;
}

void appendFile(const std::wstring& name, const std::string& text) {
    HANDLE file = CreateFileW(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

void writeLine(DWORD which, const std::string& text) {
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    const std::string line = text + "\r\n";
    DWORD written = 0;
    WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

struct Behaviour {
    std::vector<std::pair<DWORD, std::string>> lines;
    int exitCode = 0;
    bool hang = false;
};

Behaviour readBehaviour(const std::wstring& directory) {
    Behaviour b;
    const std::string config = readFile(directory + L"standin.cfg");
    if (config.empty()) {
        b.lines = {{STD_ERROR_HANDLE, "openjdk version \"17.0.15\" 2025-04-15"},
                   {STD_ERROR_HANDLE, "OpenJDK Runtime Environment (build 17.0.15+6)"},
                   {STD_ERROR_HANDLE, "OpenJDK 64-Bit Server VM (build 17.0.15+6, mixed mode, sharing)"}};
        return b;
    }
    size_t pos = 0;
    while (pos < config.size()) {
        size_t end = config.find('\n', pos);
        if (end == std::string::npos) end = config.size();
        std::string line = config.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "stderr") b.lines.emplace_back(STD_ERROR_HANDLE, value);
        else if (key == "stdout") b.lines.emplace_back(STD_OUTPUT_HANDLE, value);
        else if (key == "exit") b.exitCode = std::atoi(value.c_str());
        else if (key == "hang") b.hang = value == "1";
    }
    return b;
}

int run() {
    const std::wstring directory = ownDirectory();
    const std::wstring commandLine = GetCommandLineW();
    std::string narrow;
    for (wchar_t c : commandLine) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    appendFile(directory + L"standin.runs", narrow + "\n");

    const Behaviour b = readBehaviour(directory);
    for (const auto& [which, text] : b.lines) writeLine(which, text);
    if (b.hang)
        for (;;) Sleep(INFINITE);
    return b.exitCode;
}

}  // namespace

#ifdef CVL_STANDIN_WINDOWED
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return run(); }
#else
int main() { return run(); }
#endif
