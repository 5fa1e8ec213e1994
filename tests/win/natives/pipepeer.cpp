// The far end of a pipe for the channel tests, speaking the block format with
// raw Win32 calls so that it can break it:
//   pipepeer NAME LENGTH COUNT   opens the pipe as a client, writes a length
//                                field of LENGTH (any 32-bit value) and COUNT
//                                data bytes (0, 1, 2, ...), waits until they
//                                are read, and exits without closing; with
//                                COUNT "-" it writes half the length field.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) return 2;
    const std::wstring name = argv[1];
    const auto length = static_cast<uint32_t>(std::wcstoul(argv[2], nullptr, 0));
    // "-" for COUNT: only half of the length field, no data.
    const bool halfLength = std::wstring(argv[3]) == L"-";
    const size_t count = halfLength ? 0 : std::wcstoul(argv[3], nullptr, 0);
    HANDLE pipe = INVALID_HANDLE_VALUE;
    // The server creates the pipe meanwhile: wait for it as a client does.
    for (int attempt = 0; attempt < 600 && pipe == INVALID_HANDLE_VALUE; ++attempt) {
        WaitNamedPipeW(name.c_str(), 1000);
        pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) Sleep(100);
    }
    if (pipe == INVALID_HANDLE_VALUE) return 5;
    std::vector<uint8_t> bytes(4 + count);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(length >> (8 * i));
    for (size_t i = 0; i < count; ++i) bytes[4 + i] = static_cast<uint8_t>(i);
    DWORD written = 0;
    const DWORD size = halfLength ? 2 : static_cast<DWORD>(bytes.size());
    if (!WriteFile(pipe, bytes.data(), size, &written, nullptr)) return 6;
    FlushFileBuffers(pipe);
    // Ends without closing the pipe, as a process that dies.
    ExitProcess(0);
}
