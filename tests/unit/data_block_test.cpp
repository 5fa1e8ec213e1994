/*
 * Checks the four-byte length prefix and the BlockBuffer that collects a block of announced
 * length. encodeLength and decodeLength are expected to round-trip little-endian values and to
 * reject any length with the top bit set. receive() plays the reader: it asks space() for room,
 * copies into it and calls commit() until space() comes back empty. The buffer tests then check
 * that the whole block arrives whatever the read size, that storage follows what was received
 * rather than what was announced, and that an oversized commit is clamped.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "DataBlock.h"

namespace {

using datablock::BlockBuffer;

TEST(DataBlockLength, EncodesLittleEndianAndRejectsNegativeLengths) {
    struct Case {
        int32_t length;
        std::array<uint8_t, 4> bytes;
    };
    // Lowest byte first: 0x01020304 becomes 4, 3, 2, 1, and 0x7fffffff is the largest length an
    // int32_t can hold.
    const Case cases[] = {
        {0, {0, 0, 0, 0}},
        {5, {5, 0, 0, 0}},
        {0x01020304, {4, 3, 2, 1}},
        {0x7fffffff, {0xff, 0xff, 0xff, 0x7f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(datablock::encodeLength(c.length), c.bytes);
        EXPECT_EQ(datablock::decodeLength(c.bytes), c.length);
    }
    // As two's complement these bytes read as -1 and as the most negative int32_t, so decodeLength
    // must refuse both.
    for (const std::array<uint8_t, 4> negative :
         {std::array<uint8_t, 4>{0xff, 0xff, 0xff, 0xff}, std::array<uint8_t, 4>{0, 0, 0, 0x80}}) {
        EXPECT_EQ(datablock::decodeLength(negative), std::nullopt);
    }
}

// Feeds a block in reads of at most `step` bytes and returns what arrived.
std::vector<uint8_t> receive(BlockBuffer& buffer, const std::vector<uint8_t>& sent, size_t step) {
    size_t offset = 0;
    // The buffer, not the sender, ends the loop: it stops offering space once the announced length
    // has been committed.
    for (std::span<uint8_t> space = buffer.space(); !space.empty(); space = buffer.space()) {
        // Each read is the smallest of the free space, the step and what is left to send; with
        // step 4096, a 65537-byte block needs at least 17 reads.
        const size_t n = std::min({space.size(), step, sent.size() - offset});
        std::memcpy(space.data(), sent.data() + offset, n);
        buffer.commit(n);
        offset += n;
    }
    return {buffer.data(), buffer.data() + buffer.received()};
}

TEST(DataBlockBuffer, CollectsTheWholeBlockWhateverTheReadSizes) {
    // Empty, one byte, either side of 64 KiB, and 3 MiB.
    for (const size_t length : {size_t{0}, size_t{1}, size_t{65536}, size_t{65537}, size_t{3 << 20}}) {
        std::vector<uint8_t> sent(length);
        // i * 7 alone repeats every 256 bytes; adding i / 256 shifts each repetition, so a chunk
        // stored in the wrong place changes the content.
        for (size_t i = 0; i < length; ++i) sent[i] = static_cast<uint8_t>(i * 7 + i / 256);
        // 1 << 30 is larger than any block here, so each read takes all of the space offered.
        for (const size_t step : {size_t{1} << 30, size_t{4096}, size_t{65535}}) {
            SCOPED_TRACE(testing::Message() << "length " << length << " step " << step);
            BlockBuffer buffer(static_cast<int32_t>(length));
            EXPECT_EQ(receive(buffer, sent, step), sent);
            EXPECT_TRUE(buffer.complete());
            EXPECT_EQ(buffer.capacity(), length);
            EXPECT_TRUE(buffer.space().empty());
        }
    }
}

TEST(DataBlockBuffer, StorageFollowsTheDataThatArrivedNotTheAnnouncedLength) {
    BlockBuffer buffer(0x7fffffff);
    // Nothing has arrived: the storage is the first chunk at most.
    std::span<uint8_t> space = buffer.space();
    EXPECT_EQ(space.size(), datablock::kFirstChunk);
    // 10 MB arrive in pipe-sized reads; the storage never exceeds twice that
    // plus the first chunk.
    size_t delivered = 0;
    while (delivered < 10'000'000) {
        space = buffer.space();
        // Commits without writing, because only the counts matter here; each read is at most
        // 0x10000 bytes.
        const size_t n = std::min<size_t>(space.size(), 0x10000);
        buffer.commit(n);
        delivered += n;
        // With 1 MiB received, for example, the capacity may be at most 2 MiB plus kFirstChunk.
        ASSERT_LE(buffer.capacity(), 2 * buffer.received() + datablock::kFirstChunk);
    }
    EXPECT_FALSE(buffer.complete());
    EXPECT_EQ(buffer.received(), delivered);
}

TEST(DataBlockBuffer, ACommitBeyondTheSpaceCountsOnlyTheSpace) {
    BlockBuffer buffer(10);
    ASSERT_EQ(buffer.space().size(), 10u);
    // 25 bytes against 10 of space: received() stops at 10 and the block counts as complete.
    buffer.commit(25);
    EXPECT_EQ(buffer.received(), 10u);
    EXPECT_TRUE(buffer.complete());
}

}  // namespace
