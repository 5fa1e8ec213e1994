/*
 * Portable rules for the Java probe: registry key names built from paths, decoding and encoding of
 * version-cache values, and parsing of "-version" output. The Windows layer uses versionCacheKey
 * and lastWriteTimeBytes for the cache, and runs captured standard error through probeFirstLine,
 * then versionFromFirstLine. None of the functions keeps state.
 */
#include "runtime/JavaProbe.h"

namespace {

constexpr char kVersionCacheRoot[] = "SOFTWARE\\tarnwick-studio\\velto\\jvms\\";
constexpr char kLocatedRoot[] = "SOFTWARE\\tarnwick-studio\\velto\\locatedjvms\\";
// A text stream read with a buffer of 100 bytes gives at most 99 characters.
constexpr size_t kFirstLineLimit = 99;

// A backslash would split the path into nested registry keys, so "C:\jdk\bin\java.exe" becomes
// "C:/jdk/bin/java.exe" below the root key.
std::string withForwardSlashes(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

}  // namespace

std::string versionCacheKey(const std::string& normalizedPath) {
    return kVersionCacheRoot + withForwardSlashes(normalizedPath);
}

std::string locatedJvmKey(const std::string& exePath) {
    return kLocatedRoot + withForwardSlashes(exePath);
}

std::string versionFromCacheValue(std::string_view data) {
    // With no zero byte, find gives npos and substr(0, npos) keeps the whole value.
    const size_t end = data.find('\0');
    return std::string(data.substr(0, end));
}

bool cachedVersionUsable(const std::string& version) {
    return version != "1.7." && version != "1.6." && version != "1.5.";
}

std::string lastWriteTimeBytes(uint64_t fileTime) {
    std::string bytes(8, '\0');
    // Byte i holds bits 8i to 8i+7, low byte first: 0x0102 gives 02 01 00 00 00 00 00 00.
    for (size_t i = 0; i < 8; ++i) bytes[i] = static_cast<char>((fileTime >> (8 * i)) & 0xFF);
    return bytes;
}

std::string probeFirstLine(std::string_view output) {
    std::string line;
    // The limit is checked before each character, so a line of 200 characters yields its first 99.
    for (size_t i = 0; i < output.size() && line.size() < kFirstLineLimit; ++i) {
        char c = output[i];
        if (c == '\x1a') break;
        // Only a CR directly followed by LF is dropped; a lone CR is kept as an ordinary
        // character.
        if (c == '\r' && i + 1 < output.size() && output[i + 1] == '\n') continue;
        line.push_back(c);
        if (c == '\n') break;
    }
    return line;
}

bool versionFromFirstLine(std::string_view line, std::string& version) {
    static constexpr std::string_view kPrefixes[] = {"java version \"", "openjdk version \""};
    for (std::string_view prefix : kPrefixes) {
        if (line.substr(0, prefix.size()) != prefix) continue;
        // Runtimes from 9 on print a date behind the closing quotation mark, so
        // the version ends at that mark and not at the end of the line.
        const std::string_view rest = line.substr(prefix.size());
        const size_t close = rest.find('"');
        // A quotation mark right after the prefix means an empty version, which counts as none.
        if (close == std::string_view::npos || close == 0) return false;
        version.assign(rest.substr(0, close));
        return true;
    }
    return false;
}

std::string windowedJavaPath(const std::string& javaExe) {
    // "java.exe" gives "javaw.exe"; a path shorter than four characters keeps all of them and gets
    // "w.exe" appended.
    if (javaExe.size() < 4) return javaExe + "w.exe";
    return javaExe.substr(0, javaExe.size() - 4) + "w.exe";
}
