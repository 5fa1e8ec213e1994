// Texts from outside: command lines, Java version strings and first lines of a
// runtime's output, placeholders with an environment block.
#include <cstddef>
#include <cstdint>
#include <string>

#include "CommandLine.h"
#include "Expand.h"
#include "Format.h"
#include "JavaProbe.h"
#include "JavaVersion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::wstring wide = widenBytes(bytes);

    ArgumentList list;
    splitCommandLine(wide, list);

    const size_t half = bytes.size() / 2;
    const std::string a = bytes.substr(0, half), b = bytes.substr(half);
    const VersionList min = parseJavaVersion(a), max = parseJavaVersion(b);
    (void)javaVersionAllowedWith(a, min, max, true, false);
    (void)versionKeyAllowed(b, min, max);
    (void)isNewerVersion(a, b);
    std::string version;
    (void)versionFromFirstLine(probeFirstLine(bytes), version);

    // The text expands against an environment block made of the same bytes
    // ("NAME=value" entries separated by NUL, ended by two NULs).
    std::string block = bytes;
    for (char& c : block)
        if (c == '\n') c = '\0';
    block.append(2, '\0');
    std::string textA = a;
    ExpandValuesA valuesA{"C:\\app\\", "C:\\t", "C:\\jre\\bin\\..", "C:\\temp"};
    expandTextA(textA, valuesA, block.c_str());
    std::wstring blockW = widenBytes(block);
    std::wstring textW = widenBytes(b);
    ExpandValuesW valuesW{ExpandValueW::wide(L"C:\\app\\"), ExpandValueW::bytes("C:\\t"),
                          ExpandValueW::bytes(""), ExpandValueW::wide(L"C:\\temp")};
    expandTextW(textW, valuesW, blockW.c_str());
    return 0;
}
