#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "base/Sha256.h"

namespace {

struct Vector {
    std::string input;
    const char* digest;
};

class Sha256VectorTest : public ::testing::TestWithParam<Vector> {};

// The standard test vectors of FIPS 180-4 (empty, one block, two blocks, the
// 896-bit message and a million "a"), also fed in pieces of every size from 1
// to 130 bytes, so that block boundaries fall everywhere inside them.
TEST_P(Sha256VectorTest, MatchesTheStandardVectorsWhateverThePieces) {
    const Vector& v = GetParam();
    EXPECT_EQ(sha256::toHex(sha256::of(v.input.data(), v.input.size())), v.digest);
    for (size_t piece = 1; piece <= 130; ++piece) {
        if (v.input.size() > 100000 && piece % 37 != 1) continue;  // keep the million short
        sha256::Hasher hasher;
        for (size_t at = 0; at < v.input.size(); at += piece)
            hasher.update(v.input.data() + at, std::min(piece, v.input.size() - at));
        ASSERT_EQ(sha256::toHex(hasher.finish()), v.digest) << "pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fips, Sha256VectorTest,
    ::testing::Values(
        Vector{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        Vector{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        Vector{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
               "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        Vector{"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopq"
               "rstnopqrstu",
               "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        Vector{std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // 55, 56 and 64 bytes: the length field just fits, just does not, a whole block
        Vector{std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
        Vector{std::string(56, 'x'), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
        Vector{std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"}));

TEST(Sha256Hex, ReadsSixtyFourDigitsOfEitherCaseAndNothingElse) {
    const std::string lower = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    std::string upper = lower;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const sha256::Digest abc = sha256::of("abc", 3);
    EXPECT_EQ(sha256::fromHex(lower), abc);
    EXPECT_EQ(sha256::fromHex(upper), abc);
    for (const std::string& bad : {std::string(), lower.substr(1), lower + "0", " " + lower.substr(1),
                                   lower.substr(0, 63) + "g", "0x" + lower.substr(2), lower.substr(0, 63) + "\n"})
        EXPECT_FALSE(sha256::fromHex(bad).has_value()) << bad;
}

}  // namespace
