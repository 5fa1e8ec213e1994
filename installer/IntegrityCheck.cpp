/*
 * Computes and compares the overlay's CRC-32. checkOverlay reads the header fields through the
 * Reader in order: magic, check flag, expected CRC and region length. It then reads the region
 * from the ByteSource that the Reader reads from, in readSize pieces, folding each piece into a
 * running CRC with crc32Update. When a progress bar is given, a skipped check parks it on a fixed
 * value; otherwise it advances by whole percentages as bytes arrive.
 */
#include "IntegrityCheck.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "base/Log.h"

namespace integrity {

namespace {

// A skipped check sets this range and position on the bar: 101 in 100..400 leaves the bar just
// past empty.
constexpr int kSkippedLow = 100;
constexpr int kSkippedHigh = 400;
constexpr int kSkippedPosition = 101;

}  // namespace

// zlib's crc32 takes a uInt length, so a larger size is fed in chunks of at most that many bytes.
// The running value carries over between chunks, which gives the same CRC as a single call over
// all the bytes. A size of 0 returns crc unchanged.
uint32_t crc32Update(uint32_t crc, const uint8_t* data, size_t size) {
    uLong value = crc;
    while (size > 0) {
        const uInt chunk = static_cast<uInt>(std::min<size_t>(size, std::numeric_limits<uInt>::max()));
        value = crc32(value, data, chunk);
        data += chunk;
        size -= chunk;
    }
    return static_cast<uint32_t>(value);
}

Result checkOverlay(overlay::Reader& in, overlay::ByteSource& source, bool checkEnabled, ProgressBar* bar,
                    size_t readSize) {
    Result result;  // computed 0, expected 1: unequal until the header says otherwise
    const uint32_t magic = static_cast<uint32_t>(in.readInt());
    // A failed read or a wrong magic returns the default Result: verdict Mismatch, computed 0,
    // expected 1.
    if (in.failed() || magic != overlay::kMagic) return result;

    // Once the magic is accepted, expected becomes 0, so a skipped check reports computed and
    // expected as equal (both 0).
    result.expected = 0;
    const int32_t checkFlag = checkEnabled ? in.readInt() : 0;
    // A failed read of the flag does not count as a flag of 0. It falls through and surfaces at
    // the failure check after the CRC and length are read.
    if (!checkEnabled || (!in.failed() && checkFlag == 0)) {
        if (bar != nullptr) {
            bar->setRange(kSkippedLow, kSkippedHigh);
            bar->setPosition(kSkippedPosition);
        }
        result.verdict = Verdict::Skipped;
        return result;
    }

    result.expected = static_cast<uint32_t>(in.readInt());
    const int64_t length = in.readLong();
    if (in.failed()) {
        // The header ends inside the file's last bytes: the region cannot be read.
        logError(L"check ReadFile failed %d %d %I64d", static_cast<int>(in.bytesRead()),
                 static_cast<int>(in.errorCode()), static_cast<int64_t>(0));
        result.verdict = Verdict::ReadFailed;
        return result;
    }
    logMessage(L"verifying integrity length %I64d", length);

    // A readSize of 0 would ask for 0 bytes, and the read would count as failed; at least 1 byte
    // is asked for each time.
    readSize = std::max<size_t>(readSize, 1);
    std::vector<uint8_t> buffer(readSize);
    uint32_t crc = 0;
    int64_t done = 0;
    int64_t lastPosition = 0;
    // A length of 0 or less reads nothing and compares the CRC of no bytes, which is 0.
    while (done < length) {
        // want never exceeds what is left of the region. For example, a length of 600000 with
        // 262144-byte pieces asks for 262144, 262144, then 75712.
        const size_t want = static_cast<size_t>(std::min<int64_t>(length - done, static_cast<int64_t>(readSize)));
        const size_t got = source.read(buffer.data(), want);
        // A return of 0 inside the region means the file ended early or the read failed. A short
        // nonzero read is accepted, and the loop asks for the rest.
        if (got == 0) {
            logError(L"check ReadFile failed %d %d %I64d", static_cast<int>(got),
                     static_cast<int>(source.lastError()), done);
            result.verdict = Verdict::ReadFailed;
            return result;
        }
        crc = crc32Update(crc, buffer.data(), got);
        done += static_cast<int64_t>(got);
        if (bar != nullptr) {
            // Integer division: with length 1000, done 15 gives 1. The bar only receives a value
            // when the percentage grows.
            const int64_t percent = done * 100 / length;
            if (percent > lastPosition) {
                bar->setPosition(static_cast<int>(percent));
                lastPosition = percent;
            }
        }
    }

    result.computed = crc;
    logMessage(L"checksums: %u %u %d %d", result.computed, result.expected, static_cast<int>(result.computed),
               static_cast<int>(result.expected));
    result.verdict = result.computed == result.expected ? Verdict::Passed : Verdict::Mismatch;
    return result;
}

}  // namespace integrity
