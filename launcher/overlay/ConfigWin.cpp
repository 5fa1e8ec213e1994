/*
 * Reads the configuration block stored behind the PE image of the running executable into the
 * process-wide narrow and wide maps. FileSource adapts a Windows file handle to ByteSource, using
 * a read buffer and a cached file pointer so that seeks inside the buffered bytes need no system
 * call. readConfigBlock parses in file order (PE walk, header, entries, locale groups) through
 * overlay::Reader and stops at the first failed read through failRead.
 */
#include <windows.h>

#include <algorithm>

#include "overlay/Config.h"
#include "overlay/ConfigIds.h"
#include "base/Locale.h"
#include "base/Log.h"
#include "overlay/OwnExecutable.h"
#include "base/Paths.h"

// When GetFileSizeEx fails, size_ keeps its initial value.
FileSource::FileSource(HANDLE file) : file_(file) {
    LARGE_INTEGER size;
    if (GetFileSizeEx(file_, &size)) size_ = static_cast<uint64_t>(size.QuadPart);
}

bool FileSource::moveFilePointer(uint64_t position) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(position);
    if (!SetFilePointerEx(file_, to, nullptr, FILE_BEGIN)) {
        error_ = GetLastError();
        return false;
    }
    filePointer_ = position;
    return true;
}

// Only pos_ changes here; readFile later brings the file pointer to pos_ when the two differ.
bool FileSource::seek(uint64_t position) {
    // Within the buffered bytes (or their end) the file pointer need not move.
    if (position < bufferStart_ || position > bufferStart_ + buffer_.size()) {
        if (!moveFilePointer(position)) return false;
    }
    pos_ = position;
    return true;
}

size_t FileSource::readFile(unsigned char* out, size_t size, bool all) {
    // After a seek inside the buffer, or after bytes were served from it, the file pointer lags
    // pos_, so it is set again before reading.
    if (filePointer_ != pos_ && !moveFilePointer(pos_)) return 0;
    size_t total = 0;
    // With all false the loop ends after the first call that returns bytes; with all true it runs
    // until size bytes, the end of the file or an error.
    while (total < size && (all || total == 0)) {
        // ReadFile takes a DWORD count, so each call asks for at most 1 GiB.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - total, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(file_, out + total, chunk, &got, nullptr)) {
            error_ = GetLastError();
            break;
        }
        if (got == 0) {  // the end of the file
            error_ = ERROR_HANDLE_EOF;
            break;
        }
        total += got;
    }
    // pos_ is not advanced here; the caller adds the returned count.
    filePointer_ = pos_ + total;
    return total;
}

size_t FileSource::read(void* buffer, size_t size) {
    auto* out = static_cast<unsigned char*>(buffer);
    size_t total = 0;
    while (total < size) {
        if (pos_ >= bufferStart_ && pos_ < bufferStart_ + buffer_.size()) {
            const size_t offset = static_cast<size_t>(pos_ - bufferStart_);
            const size_t n = std::min(size - total, buffer_.size() - offset);
            std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(offset), n, out + total);
            total += n;
            pos_ += n;
            continue;
        }
        // A remaining request of at least kBufferSize bypasses the buffer and goes straight to the
        // file, leaving the old buffer in place.
        if (size - total >= kBufferSize) {
            const size_t got = readFile(out + total, size - total, true);
            total += got;
            pos_ += got;
            break;
        }
        // One read: a file gives all it has up to the size asked, so the end
        // of the file (or an error) shows only when nothing more comes.
        buffer_.resize(kBufferSize);
        const size_t got = readFile(buffer_.data(), kBufferSize, false);
        // The buffer now holds exactly the bytes obtained from pos_ on; the loop goes round to
        // copy them out, or to refill when the read came short.
        buffer_.resize(got);
        bufferStart_ = pos_;
        if (got == 0) break;
    }
    return total;
}

UniqueFile openOwnExecutable() {
    const std::wstring& path = moduleFileNameW();
    // Read-only, while letting other handles read and write the file.
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        logError(L"Could not open %s", path.c_str());
        fatalText(L"Error opening media file. Please move this file to an ascii-only path like c:\\");
    }
    return file;
}

// Logs the platform error code (and, for readInt, the bytes obtained) before the fatal text naming
// the primitive; string and magic failures log nothing first.
void failRead(const overlay::Reader& in) {
    switch (in.error()) {
    case overlay::ReadError::Int:
        logMessage(L"error %d %d\n", static_cast<int>(in.errorCode()), static_cast<int>(in.bytesRead()));
        break;
    case overlay::ReadError::Short:
    case overlay::ReadError::Long:
        logMessage(L"error %d\n", static_cast<int>(in.errorCode()));
        break;
    default:
        break;
    }
    fatalText(overlay::readErrorText(in.error()));
}

void readConfigBlock(const std::vector<std::wstring>& args) {
    UniqueFile file = openOwnExecutable();
    FileSource source(file.get());
    overlay::Reader in(source);

    overlay::PeLayout pe;
    const bool located = overlay::locateOverlay(in, pe, [](const overlay::PeLayout& p, int step) {
        switch (step) {
        case 1: logMessage(L"number of sections: %d", p.sectionCount); break;
        case 2: logMessage(L"size of optional headers: %d", p.optionalHeaderSize); break;
        case 3: logMessage(L"resSectionTableStart: %d", static_cast<int>(p.lastSectionEntry)); break;
        case 4: logMessage(L"rawDataSize: %d, rawDataOffset: %d", p.rawDataSize, p.rawDataOffset); break;
        default: break;
        }
    });
    if (!located) failRead(in);

    overlay::Header header;
    if (!overlay::readHeader(in, header)) failRead(in);

    overlay::ConfigEntries entries;
    if (!overlay::readConfigEntries(in, entries)) failRead(in);
    // A later entry with the same id replaces an earlier one, here and in every assignment below.
    for (auto& [id, value] : entries.narrow) narrowConfig[id] = std::move(value);
    for (auto& [id, value] : entries.wide) wideConfig[id] = std::move(value);

    const std::string locale = detectLocale(&args);
    const bool groupsRead = overlay::readLocaleGroups(in, [&](const overlay::LocaleGroup& group) {
        if (!overlay::localeGroupMatches(group.prefix, locale)) return;
        // Matching groups are applied in file order over the wide entries, so for one id a later
        // matching group wins.
        for (const auto& [id, value] : group.entries) wideConfig[id] = value;
    });
    if (!groupsRead) failRead(in);

    configEnd = static_cast<uint32_t>(in.position());
    file.reset();

    // The maps must be filled before this lookup; a missing or non-numeric value gives 0, which
    // also clears guiErrors.
    const int kind = configInt(ConfigId::launcherKind);
    if (kind != 1 && kind != 5) guiErrors = false;
}
