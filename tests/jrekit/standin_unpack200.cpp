// A stand-in for a Java runtime's bin\unpack200.exe. Called as
//   unpack200 [-r] PACKED JAR
// it writes JAR with the bytes of PACKED (a "packed jar" of the tests is the jar
// itself) and, with -r, removes PACKED. Every start appends its command line to
// "unpack200.runs" beside itself. "unpack200.cfg" beside it may hold "exit=N"
// (end with N without writing anything).
#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Returns the executable's directory with its trailing separator; with no separator, npos + 1
// wraps to 0 and the result is empty.
std::wstring ownDirectory() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

// Reads the whole file in 64 KiB chunks; a missing or unopenable file gives an empty string, the
// same as an empty file.
std::string readFile(const std::wstring& name) {
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string data;
    std::string chunk(65536, '\0');
    DWORD read = 0;
    while (ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &read, nullptr) && read > 0)
        data.append(chunk, 0, read);
    CloseHandle(file);
    return data;
}

// Converts to UTF-8 in two passes, first the size and then the data; if conversion fails, only the
// newline is appended.
void appendLine(const std::wstring& name, const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string line(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), line.data(), n, nullptr,
                            nullptr);
    line += "\n";
    HANDLE file = CreateFileW(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

// CREATE_ALWAYS truncates an existing JAR, and share mode 0 locks it while writing; success needs
// every byte written.
bool writeFile(const std::wstring& name, const std::string& data) {
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
                    written == data.size();
    CloseHandle(file);
    return ok;
}

}  // namespace

int main() {
    const std::wstring directory = ownDirectory();
    appendLine(directory + L"unpack200.runs", GetCommandLineW());

    const std::string config = readFile(directory + L"unpack200.cfg");
    // "exit=" counts wherever it appears in the file, and atoi reads the digits after it: "exit=7"
    // ends with 7, "exit=x" with 0. This happens before the arguments are read, so no file is
    // touched.
    const size_t exitAt = config.find("exit=");
    if (exitAt != std::string::npos) return std::atoi(config.c_str() + exitAt + 5);

    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    // argv[0] is the program itself, which is why the loop below starts at 1.
    std::vector<std::wstring> args(argv, argv + argc);
    LocalFree(argv);
    bool remove = false;
    std::vector<std::wstring> files;
    // "-r" may appear in any position; every other argument counts as a file, in order.
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == L"-r") remove = true;
        else files.push_back(args[i]);
    }
    // Exit codes: 2 when the count of files is wrong (for example "-r a b c" gives three), 3 when
    // PACKED does not exist, 4 when JAR cannot be written, 5 when removing PACKED fails.
    if (files.size() != 2) return 2;
    const DWORD attributes = GetFileAttributesW(files[0].c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return 3;
    // The JAR is written completely before PACKED is deleted, so a failed write never loses the
    // source.
    if (!writeFile(files[1], readFile(files[0]))) return 4;
    if (remove && !DeleteFileW(files[0].c_str())) return 5;
    return 0;
}
