/*
 * Recognises packed jar names and derives the jar path, the unpacker path and its argument line
 * from them. The Windows layer uses these to find and unpack every packed jar whose jar is
 * missing.
 */
#include "runtime/PackedRuntime.h"

namespace packed {

namespace {

constexpr char kPackedSuffix[] = ".jar.pack";
// sizeof counts the terminating NUL, so the suffix length is 9.
constexpr size_t kPackedSuffixLength = sizeof kPackedSuffix - 1;
constexpr size_t kPackLength = 5;  // ".pack"

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool isPackedJarName(const std::string& name) {
    // Using "<=" makes the bare name ".jar.pack" (9 characters) fail, so X is never empty.
    if (name.size() <= kPackedSuffixLength) return false;
    const size_t start = name.size() - kPackedSuffixLength;
    for (size_t i = 0; i < kPackedSuffixLength; ++i)
        if (lowerAscii(name[start + i]) != kPackedSuffix[i]) return false;
    return true;
}

std::string jarOfPacked(const std::string& packedPath) {
    // A path shorter than ".pack" yields an empty string. For example, "a.jar.pack" becomes
    // "a.jar".
    return packedPath.size() < kPackLength ? std::string() : packedPath.substr(0, packedPath.size() - kPackLength);
}

std::string unpackerPath(const std::string& runtime) { return runtime + "\\bin\\unpack200.exe"; }

std::string unpackerArguments(const std::string& packedPath, const std::string& jarPath) {
    return "-r \"" + packedPath + "\" \"" + jarPath + "\"";
}

}  // namespace packed
