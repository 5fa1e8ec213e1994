// The CRC-32 check of the installer's overlay: the checked region behind the
// overlay header is read in pieces and its CRC compared with the header's value,
// while the progress bar shows the percentage read. Portable: the Windows layer
// (Integrity.h) supplies the file, the bar and the outcome's message box.
#pragma once

#include <cstddef>
#include <cstdint>

#include "overlay/OverlayFormat.h"

namespace integrity {

// Bytes read at a time. The CRC is table-driven and the file is read
// sequentially; under Wine every read is a round trip, so pieces far larger
// than a few kilobytes keep the check close to a native CRC pass over the
// file, and a piece that stays in the processor's cache between the read and
// the sum beats a larger one (bench/integrity.sh measures this size against
// others: 256 KiB was the fastest on an idle machine).
constexpr size_t kReadSize = size_t{256} << 10;

// The progress bar of the dialog (control 1001) while the check runs.
class ProgressBar {
public:
    virtual ~ProgressBar() = default;
    virtual void setRange(int low, int high) = 0;
    virtual void setPosition(int position) = 0;
};

enum class Verdict {
    Passed,      // the computed CRC equals the stored one
    Skipped,     // checking is off (-nocheck or a check flag of 0)
    Mismatch,    // no overlay magic, or the CRC differs
    ReadFailed,  // the file ended or a read failed inside the checked region
};

struct Result {
    Verdict verdict = Verdict::Mismatch;
    uint32_t computed = 0;
    uint32_t expected = 1;
};

// zlib's CRC-32 continued over more bytes (start with 0).
uint32_t crc32Update(uint32_t crc, const uint8_t* data, size_t size);

// Checks the overlay whose header starts at the current position of `in`
// (which reads from `source`). With checkEnabled false, or a check flag of 0,
// nothing is read beyond the flag and the bar (when given) is moved to an empty
// 101 of 100..400. Otherwise the region is read in pieces of readSize bytes and
// the bar set to each whole percentage reached. Logs "verifying integrity length
// %I64d", "checksums: %u %u %d %d" and, for a read that fails or returns no
// bytes inside the region, the error line "check ReadFile failed %d %d %I64d".
Result checkOverlay(overlay::Reader& in, overlay::ByteSource& source, bool checkEnabled, ProgressBar* bar,
                    size_t readSize = kReadSize);

}  // namespace integrity
