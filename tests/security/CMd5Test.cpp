/*
 * Compares CMd5 with published digests and with OpenSSL, through each way of feeding it: whole
 * strings, a pointer with a length, streams and repeated Update calls. Bytes gather in 64-byte
 * blocks, so many cases place the end of the input or a split next to a block edge. ToString may
 * be called at any point and feeding may go on afterwards, while Reset starts a new message. Input
 * that cannot be read adds nothing, which leaves the digest of the bytes fed so far.
 */
#include "security/CMd5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <string>

#include "support/TestSupport.h"

namespace {

using testsupport::ScopedTempDir;
using testsupport::WriteFileBytes;

// OpenSSL's MD5 of the same bytes, as the reference.
std::string EvpMd5Hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EXPECT_EQ(1, EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr));
    // The hex text comes from CMd5's own helper, which HexForm checks separately against fixed
    // bytes.
    return CMd5::BytesToHexString(digest, length);
}

// The seed is fixed, so a failing length can be repeated, and a shorter pattern is the start of a
// longer one. The unsigned arithmetic is meant to wrap.
std::string Pattern(std::size_t length) {
    std::string out(length, '\0');
    unsigned x = 12345;
    for (char& c : out) {
        x = x * 1103515245u + 12345u;
        // The low bits of this generator repeat quickly, bit 0 simply alternating, so a byte is
        // taken from higher up.
        c = static_cast<char>(x >> 16);
    }
    return out;
}

// RFC 1321, appendix A.5.
const struct {
    const char* text;
    const char* digest;
} kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(CMd5Test, Rfc1321SuiteInEveryInputForm) {
    const ScopedTempDir tmp("md5");
    for (const auto& v : kRfc1321) {
        SCOPED_TRACE(v.text);
        const std::string text = v.text;
        EXPECT_EQ(v.digest, CMd5(text).ToString());
        EXPECT_EQ(v.digest, CMd5(text.data(), text.size()).ToString());
        // The file is written anew for each vector, and the stream constructor reads it.
        WriteFileBytes(tmp.PathOf("input"), text);
        std::ifstream in(tmp.PathOf("input"), std::ios::binary);
        CMd5 fromStream(in);
        EXPECT_EQ(v.digest, fromStream.ToString());
        EXPECT_FALSE(in.is_open());  // read to the end and closed
    }
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", CMd5().ToString());
}

// MD5 adds one marker byte and an eight-byte length. Up to 55 bytes in the last block leave room
// for both, while 56 to 63 force another block. Lengths from 0 to 300 cross that edge several
// times.
TEST(CMd5Test, EveryLengthAcrossThePaddingBoundaries) {
    const std::string data = Pattern(300);
    for (std::size_t length = 0; length <= data.size(); ++length) {
        const std::string part = data.substr(0, length);
        // An assert stops at the first wrong length rather than reporting hundreds.
        ASSERT_EQ(EvpMd5Hex(part), CMd5(part).ToString()) << length;
    }
}

TEST(CMd5Test, UpdatesOfAnySizeMatchOneShot) {
    const std::string data = Pattern(5000);
    const std::string expected = EvpMd5Hex(data);
    // The steps lie around 56 and 64 bytes; 4999 leaves a last piece of one byte.
    for (std::size_t step : {1u, 55u, 56u, 63u, 64u, 65u, 1024u, 4999u}) {
        CMd5 md5;
        for (std::size_t pos = 0; pos < data.size(); pos += step) md5.Update(data.substr(pos, step));
        EXPECT_EQ(expected, md5.ToString()) << "step " << step;
    }
}

TEST(CMd5Test, ZeroBytesCountAndNullInputAddsNothing) {
    // The length is given because the literal alone would end at its first zero byte.
    const std::string withZeros("a\0b\0\0c", 6);
    EXPECT_EQ(EvpMd5Hex(withZeros), CMd5(withZeros).ToString());
    // These would be equal if the input were read as a C string.
    EXPECT_NE(CMd5("a").ToString(), CMd5(withZeros).ToString());
    CMd5 md5("abc");
    // A null pointer is ignored even though the length claims ten bytes.
    md5.Update(nullptr, 10);
    md5.Update(std::string());
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", md5.ToString());
}

TEST(CMd5Test, DigestMidwayLeavesTheRunningStateIntact) {
    // Asking for the digest must not disturb bytes still waiting in the block buffer, including
    // when 56 or more are waiting and the padding spills into a second block.
    const std::string data = Pattern(200);
    // Splits up to 130 leave every count from 0 to 63 waiting in the block at least twice.
    for (std::size_t split = 0; split <= 130; ++split) {
        CMd5 md5(data.substr(0, split));
        const std::string first = md5.ToString();
        // A second call must agree, so the first may not have padded the running state.
        EXPECT_EQ(first, md5.ToString());
        EXPECT_EQ(EvpMd5Hex(data.substr(0, split)), first) << split;
        md5.Update(data.substr(split));
        ASSERT_EQ(EvpMd5Hex(data), md5.ToString()) << "split " << split;
    }
}

TEST(CMd5Test, ResetStartsOver) {
    CMd5 md5("something else");
    // Asking for the digest first makes Reset work on a state that has already produced one.
    md5.ToString();
    md5.Reset();
    md5.Update("abc");
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", md5.ToString());
}

TEST(CMd5Test, StreamsThatCannotBeRead) {
    std::ifstream missing("/nonexistent/md5-input");
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", CMd5(missing).ToString());

    const ScopedTempDir tmp("md5");
    WriteFileBytes(tmp.PathOf("abc"), "abc");
    std::ifstream failed(tmp.PathOf("abc"), std::ios::binary);
    // The file is open and holds abc, but a stream that has already failed is neither read nor
    // closed.
    failed.setstate(std::ios::failbit);
    CMd5 md5(failed);
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", md5.ToString());
    EXPECT_TRUE(failed.is_open());  // left as it was

    // These 3089 bytes join a block that already holds the six of the prefix and end inside
    // another block.
    const std::string big = Pattern(1024 * 3 + 17);
    WriteFileBytes(tmp.PathOf("big"), big);
    std::ifstream in(tmp.PathOf("big"), std::ios::binary);
    CMd5 streamed("prefix");
    streamed.Update(in);
    EXPECT_EQ(EvpMd5Hex("prefix" + big), streamed.ToString());
}

TEST(CMd5Test, HexForm) {
    // Bytes below 0x10 keep their leading zero, so each gives two lower-case digits.
    const unsigned char bytes[] = {0x00, 0x0F, 0xA5, 0xFF};
    EXPECT_EQ("000fa5ff", CMd5::BytesToHexString(bytes, sizeof bytes));
    EXPECT_EQ("", CMd5::BytesToHexString(bytes, 0));
    const std::string text = CMd5(Pattern(77)).ToString();
    EXPECT_EQ(32u, text.size());
    EXPECT_EQ(std::string::npos, text.find_first_not_of("0123456789abcdef"));
}

}  // namespace
