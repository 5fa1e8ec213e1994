// Byte layout of the overlay that follows the PE image of a launcher executable:
// header, configuration block, payload records, data for the Java side, padding.
// Portable: no Windows headers, so that the same definitions serve the launcher,
// the packer and native unit tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace overlay {

constexpr uint32_t kMagic = 0xE8E413D5u;
constexpr size_t kHeaderSize = 20;        // magic, check flag, checksum, length
constexpr size_t kCheckedRegionOffset = 20;
constexpr size_t kPadding = 512;          // shipped files are zero-padded to this multiple
constexpr uint8_t kScrambleKey = 0x5A;    // exclusive-or key of every payload data byte

// Exclusive-or of every byte with kScrambleKey, which scrambles and unscrambles
// alike. Sixteen bytes at a time (one SSE register on x64, also in a
// size-optimised build, where the byte loop is not vectorised): it runs over
// every byte of every payload, when the packer writes it and when the launcher
// extracts it.
inline void xorScrambleKey(uint8_t* data, size_t size) {
    using Block = uint64_t __attribute__((vector_size(16)));
    constexpr uint64_t word = 0x0101010101010101ull * kScrambleKey;
    const Block key = {word, word};
    size_t i = 0;
    for (; i + sizeof(Block) <= size; i += sizeof(Block)) {
        Block block;
        std::memcpy(&block, data + i, sizeof block);
        block ^= key;
        std::memcpy(data + i, &block, sizeof block);
    }
    for (; i < size; ++i) data[i] ^= kScrambleKey;
}

// PE header offsets used to find the end of the last section.
constexpr uint32_t kPeOffsetField = 60;       // e_lfanew
constexpr uint32_t kSectionCountField = 6;    // from the PE signature
constexpr uint32_t kOptionalSizeField = 20;   // from the PE signature
constexpr uint32_t kSectionTableStart = 24;   // + optional header size
constexpr uint32_t kSectionEntrySize = 40;
constexpr uint32_t kRawSizeField = 16;        // within a section-table entry
constexpr uint32_t kRawOffsetField = 20;

// Random-access byte input. read() returns the number of bytes read (less than
// asked at the end of the data or on an error); lastError() gives the platform's
// error code of the last failure, 0 when there is none.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual bool seek(uint64_t position) = 0;
    virtual size_t read(void* buffer, size_t size) = 0;
    virtual uint64_t position() const = 0;
    virtual uint64_t size() const = 0;
    virtual uint32_t lastError() const { return 0; }
};

// A ByteSource over bytes held in memory (tests, the packer's inspector).
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool seek(uint64_t position) override;
    size_t read(void* buffer, size_t size) override;
    uint64_t position() const override { return pos_; }
    uint64_t size() const override { return bytes_.size(); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    uint64_t pos_ = 0;
};

// Which primitive failed; each has its own fatal text in the launcher.
enum class ReadError { None, Int, Short, Long, String, WString, Magic };

// The fixed text the launcher shows for a read error ("Internal Error: readInt", ...).
const wchar_t* readErrorText(ReadError error);

// The reading primitives. After the first failure every further read returns an
// empty value and the first error stays recorded. Lengths are checked against
// the bytes left in the source before anything is allocated; a negative length
// or an odd UTF-16 byte count is the read error of that field.
class Reader {
public:
    explicit Reader(ByteSource& source) : src_(source) {}

    int16_t readShort();
    int32_t readInt();
    int64_t readLong();
    std::string readString();
    std::wstring readWString();  // one UTF-16 code unit per wchar_t

    bool seek(uint64_t position) { return src_.seek(position); }
    uint64_t position() const { return src_.position(); }

    bool failed() const { return error_ != ReadError::None; }
    ReadError error() const { return error_; }
    uint32_t errorCode() const { return errorCode_; }     // platform error of the failed read
    size_t bytesRead() const { return bytesRead_; }       // bytes the failed read obtained
    void fail(ReadError error);

private:
    bool readExact(void* buffer, size_t size, ReadError onError);

    ByteSource& src_;
    ReadError error_ = ReadError::None;
    uint32_t errorCode_ = 0;
    size_t bytesRead_ = 0;
};

// What the PE walk found; every field up to the failing read is filled.
struct PeLayout {
    int32_t peOffset = 0;
    int16_t sectionCount = 0;
    int16_t optionalHeaderSize = 0;
    int64_t lastSectionEntry = 0;
    int32_t rawDataSize = 0;
    int32_t rawDataOffset = 0;
    uint64_t overlayStart() const {
        return static_cast<uint64_t>(static_cast<uint32_t>(rawDataOffset)) +
               static_cast<uint32_t>(rawDataSize);
    }
};

// Walks the PE headers to the end of the last section's raw data and leaves the
// reader there. The headers are not validated further: a file without overlay
// fails at the magic test. `onStep` receives the PE layout after each field
// has been read (for the launcher's log lines), with the number of the step.
template <typename StepFn>
bool locateOverlay(Reader& in, PeLayout& pe, StepFn onStep);

struct Header {
    uint32_t magic = 0;
    int32_t checkFlag = 0;
    uint32_t checksum = 0;
    int64_t length = 0;
};

// Reads the header; a magic other than kMagic is ReadError::Magic (checked right
// after the magic itself, before the other fields are read).
bool readHeader(Reader& in, Header& header);

struct LocaleGroup {
    std::string prefix;
    std::vector<std::pair<int32_t, std::wstring>> entries;
};

struct ConfigEntries {
    std::vector<std::pair<int32_t, std::string>> narrow;   // file order
    std::vector<std::pair<int32_t, std::wstring>> wide;
};

// Reads narrowCount and its entries, then wideCount and its entries.
bool readConfigEntries(Reader& in, ConfigEntries& entries);

// Reads the locale groups that follow the entries. Calls apply(group) for every
// group in file order, matching or not; matching is the caller's decision.
template <typename ApplyFn>
bool readLocaleGroups(Reader& in, ApplyFn apply);

// True when `prefix` is a prefix of `locale` (byte comparison, case-sensitive).
bool localeGroupMatches(const std::string& prefix, const std::string& locale);

// ---- template definitions ----

template <typename StepFn>
bool locateOverlay(Reader& in, PeLayout& pe, StepFn onStep) {
    // A position the source cannot take is the error of the read that needed it.
    auto seekFor = [&in](int64_t position, ReadError onError) {
        if (position >= 0 && in.seek(static_cast<uint64_t>(position))) return true;
        in.fail(onError);
        return false;
    };
    if (!seekFor(kPeOffsetField, ReadError::Int)) return false;
    pe.peOffset = in.readInt();
    if (in.failed()) return false;
    const int64_t base = static_cast<uint32_t>(pe.peOffset);
    if (!seekFor(base + kSectionCountField, ReadError::Short)) return false;
    pe.sectionCount = in.readShort();
    if (in.failed()) return false;
    onStep(pe, 1);
    if (!seekFor(base + kOptionalSizeField, ReadError::Short)) return false;
    pe.optionalHeaderSize = in.readShort();
    if (in.failed()) return false;
    onStep(pe, 2);
    pe.lastSectionEntry = base + kSectionTableStart + static_cast<uint16_t>(pe.optionalHeaderSize) +
                          (static_cast<int64_t>(pe.sectionCount) - 1) * kSectionEntrySize;
    onStep(pe, 3);
    if (!seekFor(pe.lastSectionEntry + kRawSizeField, ReadError::Int)) return false;
    pe.rawDataSize = in.readInt();
    if (in.failed()) return false;
    if (!seekFor(pe.lastSectionEntry + kRawOffsetField, ReadError::Int)) return false;
    pe.rawDataOffset = in.readInt();
    if (in.failed()) return false;
    onStep(pe, 4);
    return seekFor(static_cast<int64_t>(pe.overlayStart()), ReadError::Int);
}

template <typename ApplyFn>
bool readLocaleGroups(Reader& in, ApplyFn apply) {
    const int32_t groupCount = in.readInt();
    for (int32_t g = 0; !in.failed() && g < groupCount; ++g) {
        LocaleGroup group;
        group.prefix = in.readString();
        const int32_t count = in.readInt();
        for (int32_t i = 0; !in.failed() && i < count; ++i) {
            const int32_t id = in.readInt();
            std::wstring value = in.readWString();
            if (!in.failed()) group.entries.emplace_back(id, std::move(value));
        }
        if (!in.failed()) apply(group);
    }
    return !in.failed();
}

}  // namespace overlay
