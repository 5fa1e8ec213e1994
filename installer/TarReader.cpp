#include "TarReader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/Log.h"

namespace tar {

int32_t parseSize(const char* field) {
    uint32_t value = 0;
    bool significant = false;
    for (size_t i = 0; i < kSizeLength; ++i) {
        const char c = field[i];
        if (c == '\0') break;
        if (!significant) {
            if (c == ' ' || c == '0') continue;
            significant = true;
        } else if (c == ' ') {
            break;
        }
        value = value * 8 + static_cast<uint32_t>(static_cast<int32_t>(c) - '0');
    }
    return static_cast<int32_t>(value);
}

int64_t paddingOf(int64_t size) {
    const int64_t rest = size % static_cast<int64_t>(kBlockSize);
    return rest == 0 ? 0 : static_cast<int64_t>(kBlockSize) - rest;
}

int progressPosition(int64_t streamPosition, int32_t totalSize) {
    if (totalSize == 0) return 100;
    return 100 + static_cast<int>(static_cast<float>(streamPosition) / static_cast<float>(totalSize) * 100.0f);
}

bool isSafeEntryName(const std::string& name) {
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (!name.empty() && separator(name[0])) return false;  // rooted, or UNC
    // A colon is a drive ("C:x") or names a stream of a file ("a:b", "bin\\x:s").
    if (name.find(':') != std::string::npos) return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !separator(name[end])) ++end;
        // ".." climbs out; so does a part of dots and blanks with two dots or
        // more, since the system drops trailing dots and blanks of names.
        size_t dots = 0;
        bool onlyDotsAndBlanks = true;
        for (size_t i = start; i < end; ++i) {
            if (name[i] == '.') ++dots;
            else if (name[i] != ' ') onlyDotsAndBlanks = false;
        }
        if (onlyDotsAndBlanks && dots >= 2) return false;
        if (isDeviceName(std::string_view(name).substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

namespace {

// One run over one archive: the two flags of the run and the buffers.
class Extraction {
public:
    Extraction(Stream& stream, Target& target, Progress* progress, int32_t totalSize)
        : in_(stream), out_(target), progress_(progress), total_(totalSize) {}

    Outcome run();

private:
    enum class Header { Entry, End };
    Header readHeader();
    bool extractFile(const std::string& name, int32_t size);
    void showProgress() {
        if (progress_ != nullptr) progress_->setPosition(progressPosition(in_.tell(), total_));
    }

    Stream& in_;
    Target& out_;
    Progress* progress_;
    int32_t total_;
    bool extracted_ = false;
    bool succeeded_ = false;
    char header_[kBlockSize] = {};
    std::vector<uint8_t> buffer_;
    Outcome outcome_;
};

Extraction::Header Extraction::readHeader() {
    auto ended = [this](const wchar_t* complaint) {
        succeeded_ = extracted_;
        if (!extracted_) logError(complaint);
        return Header::End;
    };
    if (in_.atEnd()) return ended(L"unexpected eof");
    std::memset(header_, 0, sizeof header_);
    const int got = in_.read(header_, kHeaderRead);
    if (got < 0) {
        logError(L"gzread failed");
        return Header::End;
    }
    // The input may end between two entries (an archive without end blocks);
    // inside a header it was cut short, and entries behind it are missing.
    if (got == 0) return ended(L"unexpected eof");
    if (static_cast<size_t>(got) < kHeaderRead) {
        logError(L"header cut short: %d bytes", got);
        return Header::End;
    }
    if (std::memcmp(header_ + kMagicOffset, kMagic, sizeof kMagic - 1) != 0) return ended(L"no magic number");
    if (!in_.skip(kBlockSize - kHeaderRead)) {
        logError(L"gzseek 1 failed");
        return Header::End;
    }
    return Header::Entry;
}

bool Extraction::extractFile(const std::string& name, int32_t size) {
    logMessage(L"extracting %S (size %d)", name.c_str(), size);
    if (!out_.createFile(name)) {
        logError(L"Could not open file %S\n", name.c_str());
        outcome_.result = Result::CreateFailed;
        outcome_.name = name;
        return false;
    }
    if (buffer_.empty()) buffer_.resize(kCopyChunk);
    int64_t written = 0;
    bool streamError = false;
    bool updated = false;
    uint32_t lastUpdate = 0;
    while (written < size) {
        const unsigned want = static_cast<unsigned>(std::min<int64_t>(size - written, kCopyChunk));
        const int got = in_.read(buffer_.data(), want);
        if (got <= 0) break;  // an error, or the stream ended early
        written += got;
        if (!out_.write(buffer_.data(), static_cast<size_t>(got))) {
            streamError = true;
            break;
        }
        if (progress_ != nullptr) {
            const uint32_t now = progress_->ticks();
            if (!updated || now - lastUpdate > kProgressIntervalMs) {
                updated = true;
                lastUpdate = now;
                showProgress();
            }
        }
    }
    out_.closeFile();
    if (streamError) {
        logError(L"stream error");
        return false;
    }
    if (written < size) {
        logError(L"sizes don't match: %d, %d", static_cast<int>(written), static_cast<int>(size));
        return false;
    }
    return true;
}

Outcome Extraction::run() {
    std::string name;
    while (readHeader() == Header::Entry) {
        int32_t size = parseSize(header_ + kSizeOffset);
        char type = header_[kTypeOffset];
        if (size < 0) {
            // Entries of 2 GiB or more do not occur in a runtime; stepping
            // back by a negative size would read the archive again and again.
            logError(L"bad size field %d", static_cast<int>(size));
            return outcome_;
        }
        if (type == 'L') {
            if (static_cast<size_t>(size) >= kNameCapacity) {
                logError(L"long file name too long: %d", static_cast<int>(size));
                return outcome_;
            }
            std::string longName(static_cast<size_t>(size), '\0');
            const int got = size == 0 ? 0 : in_.read(longName.data(), static_cast<unsigned>(size));
            if (got < 0) {
                logError(L"gzread failed for long file name");
                return outcome_;
            }
            longName.resize(static_cast<size_t>(got));
            name.assign(longName.c_str());  // up to its first NUL
            if (!in_.skip(paddingOf(size))) {
                logError(L"gzseek 4 failed");
                return outcome_;
            }
            if (readHeader() == Header::End) break;
            // The long name stands for the entry that follows, whatever its
            // type; that header's own name is not looked at, and its "/"
            // separators stay as they are.
            size = parseSize(header_ + kSizeOffset);
            type = header_[kTypeOffset];
            if (size < 0) {
                logError(L"bad size field %d", static_cast<int>(size));
                return outcome_;
            }
        } else {
            const char* field = header_ + kNameOffset;
            const size_t length = strnlen(field, kNameLength);
            name.assign(field, length);
            std::replace(name.begin(), name.end(), '/', '\\');
        }

        if ((type == '0' || type == '5') && !isSafeEntryName(name)) {
            // A name that leads out of the destination (an absolute path, a
            // drive, a network path, a ".." part) marks a damaged archive.
            logError(L"unsafe file name %S", name.c_str());
            return outcome_;
        }
        if (type == '5') {
            out_.createDirectory(name);
        } else if (type == '0') {
            showProgress();
            if (!extractFile(name, size)) {
                if (outcome_.result == Result::CreateFailed) return outcome_;
                logError(L"extract file failed");
                return outcome_;
            }
            extracted_ = true;
        } else if (!in_.skip(size)) {
            logError(L"gzseek 2 failed");
            return outcome_;
        }
        if (!in_.skip(paddingOf(size))) {
            logError(L"gzseek 3 failed");
            return outcome_;
        }
    }
    outcome_.result = succeeded_ ? Result::Succeeded : Result::Failed;
    return outcome_;
}

}  // namespace

Outcome extract(Stream& stream, Target& target, Progress* progress, int32_t totalSize) {
    Extraction extraction(stream, target, progress, totalSize);
    return extraction.run();
}

int MemoryStream::read(void* buffer, unsigned size) {
    const int64_t available = std::max<int64_t>(0, static_cast<int64_t>(bytes_.size()) - position_);
    const int64_t count = std::min<int64_t>(available, size);
    if (count > 0) std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(count));
    position_ += count;
    reach_ = std::max(reach_, position_);
    if (count < static_cast<int64_t>(size)) end_ = true;
    return static_cast<int>(count);
}

bool MemoryStream::skip(int64_t count) {
    if (count < 0) return false;
    position_ += count;
    reach_ = std::max(reach_, std::min<int64_t>(position_, static_cast<int64_t>(bytes_.size())));
    return true;
}

}  // namespace tar
