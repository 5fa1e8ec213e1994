/*
 * Implements the portable reading side of the overlay format: an in-memory byte source, the error
 * texts, the Reader primitives and the header, entry and locale-prefix parsers. All values are
 * little-endian, and every primitive goes through readExact. The Reader keeps the first failure,
 * so later reads return empty values and a caller can check failed() once after a step.
 */
#include "overlay/OverlayFormat.h"

#include <cstring>

namespace overlay {

// Any position is accepted; a read from the end or beyond then returns 0.
bool MemorySource::seek(uint64_t position) {
    pos_ = position;
    return true;
}

size_t MemorySource::read(void* buffer, size_t size) {
    if (size == 0 || pos_ >= bytes_.size()) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, bytes_.size() - pos_));
    std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return n;
}

const wchar_t* readErrorText(ReadError error) {
    switch (error) {
    case ReadError::Int: return L"Internal Error: readInt";
    case ReadError::Short: return L"Internal Error: readShort";
    case ReadError::Long: return L"Internal Error: readLong";
    case ReadError::String: return L"Internal Error: readString";
    case ReadError::WString: return L"Internal Error: readWString";
    case ReadError::Magic: return L"Internal Error: magic";
    case ReadError::None: break;
    }
    return L"";
}

// Only the first error is kept, so a later failure cannot hide the one that caused it.
void Reader::fail(ReadError error) {
    if (error_ == ReadError::None) error_ = error;
}

bool Reader::readExact(void* buffer, size_t size, ReadError onError) {
    if (failed()) return false;
    if (size == 0) return true;  // an empty value: nothing to read, and no buffer behind it
    const size_t got = src_.read(buffer, size);
    if (got == size) return true;
    // Records what the short read obtained and the source's error code, for the launcher's log
    // line.
    bytesRead_ = got;
    errorCode_ = src_.lastError();
    fail(onError);
    return false;
}

static uint64_t littleEndian(const uint8_t* b, size_t n) {
    uint64_t v = 0;
    // Builds the value from the last byte down: bytes 34 12 give 0x1234.
    for (size_t i = n; i-- > 0;) v = (v << 8) | b[i];
    return v;
}

int16_t Reader::readShort() {
    uint8_t b[2];
    if (!readExact(b, sizeof b, ReadError::Short)) return 0;
    return static_cast<int16_t>(littleEndian(b, sizeof b));
}

int32_t Reader::readInt() {
    uint8_t b[4];
    if (!readExact(b, sizeof b, ReadError::Int)) return 0;
    return static_cast<int32_t>(littleEndian(b, sizeof b));
}

int64_t Reader::readLong() {
    uint8_t b[8];
    if (!readExact(b, sizeof b, ReadError::Long)) return 0;
    return static_cast<int64_t>(littleEndian(b, sizeof b));
}

// Bytes left behind the current position; a length beyond this cannot be read.
static uint64_t remaining(const ByteSource& src) {
    return src.position() < src.size() ? src.size() - src.position() : 0;
}

std::string Reader::readString() {
    const int32_t n = readInt();
    if (failed()) return {};
    // Checking against the bytes left keeps a corrupt length from allocating more than the source
    // holds; bytesRead_ 0 marks that none of the text was read.
    if (n < 0 || static_cast<uint64_t>(n) > remaining(src_)) {
        bytesRead_ = 0;
        fail(ReadError::String);
        return {};
    }
    std::string text(static_cast<size_t>(n), '\0');
    if (!readExact(text.data(), text.size(), ReadError::String)) return {};
    return text;
}

std::wstring Reader::readWString() {
    const int32_t n = readInt();
    if (failed()) return {};
    // The count is in bytes, two per UTF-16 unit, so an odd count cannot be valid.
    if (n < 0 || n % 2 != 0 || static_cast<uint64_t>(n) > remaining(src_)) {
        bytesRead_ = 0;
        fail(ReadError::WString);
        return {};
    }
    std::vector<uint8_t> raw(static_cast<size_t>(n));
    if (!readExact(raw.data(), raw.size(), ReadError::WString)) return {};
    std::wstring text(raw.size() / 2, L'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<wchar_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
    return text;
}

bool readHeader(Reader& in, Header& header) {
    header.magic = static_cast<uint32_t>(in.readInt());
    if (in.failed()) return false;
    if (header.magic != kMagic) {
        in.fail(ReadError::Magic);
        return false;
    }
    header.checkFlag = in.readInt();
    header.checksum = static_cast<uint32_t>(in.readInt());
    header.length = in.readLong();
    return !in.failed();
}

bool readConfigEntries(Reader& in, ConfigEntries& entries) {
    const int32_t narrowCount = in.readInt();
    // A negative or zero count reads no entries; an entry is kept only when both its id and its
    // value were read.
    for (int32_t i = 0; !in.failed() && i < narrowCount; ++i) {
        const int32_t id = in.readInt();
        std::string value = in.readString();
        if (!in.failed()) entries.narrow.emplace_back(id, std::move(value));
    }
    const int32_t wideCount = in.readInt();
    for (int32_t i = 0; !in.failed() && i < wideCount; ++i) {
        const int32_t id = in.readInt();
        std::wstring value = in.readWString();
        if (!in.failed()) entries.wide.emplace_back(id, std::move(value));
    }
    return !in.failed();
}

bool localeGroupMatches(const std::string& prefix, const std::string& locale) {
    // An empty prefix matches every locale; prefix "en" matches "en_US" but not "e".
    return prefix.size() <= locale.size() && locale.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace overlay
