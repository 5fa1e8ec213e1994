// Texts from outside: command lines, Java version strings and first lines of a
// runtime's output, placeholders with an environment block.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/CommandLine.h"
#include "base/Expand.h"
#include "base/Format.h"
#include "runtime/JavaProbe.h"
#include "runtime/JavaVersion.h"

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
    // Each input expands under one of the callers' capacities.
    constexpr size_t kCapacities[] = {kExpandCapacityText, kExpandCapacityArguments, kExpandCapacityVmOptionsLine};
    const size_t capacity = kCapacities[size % 3];
    std::string textA = a;
    ExpandValuesA valuesA{"C:\\app\\", "C:\\t", "C:\\jre\\bin\\..", "C:\\temp"};
    expandTextA(textA, valuesA, block.c_str(), capacity);
    // An expanded text grows to capacity - 1 characters at most.
    if (textA.size() > std::max(capacity - 1, a.size())) __builtin_trap();
    std::wstring blockW = widenBytes(block);
    std::wstring textW = widenBytes(b);
    ExpandValuesW valuesW{ExpandValueW::wide(L"C:\\app\\"), ExpandValueW::bytes("C:\\t"),
                          ExpandValueW::bytes(""), ExpandValueW::wide(L"C:\\temp")};
    expandTextW(textW, valuesW, blockW.c_str(), capacity);
    if (textW.size() > std::max(capacity - 1, b.size())) __builtin_trap();
    return 0;
}
