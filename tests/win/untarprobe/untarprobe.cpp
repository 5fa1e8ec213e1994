// Bench program: runs the installer's unpacking of a runtime archive, or only
// its decompression, and prints how long it took ("key=value" lines).
//
//   untarprobe untar ARCHIVE DESTINATION
//       creates DESTINATION and unpacks ARCHIVE into it with untarGzFile
//       (no progress window); prints result (1 or 0) and seconds.
//   untarprobe inflate ARCHIVE [BUFFER_BYTES]
//       reads the decompressed stream to its end in the copy size of the
//       unpacking, with zlib's input buffer at BUFFER_BYTES (default: zlib's
//       own, as the unpacking uses it); prints bytes and seconds.
#include <windows.h>

#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TarReader.h"
#include "Untar.h"
#include "base/WinText.h"

namespace {

double seconds() {
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

int untar(const std::string& archive, const std::string& destination) {
    CreateDirectoryA(destination.c_str(), nullptr);
    const double start = seconds();
    const bool result = untarGzFile(archive, destination, nullptr, 0);
    const double elapsed = seconds() - start;
    std::printf("result=%d\nseconds=%f\n", result ? 1 : 0, elapsed);
    return result ? 0 : 1;
}

int inflate(const std::string& archive, unsigned bufferBytes) {
    const double start = seconds();
    const gzFile file = gzopen(archive.c_str(), "rb");
    if (file == nullptr) return 1;
    if (bufferBytes != 0) gzbuffer(file, bufferBytes);
    std::vector<char> buffer(tar::kCopyChunk);
    long long total = 0;
    int got = 0;
    while ((got = gzread(file, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) total += got;
    gzclose(file);
    const double elapsed = seconds() - start;
    std::printf("bytes=%lld\nseconds=%f\n", total, elapsed);
    return got < 0 ? 1 : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    const std::wstring mode = argv[1];
    const std::string archive = toFileApiText(argv[2]);
    if (mode == L"untar" && argc >= 4) return untar(archive, toFileApiText(argv[3]));
    if (mode == L"inflate") return inflate(archive, argc >= 4 ? static_cast<unsigned>(_wtoi(argv[3])) : 0u);
    return 2;
}
