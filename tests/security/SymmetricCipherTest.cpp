/*
 * Checks the AES-ECB and triple-DES functions against known answers, then against each other. The
 * zero-pad AES encryptor adds nothing to whole blocks, so the tests also use it as a bare block
 * cipher: it computes expected padding blocks and builds ciphertexts whose last plain byte is
 * chosen freely. Output strings start as "stale" or "kept", which tells a call that replaces or
 * clears its output from one that appends or leaves it alone. Most binary results are compared as
 * hex so that a mismatch can be read.
 */
#include "security/SymmetricCipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/StringUtils.h"

namespace {

// The loop variable is unsigned so that c >> 4 stays within 0 to 15. With a signed char, a byte
// such as 0xFF could shift to a negative index into kDigits. 0xA7 gives "a7".
std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 0x0F];
    }
    return out;
}

std::string Bytes(const char* hex) { return HexDecode(hex); }

// Makes predictable test data: 1, 8, 15 and so on, modulo 256. Since 7 and 256 share no factor,
// the bytes repeat only after 256 positions, so swapped or repeated blocks within the 100-byte
// case would show. Index 73 holds the first zero byte (73 * 7 + 1 = 512).
std::string Counting(std::size_t length) {
    std::string out(length, '\0');
    for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<char>(i * 7 + 1);
    return out;
}

// FIPS-197 appendix C: one block under each key length.
struct AesVector {
    const char* name;
    const char* key;
    const char* cipher;
};
const char kFips197Plain[] = "00112233445566778899aabbccddeeff";
const AesVector kFips197[] = {
    {"AES-128", "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"AES-192", "000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"AES-256", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "8ea2b7ca516745bfeafc49904b496089"},
};

TEST(AesTest, Fips197KnownAnswers) {
    for (const AesVector& v : kFips197) {
        SCOPED_TRACE(v.name);
        const std::string key = Bytes(v.key);
        const std::string plain = Bytes(kFips197Plain);
        // A whole block gets no zero padding, so the output is the standard's block exactly.
        std::string out = "kept";
        // This call must append: "kept" stays in front of the 16 cipher bytes, 20 bytes in all.
        ASSERT_TRUE(AesEncryptEcbZeroPad(plain, out, key));
        EXPECT_EQ("kept" + Bytes(v.cipher), out);

        // N-of-N padding adds a whole block of sixteen 0x10 bytes behind it.
        std::string padBlock;
        // ECB enciphers each block on its own, so the padding block enciphered alone equals the
        // one at the end of the padded message.
        ASSERT_TRUE(AesEncryptEcbZeroPad(std::string(16, '\x10'), padBlock, key));
        // out still holds "kept" and a cipher block here. The comparison passes only if this
        // function replaces its output where the zero-pad one appends.
        ASSERT_TRUE(AesEncryptEcb(plain, out, key));
        EXPECT_EQ(Hex(Bytes(v.cipher) + padBlock), Hex(out));

        std::string back = "stale";
        ASSERT_TRUE(AesDecryptEcb(out, back, key));
        EXPECT_EQ(Hex(plain), Hex(back));
    }
}

TEST(AesTest, PaddingOfEveryLengthRoundTrips) {
    for (const AesVector& v : kFips197) {
        const std::string key = Bytes(v.key);
        // The lengths sit on and beside block edges, where the padding changes between filling up
        // a block and adding a new one.
        for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 100u}) {
            SCOPED_TRACE(std::string(v.name) + " length " + std::to_string(length));
            const std::string plain = Counting(length);
            std::string cipher;
            ASSERT_TRUE(AesEncryptEcb(plain, cipher, key));
            // Padding is added to whole blocks too: lengths 0 and 15 give 16 bytes, 16 gives 32
            // and 100 gives 112.
            EXPECT_EQ((length / 16 + 1) * 16, cipher.size());
            // Ranges from 1 to 16 and is never 0: length 17 needs 15 bytes, length 16 needs 16.
            // With these bytes added by hand the input is whole blocks, so the zero-pad call below
            // enciphers it unchanged and must give the same ciphertext.
            const std::size_t pad = 16 - length % 16;
            std::string padded;
            ASSERT_TRUE(AesEncryptEcbZeroPad(plain + std::string(pad, static_cast<char>(pad)), padded, key));
            EXPECT_EQ(Hex(padded), Hex(cipher));
            std::string back;
            ASSERT_TRUE(AesDecryptEcb(cipher, back, key));
            EXPECT_EQ(Hex(plain), Hex(back));
        }
    }
}

// The fifteen bytes before the last are counting data, not padding. A last byte of 0x10 is still
// accepted and removes all sixteen, which shows that the other pad bytes are not compared. A
// stricter check would fail this test.
TEST(AesTest, DecryptReadsOnlyThePadLengthByte) {
    const std::string key = Bytes(kFips197[0].key);
    struct Case {
        const char* name;
        // For 0xFF the sign matters: read as a signed char it is -1, which a plain "greater than
        // 16" comparison would let through.
        char lastByte;
        bool ok;
        // Is 0 both for a full pad block and for a refusal, so ok is needed to tell an empty
        // success from a failure.
        std::size_t kept;
    } const cases[] = {
        {"zero removes nothing", '\0', true, 16},
        {"one", '\x01', true, 15},
        {"sixteen empties the block", '\x10', true, 0},
        {"seventeen is refused", '\x11', false, 0},
        {"high byte is refused", '\xFF', false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fifteen bytes and the chosen one make a whole block, so no zero padding follows and
        // lastByte really is the last byte deciphered.
        std::string block = Counting(15) + c.lastByte;
        std::string cipher;
        ASSERT_TRUE(AesEncryptEcbZeroPad(block, cipher, key));
        std::string out = "stale";
        EXPECT_EQ(c.ok, AesDecryptEcb(cipher, out, key));
        EXPECT_EQ(Hex(c.ok ? block.substr(0, c.kept) : std::string()), Hex(out));
    }
}

TEST(AesTest, BadKeysAndLengthsAreRefused) {
    const std::string key16(16, 'k');
    // AES takes keys of 16, 24 or 32 bytes. The list has the neighbours of each, so rounding a key
    // length up or down to a valid one would be noticed.
    for (std::size_t keyLength : {0u, 8u, 15u, 17u, 23u, 25u, 31u, 33u, 64u}) {
        SCOPED_TRACE("key length " + std::to_string(keyLength));
        const std::string key(keyLength, 'k');
        std::string out = "stale";
        EXPECT_FALSE(AesEncryptEcb("text", out, key));
        EXPECT_EQ("", out);
        out = "stale";
        // The input is one whole block, which leaves the key length as the reason for the refusal.
        EXPECT_FALSE(AesDecryptEcb(std::string(16, 'c'), out, key));
        EXPECT_EQ("", out);
        // On failure the two function pairs differ: the N-of-N pair clears out, while the
        // appending zero-pad pair must leave what the caller already had in it.
        out = "kept";
        EXPECT_FALSE(AesEncryptEcbZeroPad("text", out, key));
        EXPECT_FALSE(AesDecryptEcbZeroPad(std::string(16, 'c'), out, key));
        EXPECT_EQ("kept", out);
    }
    // Zero is refused as well, since N-of-N padding makes even an empty text one block long.
    for (std::size_t length : {0u, 1u, 15u, 17u, 33u}) {
        std::string out = "stale";
        EXPECT_FALSE(AesDecryptEcb(std::string(length, 'c'), out, key16)) << length;
        EXPECT_EQ("", out);
    }
}

TEST(AesTest, ZeroPaddingAppendsAndStopsAtZeroBytes) {
    const std::string key(32, '\x42');
    std::string cipher = "head";
    ASSERT_TRUE(AesEncryptEcbZeroPad("abc", cipher, key));
    ASSERT_EQ(4u + 16u, cipher.size());
    // Drops the prefix so that the cipher block starts at offset 0 again; with it, decryption
    // would cut the data at the wrong block edges.
    cipher.erase(0, 4);
    // Decryption appends too, so the bracket must survive. The thirteen zero bytes that filled up
    // "abc" must not come back.
    std::string out = "[";
    ASSERT_TRUE(AesDecryptEcbZeroPad(cipher, out, key));
    EXPECT_EQ("[abc", out);

    // Each block is cut at its own first zero byte; a trailing part under a block is ignored.
    const std::string plain = std::string("ab\0cdefghijklmn", 15) + "o" + "0123456789ABCDEF";
    std::string two;
    // The plain text is 15 + 1 + 16 = 32 bytes, so no zero bytes are added. Its first part is
    // built with an explicit length because it has a zero byte inside.
    ASSERT_TRUE(AesEncryptEcbZeroPad(plain, two, key));
    ASSERT_EQ(32u, two.size());
    out.clear();
    ASSERT_TRUE(AesDecryptEcbZeroPad(two + "tail", out, key));
    // The first block ends at its third byte and gives "ab". The second has no zero byte and gives
    // all sixteen, so a zero byte in one block does not end the whole text.
    EXPECT_EQ("ab0123456789ABCDEF", out);
    out.clear();
    // Twenty bytes are one block and four left over, so just the first block counts.
    ASSERT_TRUE(AesDecryptEcbZeroPad(two.substr(0, 20), out, key));
    EXPECT_EQ("ab", out);
}

// SP 800-67 (three distinct keys) and SP 800-20 single-DES answers with the key used three times.
struct DesVector {
    const char* name;
    // Each key is 24 bytes, three DES keys of eight. Where the three are equal,
    // encrypt-decrypt-encrypt cancels down to one DES encryption, which is why single-DES answers
    // fit.
    const char* key;
    const char* plain;
    const char* cipher;
};
const DesVector kTripleDes[] = {
    {"SP 800-67 example", "0123456789abcdef23456789abcdef01456789abcdef0123",
     "5468652071756663" "6b2062726f776e20" "666f78206a756d70",  // "The qufck brown fox jump"
     "a826fd8ce53b855f" "cce21c8112256fe6" "68d5c05dd9b6b900"},
    {"variable text 1", "010101010101010101010101010101010101010101010101", "8000000000000000", "95f8a5e5dd31d900"},
    {"variable text 2", "010101010101010101010101010101010101010101010101", "4000000000000000", "dd7f121ca5015619"},
    {"variable key 1", "800101010101010180010101010101018001010101010101", "0000000000000000", "95a8d72813daa94d"},
    {"variable key 2", "400101010101010140010101010101014001010101010101", "0000000000000000", "0eec1487dd8c26d5"},
};

TEST(TripleDesTest, KnownAnswers) {
    for (const DesVector& v : kTripleDes) {
        SCOPED_TRACE(v.name);
        const std::string key = Bytes(v.key);
        const std::string plain = Bytes(v.plain);
        // Success must not write to the error buffer, so this text has to be there still after
        // both calls.
        char err[64] = "untouched";
        std::string out = "stale";
        ASSERT_TRUE(TripleDesEncrypt(key, plain, out, err, sizeof err)) << err;
        // A whole padding block follows the standard's blocks.
        ASSERT_EQ(plain.size() + 8, out.size());
        EXPECT_EQ(v.cipher, Hex(out.substr(0, plain.size())));
        std::string back;
        ASSERT_TRUE(TripleDesDecrypt(key, out, back, err, sizeof err)) << err;
        EXPECT_EQ(Hex(plain), Hex(back));
        EXPECT_STREQ("untouched", err);
    }
}

TEST(TripleDesTest, PaddingAndRoundTrips) {
    const std::string key = Bytes(kTripleDes[0].key);
    char err[64] = "";
    for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 16u, 1000u}) {
        SCOPED_TRACE("length " + std::to_string(length));
        std::string cipher;
        ASSERT_TRUE(TripleDesEncrypt(key, Counting(length), cipher, err, sizeof err)) << err;
        // As with AES but in blocks of eight: 7 gives 8, 8 gives 16 and 1000 gives 1008.
        EXPECT_EQ((length / 8 + 1) * 8, cipher.size());
        std::string back;
        ASSERT_TRUE(TripleDesDecrypt(key, cipher, back, err, sizeof err)) << err;
        EXPECT_EQ(Hex(Counting(length)), Hex(back));
    }
}

TEST(TripleDesTest, FailuresNameTheirStep) {
    const std::string key = Bytes(kTripleDes[0].key);
    // A lone first block: its last byte 0x09 is no valid pad length.
    std::string twoBlocks;
    char err[64] = "";
    // Eight bytes fill one block, so the padding goes into a second. Cutting the result to eight
    // bytes later leaves a block that ends in 0x09, above the largest pad length of 8.
    ASSERT_TRUE(TripleDesEncrypt(key, "ABCDEFG\x09", twoBlocks, err, sizeof err));
    std::string good;
    // Sixteen characters encipher to 24 bytes; the first twelve of them are a block and a half,
    // which the final step must reject.
    ASSERT_TRUE(TripleDesEncrypt(key, "sixteen bytes!!!", good, err, sizeof err));

    struct Case {
        const char* name;
        bool encrypt;
        std::string key;
        std::string input;
        // Wrong key lengths are reported before any cipher step, while bad input with a correct
        // key surfaces at the final step, even when there is no input at all.
        const char* message;
    } const cases[] = {
        {"short key encrypt", true, std::string(16, 'k'), "text", "key长度不是24"},
        {"long key decrypt", false, std::string(32, 'k'), good, "key长度不是24"},
        {"empty key", true, "", "text", "key长度不是24"},
        {"twelve bytes", false, key, good.substr(0, 12), "EVP_DecryptFinal调用失败"},
        {"bad padding", false, key, twoBlocks.substr(0, 8), "EVP_DecryptFinal调用失败"},
        {"nothing to decrypt", false, key, "", "EVP_DecryptFinal调用失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char buf[64] = "";
        std::string out = "stale";
        const bool ok = c.encrypt ? TripleDesEncrypt(c.key, c.input, out, buf, sizeof buf)
                                  : TripleDesDecrypt(c.key, c.input, out, buf, sizeof buf);
        EXPECT_FALSE(ok);
        EXPECT_EQ("", out);
        EXPECT_STREQ(c.message, buf);
    }
}

TEST(TripleDesTest, MessagesFitSmallOrMissingBuffers) {
    std::string out;
    char small[5];
    // Leaves the buffer without a terminator, so the string comparison also shows that the call
    // wrote one. "key" and a two-byte character would take all five bytes and leave no room for
    // it.
    std::memset(small, 'x', sizeof small);
    EXPECT_FALSE(TripleDesEncrypt("short", "text", out, small, sizeof small));
    EXPECT_STREQ("key", small);  // cut before the double-byte character that would not fit
    EXPECT_FALSE(TripleDesDecrypt("short", "text", out, nullptr, 0));
}

}  // namespace
