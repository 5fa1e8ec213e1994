/*
 * Builds an installer from a JSON description and reads one back. parseDescription turns the
 * description into a Description: entries, locale groups, payload sources, branding and warnings.
 * buildInstaller then adds the runtime digest and default messages, opens the payload files,
 * brands the stub, sizes the overlay and streams stub and overlay into the output, checking
 * afterwards that no input changed size. loadPayloads and assemble are the in-memory path for the
 * same content. inspect walks a finished file through PE layout, overlay header, CRC,
 * configuration and payload records, keeping the first failure; inspectionText, inspectionJson and
 * extractPayloads build on its result.
 */
#include "Pack.h"

#include "DefaultMessages.h"
#include "Files.h"
#include "IdNames.h"
#include "JreDigest.h"
#include "Stub.h"
#include "Text.h"
#include "base/DeviceName.h"
#include "overlay/ConfigIds.h"

#include <nlohmann/json.hpp>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

namespace cvlpack {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// ---------------------------------------------------------------- files

bool readFile(const fs::path& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::error_code ec;
    // Checked before opening so that a directory gets its own message; when the status cannot be
    // found, the open below reports the failure.
    if (fs::is_directory(path, ec)) {
        error = "cannot read " + path.string() + ": it is a directory";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    // Reads the whole file into memory in one pass; reaching the end is normal, so only badbit
    // below counts as an error.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read " + path.string() + ": read error";
        return false;
    }
    return true;
}

bool writeFileAtomic(const fs::path& path, const std::vector<uint8_t>& first,
                     const std::vector<uint8_t>& second, std::string& error) {
    // The temporary file sits in the target's own directory so that the rename stays on one file
    // system and replaces the target in a single step. For "out.exe" and process 1234 it is
    // "./.out.exe.cvlpack-1234.tmp"; the process id keeps two concurrent runs apart.
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const fs::path temp =
        dir / ("." + path.filename().string() + ".cvlpack-" + std::to_string(::getpid()) + ".tmp");
    std::error_code ec;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = "cannot write " + temp.string() + ": " + std::strerror(errno);
            return false;
        }
        // The two buffers are written back to back, so the result is first followed directly by
        // second.
        out.write(reinterpret_cast<const char*>(first.data()), static_cast<std::streamsize>(first.size()));
        out.write(reinterpret_cast<const char*>(second.data()), static_cast<std::streamsize>(second.size()));
        // Closing before the check flushes the buffered bytes, so a failure while flushing is
        // caught here and not lost in the destructor.
        out.close();
        if (!out) {
            error = "cannot write " + temp.string() + ": " + std::strerror(errno);
            fs::remove(temp, ec);
            return false;
        }
    }
    // On failure the temporary file is removed, so the target is either left as it was or fully
    // replaced.
    fs::rename(temp, path, ec);
    if (ec) {
        error = "cannot create " + path.string() + ": " + ec.message();
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- descriptions

namespace {

// True when every part of the name, split at "\\" or "/", is a plain file or
// directory name, so that the name stays inside the directory it is placed in;
// the parts are appended to `relative` when given.
bool namePartsInside(const std::string& name, fs::path* relative) {
    // The loop runs while start <= size, so a trailing separator leaves an empty last part and is
    // refused. "a\\" gives "a" and "", and an empty name gives one empty part. A leading separator
    // gives an empty first part. "dir\\file.txt" gives "dir" and "file.txt". A colon anywhere, as
    // in a drive "C:", refuses the name.
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = std::min(name.find_first_of("\\/", start), name.size());
        const std::string part = name.substr(start, end - start);
        // Refused on the first bad part; parts already appended to relative stay in it.
        if (part.empty() || part == "." || part == ".." || part.find(':') != std::string::npos) return false;
        if (relative != nullptr) *relative /= part;
        start = end + 1;
    }
    return true;
}

// Gives "name (id)" for a named id and "id 7" for an id without a name, for use in messages.
std::string describeId(int32_t id) {
    const std::string name = idName(id);
    return name.empty() ? "id " + std::to_string(id) : name + " (" + std::to_string(id) + ")";
}

// A scalar value as text: strings as they are, integers in decimal, true/false as 1/0.
bool scalarText(const Json& value, std::string& text) {
    // Floating-point numbers, null, arrays and objects yield false; dump() prints an integer in
    // decimal, so -5 becomes "-5".
    if (value.is_string()) text = value.get<std::string>();
    else if (value.is_number_integer()) text = value.dump();
    else if (value.is_boolean()) text = value.get<bool>() ? "1" : "0";
    else return false;
    return true;
}

bool checkKeys(const Json& object, const std::set<std::string>& allowed, const std::string& where,
               std::string& error) {
    // Stops at the first key outside the allowed set; an empty object always passes.
    for (const auto& item : object.items()) {
        if (!allowed.count(item.key())) {
            error = where + ": unknown key \"" + item.key() + "\"";
            return false;
        }
    }
    return true;
}

// Why an 8-bit value outside ASCII draws a warning.
constexpr const char* kOutsideAscii =
    "the launcher reads 8-bit text in the ANSI code page of the machine it runs on, so these bytes mean "
    "other characters (or none) on other code pages; use ASCII or a UTF-16 entry";

bool isAscii(const std::string& bytes) {
    // The cast matters: with a signed char, bytes from 0x80 up are negative and would otherwise
    // pass as ASCII.
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The 8-bit entries the launcher turns into Java strings with NewStringUTF
// (the splash texts), written as modified UTF-8.
bool isModifiedUtf8Entry(int32_t id) {
    // Scans the whole id table on each call, and an id that is not in the table counts as not
    // modified UTF-8.
    return std::any_of(kConfigIds.begin(), kConfigIds.end(),
                       [id](const ConfigIdEntry& e) { return e.id == id && e.kind == ConfigKind::TextJava; });
}

// The text of an 8-bit entry as a report shows it.
std::string narrowValueText(int32_t id, const std::string& value) {
    // Splash texts are decoded as modified UTF-8; every other 8-bit entry is shown byte by byte,
    // each byte standing for the code point of the same value.
    return isModifiedUtf8Entry(id) ? modifiedUtf8ToUtf8(value) : bytesToUtf8(value);
}

// Reads an object of id -> value; Value chooses 8-bit or UTF-16 values.
template <typename Value>
bool readEntries(const Json& object, const std::string& where,
                 std::vector<std::pair<int32_t, Value>>& out, std::vector<std::string>& warnings,
                 std::string& error) {
    if (!object.is_object()) {
        error = where + " must be an object of id: value";
        return false;
    }
    // Keeps the key text of each id so that the error for a repeat can show both spellings, for
    // instance "122" and a readable name that resolves to the same id.
    std::map<int32_t, std::string> seen;
    // ordered_json keeps the description's order, so the entries come out in the order they were
    // written.
    for (const auto& item : object.items()) {
        int32_t id = 0;
        if (!parseIdKey(item.key(), id, error)) {
            error = where + ": " + error;
            return false;
        }
        if (const auto it = seen.find(id); it != seen.end()) {
            error = where + ": " + describeId(id) + " given twice (\"" + it->second + "\" and \"" +
                    item.key() + "\")";
            return false;
        }
        seen.emplace(id, item.key());
        std::string text;
        if (!scalarText(item.value(), text)) {
            error = where + ": the value of " + describeId(id) +
                    " must be a string, an integer or true/false";
            return false;
        }
        // An id the launcher does not know has no section and so draws none of the section
        // warnings below.
        const auto section = idSection(id);
        if constexpr (std::is_same_v<Value, std::wstring>) {
            std::wstring units;
            utf8ToUnits(text, units);
            out.emplace_back(id, std::move(units));
            // The value is still stored; the warning only tells that the launcher never reads it
            // from here.
            if (section == IdSection::Narrow)
                warnings.push_back(where + ": " + describeId(id) +
                                   " is read from the 8-bit entries only; the launcher ignores this value");
        } else if (isModifiedUtf8Entry(id)) {
            // Splash texts reach Java through NewStringUTF: any character, the
            // same on every code page.
            std::string bytes;
            // Splash texts are never checked for ASCII or for their section: modified UTF-8 can
            // hold any character.
            if (!utf8ToModifiedUtf8(text, bytes)) {
                error = where + ": the value of " + describeId(id) + " is not valid UTF-8";
                return false;
            }
            out.emplace_back(id, std::move(bytes));
        } else {
            std::string bytes;
            // Each character up to U+00FF becomes one byte of the same value; "é" becomes 0xE9,
            // which passes here and draws the ASCII warning below.
            if (!utf8ToBytes(text, bytes)) {
                error = where + ": the value of " + describeId(id) +
                        " has a character above U+00FF, which an 8-bit entry cannot hold";
                return false;
            }
            if (!isAscii(bytes))
                warnings.push_back(where + ": " + describeId(id) + " holds characters outside ASCII; " +
                                   kOutsideAscii);
            out.emplace_back(id, std::move(bytes));
            if (section == IdSection::Wide)
                warnings.push_back(where + ": " + describeId(id) +
                                   " is read from the UTF-16 entries only; the launcher ignores this value");
        }
    }
    return true;
}

fs::path resolve(const fs::path& baseDir, const std::string& name) {
    // Absolute names are kept as given; relative ones are taken from the description's base
    // directory.
    const fs::path p(name);
    return p.is_absolute() ? p : baseDir / p;
}

}  // namespace

bool parseDescription(const std::string& jsonText, const fs::path& baseDir, Description& description,
                      std::string& error) {
    Json root;
    try {
        // The last two arguments throw on a syntax error, which the catch turns into a message,
        // and let comments through in the JSON text.
        root = Json::parse(jsonText, nullptr, true, true);
    } catch (const Json::parse_error& e) {
        error = std::string("description is not valid JSON: ") + e.what();
        return false;
    }
    if (!root.is_object()) {
        error = "description must be a JSON object";
        return false;
    }
    // Each key the description may hold: the fixed ones plus the branding keys, which
    // parseBranding reads.
    std::set<std::string> keys{"comment", "checkFlag", "narrow", "wide", "locales", "payloads", "javaData",
                               kJreArchiveKey, "defaultMessages"};
    keys.insert(std::begin(kBrandingKeys), std::end(kBrandingKeys));
    if (!checkKeys(root, keys, "description", error)) return false;
    if (!parseBranding(root, baseDir, description.branding, error)) return false;

    auto& content = description.content;
    auto& warnings = description.warnings;
    if (root.contains("checkFlag")) {
        const Json& flag = root["checkFlag"];
        // true and false become 1 and 0.
        if (flag.is_boolean()) {
            content.checkFlag = flag.get<bool>() ? 1 : 0;
        } else if (flag.is_number_integer() && !(flag.is_number_unsigned() && flag.get<uint64_t>() > INT32_MAX) &&
                   flag.get<int64_t>() >= INT32_MIN && flag.get<int64_t>() <= INT32_MAX) {
            content.checkFlag = static_cast<int32_t>(flag.get<int64_t>());
        } else {
            error = "checkFlag must be a 32-bit integer or true/false";
            return false;
        }
    }
    if (root.contains("defaultMessages")) {
        if (!root["defaultMessages"].is_boolean()) {
            error = "defaultMessages must be true or false";
            return false;
        }
        description.defaultMessages = root["defaultMessages"].get<bool>();
    }
    if (root.contains("narrow") &&
        !readEntries(root["narrow"], "narrow", content.entries.narrow, warnings, error))
        return false;
    // The check runs on parsed ids, so a readable name for these ids is refused as well; both are
    // appended after the payload list is read.
    for (const auto& [id, value] : content.entries.narrow) {
        if (id == ConfigId::payloadCount || id == ConfigId::payloadNames) {
            error = "narrow: " + describeId(id) + " is filled from the payload list; leave it out";
            return false;
        }
    }
    if (root.contains("wide") &&
        !readEntries(root["wide"], "wide", content.entries.wide, warnings, error))
        return false;

    if (root.contains("locales")) {
        const Json& locales = root["locales"];
        if (!locales.is_array()) {
            error = "locales must be a list of {\"prefix\": ..., \"entries\": {...}}";
            return false;
        }
        for (size_t g = 0; g < locales.size(); ++g) {
            const Json& group = locales[g];
            const std::string where = "locales[" + std::to_string(g) + "]";
            // The prefix must be a text; the entries may be left out, which gives a group with no
            // entries.
            if (!group.is_object() || !group.contains("prefix") || !group["prefix"].is_string()) {
                error = where + " needs a \"prefix\" text";
                return false;
            }
            if (!checkKeys(group, {"comment", "prefix", "entries"}, where, error)) return false;
            overlay::LocaleGroup out;
            if (!utf8ToBytes(group["prefix"].get<std::string>(), out.prefix)) {
                error = where + ": the prefix has a character above U+00FF";
                return false;
            }
            // Messages for a group show its index and its prefix, e.g. locales[0] ("de").
            const std::string inner = where + " (\"" + group["prefix"].get<std::string>() + "\")";
            if (group.contains("entries") &&
                !readEntries(group["entries"], inner, out.entries, warnings, error))
                return false;
            content.groups.push_back(std::move(out));
        }
    }

    std::vector<std::string> names;
    if (root.contains("payloads")) {
        const Json& payloads = root["payloads"];
        if (!payloads.is_array()) {
            error = "payloads must be a list of {\"name\": ..., \"file\": ...}";
            return false;
        }
        // Holds the 8-bit names seen so far; a repeat draws only a warning, not an error.
        std::set<std::string> seen;
        for (size_t i = 0; i < payloads.size(); ++i) {
            const Json& item = payloads[i];
            const std::string where = "payloads[" + std::to_string(i) + "]";
            if (!item.is_object() || !item.contains("name") || !item["name"].is_string()) {
                error = where + " needs a \"name\" text";
                return false;
            }
            if (!checkKeys(item, {"comment", "name", "file"}, where, error)) return false;
            const std::string utf8Name = item["name"].get<std::string>();
            PayloadSource source;
            // Converted to the 8-bit form first, so each later check looks at the bytes the
            // launcher will see.
            if (!utf8ToBytes(utf8Name, source.name)) {
                error = where + ": the name has a character above U+00FF";
                return false;
            }
            // The launcher splits the name list at ";" and skips empty names, so
            // such a name would pair every later record with the wrong name.
            if (source.name.empty() || source.name.find(';') != std::string::npos) {
                error = where + ": a payload name must not be empty or contain \";\"";
                return false;
            }
            // The launcher writes the file below its temporary directory: a name
            // that leaves it (a drive, "..", a leading separator) is refused.
            if (!namePartsInside(source.name, nullptr)) {
                error = where + ": \"" + utf8Name + "\" does not name a file inside the launcher's directory";
                return false;
            }
            // The launcher creates only the directory before the first "\" and
            // knows no other separator: the file of any other name could not be
            // written at run time.
            if (source.name.find('/') != std::string::npos) {
                error = where + ": \"" + utf8Name + "\" contains \"/\"; separate a directory with \"\\\" instead";
                return false;
            }
            // On the end user's machine such a name opens a device: the file
            // would never be written (or its bytes would go to a port).
            if (hasDevicePart(source.name)) {
                error = where + ": \"" + utf8Name +
                        "\" names a Windows device (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$, also with "
                        "an extension or trailing dots and blanks); rename it";
                return false;
            }
            // One "\\" allows a single directory level, so "dir\\file" passes and "a\\b\\c" is
            // refused.
            if (std::count(source.name.begin(), source.name.end(), '\\') > 1) {
                error = where + ": \"" + utf8Name +
                        "\" has more than one directory level; the launcher creates only one";
                return false;
            }
            if (!isAscii(source.name))
                warnings.push_back(where + ": \"" + utf8Name + "\" holds characters outside ASCII; " +
                                   kOutsideAscii);
            if (!seen.insert(source.name).second)
                warnings.push_back(where + ": \"" + utf8Name + "\" is listed twice");
            if (item.contains("file")) {
                if (!item["file"].is_string()) {
                    error = where + ": \"file\" must be a text";
                    return false;
                }
                const std::string file = item["file"].get<std::string>();
                // An absent or empty file leaves the path empty, which makes a record of length 0.
                if (!file.empty()) source.file = resolve(baseDir, file);
            }
            names.push_back(source.name);
            description.payloads.push_back(std::move(source));
        }
    }
    // Appended even without payloads, as count "0" with the list of no names. Because they come
    // last, they close the 8-bit entries, which applyJreDigest relies on when it inserts id 166
    // before them.
    content.entries.narrow.emplace_back(ConfigId::payloadCount, std::to_string(names.size()));
    content.entries.narrow.emplace_back(ConfigId::payloadNames, overlay::payloadNameList(names));

    if (root.contains("javaData")) {
        if (!root["javaData"].is_string()) {
            error = "javaData must be the name of a file";
            return false;
        }
        const std::string file = root["javaData"].get<std::string>();
        // An empty javaData name leaves the data unset, while an empty archive name below is an
        // error.
        if (!file.empty()) description.javaData = resolve(baseDir, file);
    }
    if (root.contains(kJreArchiveKey)) {
        if (!root[kJreArchiveKey].is_string() || root[kJreArchiveKey].get<std::string>().empty()) {
            error = std::string(kJreArchiveKey) + " must be the name of a file";
            return false;
        }
        description.jreArchive = resolve(baseDir, root[kJreArchiveKey].get<std::string>());
    }
    return true;
}

bool loadPayloads(Description& description, std::string& error) {
    auto& content = description.content;
    // Cleared first so that a repeated call does not append a second set of payloads.
    content.payloads.clear();
    for (const auto& source : description.payloads) {
        std::vector<uint8_t> data;
        // A payload without a file gets an empty buffer, so the buffers stay aligned by index with
        // the payload names.
        if (!source.file.empty() && !readFile(source.file, data, error)) {
            error = "payload \"" + bytesToUtf8(source.name) + "\": " + error;
            return false;
        }
        content.payloads.push_back(std::move(data));
    }
    content.javaData.clear();
    if (!description.javaData.empty() && !readFile(description.javaData, content.javaData, error)) {
        error = "javaData: " + error;
        return false;
    }
    return true;
}

bool checkInstallerSize(uint64_t totalSize, std::string& error) {
    // The bound is strict: a total equal to kMaxInstallerSize is refused.
    if (totalSize < kMaxInstallerSize) return true;
    error = "the installer would have " + std::to_string(totalSize) +
            " bytes; the launcher's file positions are 32-bit, so it must stay below 2 GiB";
    return false;
}

bool assemble(const std::vector<uint8_t>& stub, const overlay::OverlayContent& content,
              std::vector<uint8_t>& overlayBytes, std::string& error) {
    // Refuse oversized content before building copies of it.
    uint64_t dataSize = content.javaData.size();
    // The raw data alone is a lower bound of the installer size; the overlay adds its header and
    // entries around it.
    for (const auto& payload : content.payloads) dataSize += payload.size();
    if (!checkInstallerSize(stub.size() + dataSize, error)) return false;
    if (!overlay::buildOverlay(content, stub.size(), overlayBytes)) {
        error = "a value or payload is too large for the overlay format";
        return false;
    }
    // Checked again with the real overlay size, which can pass the bound even when the raw data
    // did not.
    return checkInstallerSize(stub.size() + overlayBytes.size(), error);
}

bool buildInstaller(const BuildOptions& options, std::vector<std::string>& warnings, std::string& error,
                    const fs::path& jreArchive) {
    BuildReport report;
    const bool built = buildInstaller(options, report, error, jreArchive);
    // Only the warnings reach the caller; the report's default-messages line is dropped here.
    warnings = report.warnings;
    return built;
}

bool buildInstaller(const BuildOptions& options, BuildReport& report, std::string& error,
                    const fs::path& jreArchive) {
    std::vector<uint8_t> text;
    if (!readFile(options.description, text, error)) {
        error = "description: " + error;
        return false;
    }
    fs::path baseDir = options.baseDir;
    // Without a base directory, names in the description are taken from the description's own
    // directory, or the current one for a bare file name.
    if (baseDir.empty())
        baseDir = options.description.has_parent_path() ? options.description.parent_path() : fs::path(".");
    Description description;
    if (!parseDescription(std::string(text.begin(), text.end()), baseDir, description, error)) return false;
    // An archive given by the caller takes precedence over the one named in the description.
    const fs::path archive = jreArchive.empty() ? description.jreArchive : jreArchive;
    if (!applyJreDigest(archive, description.content.entries, description.warnings, error)) return false;
    // Copied only after applyJreDigest, so that the download warnings are included.
    report.warnings = description.warnings;
    // Must run before the entries and groups are copied into content below, or the default
    // messages would be missing from the installer.
    if (description.defaultMessages)
        report.defaults =
            defaultsLine(addDefaultMessages(description.content.entries, description.content.groups));

    // The payloads are opened here and read only while the installer is
    // written, a buffer at a time.
    std::vector<InputFile> files(description.payloads.size());
    std::vector<FilePart> parts;
    // Reserved so that emplace_back never reallocates, which keeps valid the pointers pushed into
    // content.payloads.
    parts.reserve(files.size());
    // One unopened file is shared by every payload that has no file of its own.
    std::vector<InputFile> noFile(1);
    overlay::StreamedContent content;
    content.checkFlag = description.content.checkFlag;
    content.entries = description.content.entries;
    content.groups = description.content.groups;
    for (size_t i = 0; i < files.size(); ++i) {
        const PayloadSource& source = description.payloads[i];
        // a payload without a file is a record of length 0: an empty source
        InputFile& file = source.file.empty() ? noFile[0] : files[i];
        if (!source.file.empty() && !file.open(source.file, error)) {
            error = "payload \"" + bytesToUtf8(source.name) + "\": " + error;
            return false;
        }
        parts.emplace_back(file);
        content.payloads.push_back(&parts.back());
    }
    InputFile javaFile;
    // Holds zero or one part, so the pointer to its element stays valid for the whole write.
    std::vector<FilePart> javaPart;
    if (!description.javaData.empty()) {
        if (!javaFile.open(description.javaData, error)) {
            error = "javaData: " + error;
            return false;
        }
        javaPart.emplace_back(javaFile);
        content.javaData = &javaPart.back();
    }

    std::vector<uint8_t> stub;
    uint64_t imageEnd = 0;
    if (!readFile(options.stub, stub, error)) {
        error = "stub: " + error;
        return false;
    }
    // imageEnd, filled in by checkStub, is not used further here.
    if (!checkStub(stub, imageEnd, error)) {
        error = "stub " + options.stub.string() + ": " + error;
        return false;
    }
    // The author's icon, version, execution level and splash go into the
    // stub's resources before the overlay is placed behind it.
    if (!applyBranding(stub, description.branding, error)) {
        error = "stub " + options.stub.string() + ": " + error;
        return false;
    }
    overlay::OverlayLayout layout;
    uint64_t overlayBytes = 0;
    // The overlay positions depend on the stub's size, so the layout is computed only after
    // branding has changed the stub. It is also computed before the output file is created, so an
    // oversized installer writes nothing.
    if (!overlay::overlaySize(content, stub.size(), layout, overlayBytes)) {
        error = "a value or payload is too large for the overlay format";
        return false;
    }
    if (!checkInstallerSize(stub.size() + overlayBytes, error)) return false;

    OutputFile out;
    if (!out.create(options.out, error) || !out.write(stub.data(), stub.size(), error)) return false;
    // The sink begins counting at the stub's size, the position where the overlay starts in the
    // output.
    FileSink sink(out, stub.size());
    const overlay::WriteResult written = overlay::writeOverlay(content, stub.size(), sink, &layout);
    switch (written.status) {
    case overlay::WriteStatus::Ok: break;
    case overlay::WriteStatus::TooLarge:
        error = "a value or payload is too large for the overlay format";
        return false;
    case overlay::WriteStatus::ShortPart:
        // A part index below the number of payloads names a payload; any other index is the java
        // data.
        error = (written.part < description.payloads.size()
                     ? "payload \"" + bytesToUtf8(description.payloads[written.part].name) + "\""
                     : std::string("javaData")) +
                ": the file became shorter while it was read";
        return false;
    case overlay::WriteStatus::SinkFailed:
        error = sink.error();
        return false;
    }
    // A file that grew while it was read would have been cut at its old size.
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!parts[i].atEnd()) {
            error = "payload \"" + bytesToUtf8(description.payloads[i].name) + "\": the file grew while it was read";
            return false;
        }
    }
    if (!javaPart.empty() && !javaPart[0].atEnd()) {
        error = "javaData: the file grew while it was read";
        return false;
    }
    // Only a successful commit makes the output complete; each earlier failure returns before it.
    return out.commit(error);
}

// ---------------------------------------------------------------- inspection

namespace {

std::string hex32(uint32_t value) {
    char text[16];
    // Always ten characters, e.g. 0x1234 gives "0x00001234", well within the 16-byte buffer.
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string narrowText(const wchar_t* text) {
    std::string out;
    // Keeps only the low 8 bits of each unit, which is enough for the ASCII texts of read errors.
    for (; *text; ++text) out += static_cast<char>(*text);
    return out;
}

// The launcher's reading of an integer entry: C strtol, base 10.
int32_t configIntValue(const std::string& text) {
    // strtol stops at the first non-digit and gives 0 for no digits, so "12abc" is 12 and "" is 0.
    // long can be wider than 32 bits, hence the clamping below.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

const std::string* lastNarrow(const overlay::ConfigEntries& entries, int32_t id) {
    const std::string* found = nullptr;
    // When an id repeats, the last entry wins, unlike narrowValue in JreDigest, which takes the
    // first.
    for (const auto& [key, value] : entries.narrow)
        if (key == id) found = &value;
    return found;
}

}  // namespace

Signature readSignature(overlay::ByteSource& file, uint32_t peOffset) {
    auto value = [&file](uint64_t at, size_t bytes, uint64_t& out) {
        uint8_t raw[8] = {};
        // Reads a little-endian integer of the given width; the test size() - at < bytes runs
        // after at > size() has been ruled out, so it cannot wrap.
        if (at > file.size() || file.size() - at < bytes || !file.seek(at) || file.read(raw, bytes) != bytes)
            return false;
        out = 0;
        for (size_t i = 0; i < bytes; ++i) out |= static_cast<uint64_t>(raw[i]) << (8 * i);
        return true;
    };
    Signature s;
    // The optional header begins after the 4-byte PE signature and the 20-byte COFF header.
    const uint64_t optional = uint64_t{peOffset} + 24;
    uint64_t magic = 0, count = 0, position = 0, size = 0;
    if (!value(optional, 2, magic)) return s;
    // the data directories follow the fixed part, whose size differs for PE32 and PE32+
    const uint64_t directories = optional + (magic == 0x20B ? 112 : 96);
    constexpr uint64_t kSecurityEntry = 4;
    // The last four bytes of the fixed part give the number of data directories; entry 4, the
    // certificate table, exists only when that number is above 4.
    if (!value(directories - 4, 4, count) || count <= kSecurityEntry) return s;
    // Each directory entry is 8 bytes: a position and a size. For the certificate table the
    // position is a file offset.
    if (!value(directories + kSecurityEntry * 8, 4, position) || !value(directories + kSecurityEntry * 8 + 4, 4, size))
        return s;
    // Every failure returns the Signature as default-constructed, and a zero position or size
    // counts as no signature.
    if (position == 0 || size == 0) return s;
    s.present = true;
    s.position = position;
    s.size = size;
    return s;
}

Signature readSignature(const std::vector<uint8_t>& file, uint32_t peOffset) {
    overlay::MemorySource source(file);
    return readSignature(source, peOffset);
}

namespace {

// The CRC-32 of `length` bytes from `position`, read a buffer at a time; false
// when the source ends or fails first.
bool checksumRange(overlay::ByteSource& source, uint64_t position, uint64_t length, uint32_t& crc) {
    // The buffer is at most kCopyBuffer bytes; for a length of 0 it is empty, the loop is skipped
    // and the CRC is that of no bytes.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(length, kCopyBuffer)));
    if (!source.seek(position)) return false;
    uLong value = crc32(0L, Z_NULL, 0);
    while (length > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(length, buffer.size()));
        const size_t got = source.read(buffer.data(), want);
        if (got == 0) return false;
        // zlib's crc32 continues from the previous value, so the pieces give the same CRC as a
        // single call over the whole range.
        value = crc32(value, buffer.data(), static_cast<uInt>(got));
        length -= got;
    }
    crc = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

Inspection inspect(const std::vector<uint8_t>& file) {
    overlay::MemorySource source(file);
    return inspect(source);
}

Inspection inspect(overlay::ByteSource& source) {
    Inspection r;
    r.fileSize = source.size();
    // Only the first failure is kept; later steps may still run and add warnings, but not replace
    // the error.
    auto fail = [&r](const std::string& message) {
        if (r.error.empty()) r.error = message;
    };
    overlay::Reader in(source);
    if (!overlay::locateOverlay(in, r.pe, [](const overlay::PeLayout&, int) {})) {
        fail("PE headers cut short (" + narrowText(overlay::readErrorText(in.error())) + ")");
        return r;
    }
    r.peRead = true;
    r.overlayPosition = r.pe.overlayStart();
    // Branding and the signature are read before the overlay checks, so they are reported even for
    // a file without an overlay.
    r.branding = readBranding(source, r.overlayPosition);
    r.signature = readSignature(source, static_cast<uint32_t>(r.pe.peOffset));
    // Only a warning: the overlay can still be read.
    if (r.signature.present && r.signature.position + r.signature.size > r.fileSize)
        r.warnings.push_back("the certificate table at " + std::to_string(r.signature.position) +
                             " runs past the end of the file");
    // The overlay starts where the last section's raw data ends; at or past the end of the file
    // there is nothing to read.
    if (r.overlayPosition >= r.fileSize) {
        fail("no overlay: the last section ends at " + std::to_string(r.overlayPosition) +
             ", the file has " + std::to_string(r.fileSize) + " bytes");
        return r;
    }
    in.seek(r.overlayPosition);
    if (!overlay::readHeader(in, r.header)) {
        if (in.error() == overlay::ReadError::Magic)
            fail("bad magic " + hex32(r.header.magic) + " (expected " + hex32(overlay::kMagic) + ")");
        else
            fail("overlay header cut short (" + narrowText(overlay::readErrorText(in.error())) + ")");
        return r;
    }
    r.headerRead = true;
    const uint64_t regionStart = r.overlayPosition + overlay::kHeaderSize;
    // A negative length or one beyond the file is recorded as the error, but the configuration is
    // still read from the current position.
    if (r.header.length < 0 || static_cast<uint64_t>(r.header.length) > r.fileSize - regionStart) {
        fail("the checked region of " + std::to_string(r.header.length) + " bytes runs past the end of the file (" +
             std::to_string(r.fileSize - regionStart) + " bytes behind the header)");
    } else {
        r.checkedEnd = regionStart + static_cast<uint64_t>(r.header.length);
        // checksumRange reads through the same source, so the reader is put back at the region's
        // start afterwards.
        if (!checksumRange(source, regionStart, static_cast<uint64_t>(r.header.length), r.crcComputed)) {
            fail("the checked region cannot be read");
            return r;
        }
        r.crcChecked = true;
        r.crcOk = r.crcComputed == r.header.checksum;
        // A mismatch is recorded but reading goes on, so a damaged file can still be shown in
        // full.
        if (!r.crcOk)
            fail("CRC mismatch: the header says " + hex32(r.header.checksum) + ", the checked region has " +
                 hex32(r.crcComputed));
        in.seek(regionStart);
    }

    // Locale groups follow the configuration entries, and each one is collected as the reader
    // meets it.
    if (!overlay::readConfigEntries(in, r.entries) ||
        !overlay::readLocaleGroups(in, [&r](const overlay::LocaleGroup& g) { r.groups.push_back(g); })) {
        fail("configuration block cut short or damaged (" + narrowText(overlay::readErrorText(in.error())) + ")");
        return r;
    }
    r.configRead = true;
    r.configEnd = in.position();

    const std::string* countText = lastNarrow(r.entries, ConfigId::payloadCount);
    // With no count entry the count is 0, and no payload record is read.
    r.payloadCount = countText ? configIntValue(*countText) : 0;
    std::vector<std::string> names;
    if (const std::string* list = lastNarrow(r.entries, ConfigId::payloadNames)) {
        size_t start = 0;
        while (start <= list->size()) {
            const size_t end = std::min(list->find(';', start), list->size());
            // Empty names are skipped, so "a;;b;" gives "a" and "b".
            if (end > start) names.push_back(list->substr(start, end - start));
            start = end + 1;
        }
    }
    if (names.size() < static_cast<size_t>(std::max(r.payloadCount, 0)))
        r.warnings.push_back("payload count " + std::to_string(r.payloadCount) + " but " +
                             std::to_string(names.size()) + " names: the launcher stops at the last name");
    else if (names.size() > static_cast<size_t>(std::max(r.payloadCount, 0)))
        r.warnings.push_back("payload count " + std::to_string(r.payloadCount) + " but " +
                             std::to_string(names.size()) + " names: the names behind the count are ignored");
    // Reads as many records as the lower of the count and the number of names: with a count of 3
    // and two names, two records are read.
    for (size_t i = 0; i < names.size() && static_cast<int64_t>(i) < r.payloadCount; ++i) {
        const int64_t size = in.readLong();
        if (in.failed()) {
            fail("payload record \"" + bytesToUtf8(names[i]) + "\" cut short (Internal Error: readLong)");
            return r;
        }
        const uint64_t data = in.position();
        // min keeps the subtraction from wrapping when the reader stands past the end of the file.
        if (size > 0 && static_cast<uint64_t>(size) > r.fileSize - std::min(data, r.fileSize)) {
            fail("payload record \"" + bytesToUtf8(names[i]) + "\" announces " + std::to_string(size) +
                 " bytes, the file has " + std::to_string(r.fileSize - std::min(data, r.fileSize)) + " left");
            return r;
        }
        if (size < 0)
            r.warnings.push_back("payload record \"" + bytesToUtf8(names[i]) + "\" has the negative length " +
                                 std::to_string(size) + "; the launcher writes no file for it");
        if (hasDevicePart(names[i]))
            r.warnings.push_back("payload record \"" + bytesToUtf8(names[i]) +
                                 "\" names a Windows device; the launcher refuses it and ends (internal error 11)");
        r.payloads.push_back({names[i], size, data});
        // Only positive sizes are skipped; a negative size leaves the reader at the start of the
        // next record.
        if (size > 0) in.seek(data + static_cast<uint64_t>(size));
    }
    r.payloadsRead = true;
    // What lies between here and the end of the checked region is the java data.
    r.unextractedPosition = in.position();
    // Records past the checked region are not covered by the CRC, so this counts as damage, not
    // only a warning.
    if (r.crcChecked && r.unextractedPosition > r.checkedEnd)
        fail("the payload records end at " + std::to_string(r.unextractedPosition) +
             ", behind the checked region, which ends at " + std::to_string(r.checkedEnd));
    if (r.crcChecked && r.signature.present && r.signature.position < r.checkedEnd)
        r.warnings.push_back("the certificate table at " + std::to_string(r.signature.position) +
                             " begins inside the checked region, which ends at " + std::to_string(r.checkedEnd));
    if (r.unextractedPosition >= kMaxInstallerSize)
        r.warnings.push_back("positions above 2 GiB: the launcher keeps file positions in 32 bits");
    return r;
}

namespace {

// Gives e.g. "  122 mainClass = " followed by the quoted value; the name is left out for an id
// without one.
std::string entryLine(int32_t id, const std::string& utf8Value, bool isDefault = false) {
    const std::string name = idName(id);
    return "  " + std::to_string(id) + (name.empty() ? "" : " " + name) + " = " + quoted(utf8Value) +
           (isDefault ? " (default)" : "") + "\n";
}

Json entryJson(int32_t id, const std::string& utf8Value) {
    Json item;
    item["id"] = id;
    item["name"] = idName(id);
    item["value"] = utf8Value;
    return item;
}

// A UTF-16 entry, marked when it holds cvlpack's default text.
Json wideEntryJson(int32_t id, const std::wstring& value, bool inGroup, const std::string& prefix) {
    Json item = entryJson(id, unitsToUtf8(value));
    // isDefaultText compares the value with cvlpack's default for this id, either in the main
    // entries or in the group of this prefix.
    item["default"] = isDefaultText(inGroup, prefix, id, value);
    return item;
}

}  // namespace

namespace {

// The zero bytes behind the checked region, up to the certificate table of a
// signed file or the end of the file.
uint64_t paddingSize(const Inspection& r) {
    // The padding ends where a certificate table begins at or after the checked region, and
    // otherwise at the end of the file. Example: region ending at 1000, table at 1200, file of
    // 3000 bytes gives 200. Callers use it only after a CRC check, where checkedEnd is within the
    // file.
    const uint64_t end = r.signature.present && r.signature.position >= r.checkedEnd
                             ? std::min(r.signature.position, r.fileSize)
                             : r.fileSize;
    return end - r.checkedEnd;
}

}  // namespace

std::string inspectionText(const Inspection& r, const std::string& fileName) {
    std::string out = "file: " + fileName + " (" + std::to_string(r.fileSize) + " bytes)\n";
    // Each block appears only when inspection reached its stage, so a damaged file shows
    // everything read before the failure.
    if (r.peRead) {
        out += "sections: " + std::to_string(r.pe.sectionCount) + ", last section raw data " +
               std::to_string(static_cast<uint32_t>(r.pe.rawDataOffset)) + " + " +
               std::to_string(static_cast<uint32_t>(r.pe.rawDataSize)) + "\n";
        out += "overlay position: " + std::to_string(r.overlayPosition) + "\n";
    }
    if (r.headerRead) {
        out += "magic: " + hex32(r.header.magic) + "\n";
        out += "check flag: " + std::to_string(r.header.checkFlag) + "\n";
        out += "checksum: " + hex32(r.header.checksum) + "\n";
        out += "checked region length: " + std::to_string(r.header.length) + "\n";
        out += std::string("crc: ") + (!r.crcChecked ? "not checked" : r.crcOk ? "ok" : "mismatch") +
               (r.crcChecked ? " (computed " + hex32(r.crcComputed) + ")" : "") + "\n";
    }
    if (!r.entries.narrow.empty() || r.configRead) {
        out += "narrow entries: " + std::to_string(r.entries.narrow.size()) + "\n";
        for (const auto& [id, value] : r.entries.narrow) out += entryLine(id, narrowValueText(id, value));
        out += "wide entries: " + std::to_string(r.entries.wide.size()) + "\n";
        for (const auto& [id, value] : r.entries.wide)
            out += entryLine(id, unitsToUtf8(value), isDefaultText(false, "", id, value));
        out += "locale groups: " + std::to_string(r.groups.size()) + "\n";
        for (const auto& group : r.groups) {
            out += "  prefix " + quoted(bytesToUtf8(group.prefix)) + ": " + std::to_string(group.entries.size()) +
                   " entries\n";
            for (const auto& [id, value] : group.entries)
                out += "  " + entryLine(id, unitsToUtf8(value), isDefaultText(true, group.prefix, id, value));
        }
    }
    if (r.configRead) out += "configEnd: " + std::to_string(r.configEnd) + "\n";
    if (r.payloadsRead || !r.payloads.empty()) {
        out += "payload files: " + std::to_string(r.payloads.size()) + " (count " + std::to_string(r.payloadCount) +
               ")\n";
        for (const auto& p : r.payloads)
            out += "  " + quoted(bytesToUtf8(p.name)) + " " + std::to_string(p.size) + " bytes at " +
                   std::to_string(p.position) + "\n";
    }
    if (r.payloadsRead) {
        out += "unextractedPosition: " + std::to_string(r.unextractedPosition) + "\n";
        // The java data size is shown only when the records end within the checked region;
        // otherwise inspect has already failed.
        if (r.crcChecked && r.checkedEnd >= r.unextractedPosition)
            out += "java data: " + std::to_string(r.checkedEnd - r.unextractedPosition) + " bytes\n";
        if (r.crcChecked) out += "padding: " + std::to_string(paddingSize(r)) + " bytes\n";
    }
    if (r.peRead)
        out += r.signature.present ? "signature: certificate table at " + std::to_string(r.signature.position) +
                                         ", " + std::to_string(r.signature.size) + " bytes\n"
                                   : "signature: none\n";
    if (r.peRead) out += brandingText(r.branding);
    for (const auto& w : r.warnings) out += "warning: " + w + "\n";
    out += r.ok() ? "status: ok\n" : "status: damaged: " + r.error + "\n";
    return out;
}

std::string inspectionJson(const Inspection& r, const std::string& fileName) {
    Json j;
    j["file"] = fileName;
    j["fileSize"] = r.fileSize;
    j["ok"] = r.ok();
    j["error"] = r.error;
    if (r.peRead) {
        j["pe"] = {{"sectionCount", r.pe.sectionCount},
                   {"optionalHeaderSize", r.pe.optionalHeaderSize},
                   {"rawDataOffset", static_cast<uint32_t>(r.pe.rawDataOffset)},
                   {"rawDataSize", static_cast<uint32_t>(r.pe.rawDataSize)}};
        j["overlayPosition"] = r.overlayPosition;
    }
    if (r.headerRead) {
        j["header"] = {{"magic", r.header.magic},
                       {"checkFlag", r.header.checkFlag},
                       {"checksum", r.header.checksum},
                       {"length", r.header.length}};
    }
    // crc is always present, as unchecked, ok or mismatch.
    j["crc"] = !r.crcChecked ? "unchecked" : r.crcOk ? "ok" : "mismatch";
    if (r.crcChecked) j["crcComputed"] = r.crcComputed;
    Json narrow = Json::array(), wide = Json::array(), groups = Json::array(), payloads = Json::array();
    for (const auto& [id, value] : r.entries.narrow) narrow.push_back(entryJson(id, narrowValueText(id, value)));
    for (const auto& [id, value] : r.entries.wide) wide.push_back(wideEntryJson(id, value, false, ""));
    for (const auto& group : r.groups) {
        Json entries = Json::array();
        for (const auto& [id, value] : group.entries)
            entries.push_back(wideEntryJson(id, value, true, group.prefix));
        groups.push_back({{"prefix", bytesToUtf8(group.prefix)}, {"entries", entries}});
    }
    for (const auto& p : r.payloads)
        payloads.push_back({{"name", bytesToUtf8(p.name)}, {"size", p.size}, {"position", p.position}});
    j["narrow"] = narrow;
    j["wide"] = wide;
    j["locales"] = groups;
    if (r.configRead) j["configEnd"] = r.configEnd;
    j["payloadCount"] = r.payloadCount;
    j["payloads"] = payloads;
    if (r.payloadsRead) {
        j["unextractedPosition"] = r.unextractedPosition;
        // Both sizes are left out when the records end behind the checked region.
        if (r.crcChecked && r.checkedEnd >= r.unextractedPosition) {
            j["javaDataSize"] = r.checkedEnd - r.unextractedPosition;
            j["paddingSize"] = paddingSize(r);
        }
    }
    if (r.peRead)
        j["signature"] = r.signature.present ? Json{{"present", true},
                                                    {"position", r.signature.position},
                                                    {"size", r.signature.size}}
                                             : Json{{"present", false}};
    if (r.peRead) j["resources"] = brandingJson(r.branding);
    j["warnings"] = r.warnings;
    // The replace handler puts U+FFFD in place of invalid UTF-8 in any text, so dump does not
    // throw on odd bytes from the file.
    return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// ---------------------------------------------------------------- extraction

bool extractPayloads(const std::vector<uint8_t>& file, const fs::path& dir, std::string& error) {
    overlay::MemorySource source(file);
    return extractPayloads(source, dir, error);
}

bool extractPayloads(overlay::ByteSource& source, const fs::path& dir, std::string& error) {
    // Inspection gives the names, sizes and positions; any damage it found stops extraction before
    // anything is written.
    const Inspection r = inspect(source);
    if (!r.ok()) {
        error = "cannot extract from a damaged installer: " + r.error;
        return false;
    }
    std::vector<uint8_t> buffer;
    for (const auto& p : r.payloads) {
        // Names come from the file: keep every part inside `dir`.
        const std::string name = bytesToUtf8(p.name);
        fs::path relative;
        // Every name is checked before its size is looked at, so a bad name stops extraction even
        // for an empty record. Here "/" separates parts as well as "\\".
        if (!namePartsInside(name, &relative)) {
            error = "payload name " + quoted(name) + " does not name a file inside the target directory";
            return false;
        }
        // Records of size 0 or negative produce no file, and dir is created only when some payload
        // has data.
        if (p.size <= 0) continue;
        const fs::path target = dir / relative;
        std::error_code ec;
        // For a name without a directory part, the parent is dir itself.
        fs::create_directories(target.parent_path(), ec);
        if (ec) {
            error = "cannot create " + target.parent_path().string() + ": " + ec.message();
            return false;
        }
        OutputFile out;
        if (!out.create(target, error)) return false;
        // One buffer is reused across payloads, sized to the smaller of the payload and
        // kCopyBuffer.
        buffer.resize(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(p.size), kCopyBuffer)));
        uint64_t left = static_cast<uint64_t>(p.size);
        if (!source.seek(p.position)) {
            error = "cannot read the payload " + quoted(name);
            return false;
        }
        while (left > 0) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
            const size_t got = source.read(buffer.data(), want);
            if (got == 0) {
                error = "cannot read the payload " + quoted(name);
                return false;
            }
            // Each piece goes through overlay::scramble before it is written; no state is carried
            // from one piece to the next here.
            overlay::scramble(buffer.data(), got);
            if (!out.write(buffer.data(), got, error)) return false;
            left -= got;
        }
        // Each file is committed before the next payload begins; a later failure leaves the files
        // already committed in place.
        if (!out.commit(error)) return false;
    }
    return true;
}

}  // namespace cvlpack
