/*
 * Checks LzwCodec from both ends: its output is compared with fixed bytes or expanded again, and
 * streams put together by hand are fed to the expander. The hand-made streams come from Codes,
 * which packs (code, width) pairs and shares nothing with the codec, so a mistake made alike in
 * both directions still shows. They rely on 256 ending the data, 257 widening the later codes by
 * one bit, 258 clearing the table and 259 being the first code defined. Refusal and damage show
 * only as an empty result, which an empty text gives as well.
 */
#include "security/LzwCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/TestSupport.h"

namespace {

using testsupport::PseudoRandomBytes;

constexpr int kBoth = 0;
constexpr int kCompressOnly = 1;
constexpr int kExpandOnly = 2;

std::string Compress(const std::string& input) { return LzwCodec(kBoth, input).Compress(); }
std::string Expand(const std::string& stream) { return LzwCodec(kBoth, stream).Decompress(); }

// Builds a stream code by code with the given widths, independently of the compressor.
std::string Codes(const std::vector<std::pair<int, int>>& codes) {
    std::string out;
    int bits = 0;
    int used = 0;
    for (const auto& [code, width] : codes) {
        for (int bit = width - 1; bit >= 0; --bit) {
            // Codes go highest bit first and run across byte borders: {'A', 9}, {256, 9} is
            // 001000001 100000000, which fills 0x20 and 0xC0 and leaves two zero bits.
            bits = (bits << 1) | ((code >> bit) & 1);
            if (++used == 8) {
                out += static_cast<char>(bits);
                bits = 0;
                used = 0;
            }
        }
    }
    // The left-over bits move to the top of the last byte, with zeros below them. 18 bits leave
    // used at 2, so the shift is 6; bits that end on a byte border add nothing.
    if (used > 0) out += static_cast<char>(bits << (8 - used));
    return out;
}

// Text with a vocabulary, so strings grow long and codes pass every width.
std::string SampleText(std::size_t size) {
    static const char* const kWords[] = {"账户", "ACCNBR", "金额", "<KPXDATA>", "</KPXDATA>", "0.00", " ", "\r\n",
                                         "澜桥银行", "TRSCOD", "=", ";", "20240131", "回单"};
    std::string out;
    std::uint32_t seed = 12345;
    while (out.size() < size) {
        // The seed starts from a constant, so the same size gives the same text on every run.
        seed = seed * 1103515245u + 12345u;
        out += kWords[(seed >> 16) % (sizeof kWords / sizeof kWords[0])];
        if ((seed >> 8) % 7 == 0) out += std::to_string(seed % 100000);
    }
    // The last piece may run past size, so the text is cut to exactly size bytes, even inside a
    // multi-byte character; the codec works on bytes.
    out.resize(size);
    return out;
}

TEST(LzwCodecTest, KnownStreams) {
    // An empty input gives the end code twice, 100000000 100000000, and six padding bits. The
    // explicit length 3 keeps the zero byte in the string.
    EXPECT_EQ(std::string("\x80\x40\x00", 3), Compress(""));
    EXPECT_EQ(std::string("\x20\xC0\x00", 3), Compress("A"));
    EXPECT_EQ("", Expand(std::string("\x80\x40\x00", 3)));
    EXPECT_EQ("A", Expand(std::string("\x20\xC0\x00", 3)));
    // The second pair of A is the string being defined right then.
    EXPECT_EQ(Codes({{'A', 9}, {259, 9}, {256, 9}}), Compress("AAA"));
}

TEST(LzwCodecTest, RoundTrips) {
    std::string allBytes;
    for (int i = 0; i < 256; ++i) allBytes += static_cast<char>(i);
    const struct {
        const char* name;
        std::string input;
    } cases[] = {
        {"empty", ""},
        {"one byte", "A"},
        {"NUL bytes", std::string(5, '\0')},
        {"alternating", "ABABABABABABABAB"},
        {"every byte", allBytes + allBytes},
        {"one byte repeated", std::string(200000, 'x')},  // each new code is the one being defined
        {"text", SampleText(1 << 20)},                    // every width and several table resets
        {"binary", PseudoRandomBytes(300000, 7)},              // many resets at width 15
    };
    for (const auto& c : cases) {
        const std::string stream = Compress(c.input);
        EXPECT_EQ(c.input, Expand(stream)) << c.name;
    }
}

TEST(LzwCodecTest, RepeatedTextShrinks) {
    const std::string text = SampleText(1 << 20);
    EXPECT_LT(Compress(text).size(), text.size() / 2);
}

TEST(LzwCodecTest, ExpandsHandMadeControlCodes) {
    // In the table case 259 stands for "AB" before the reset and for "CD" after it, so an expander
    // that kept the old table would end in "AB".
    const struct {
        const char* name;
        std::string stream;
        std::string expected;
    } cases[] = {
        {"reset", Codes({{'A', 9}, {258, 9}, {'B', 9}, {256, 9}}), "AB"},
        {"reset first", Codes({{258, 9}, {'B', 9}, {256, 9}}), ""},  // not a byte after a reset start
        {"widen", Codes({{'A', 9}, {257, 9}, {'B', 10}, {256, 10}}), "AB"},
        {"table after reset", Codes({{'A', 9}, {'B', 9}, {258, 9}, {'C', 9}, {'D', 9}, {259, 9}, {256, 9}}),
         "ABCDCD"},
        {"padding ignored", Codes({{'A', 9}, {256, 9}}) + std::string("\xFF\xFF", 2), "A"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, Expand(c.stream)) << c.name;
}

TEST(LzwCodecTest, DamagedStreamsExpandToNothing) {
    const std::string valid = Compress(SampleText(5000));
    std::vector<std::pair<int, int>> tooWide = {{'A', 9}};
    // Each 257 is written in the width reached by then, from 9 up to 16, so that the stream would
    // stay readable to an expander that never stopped widening.
    for (int width = 9; width <= 16; ++width) tooWide.push_back({257, width});
    tooWide.push_back({256, 17});
    // After 'A' the next code to be defined is 259, which may already be used; 260 is one too far.
    const struct {
        const char* name;
        std::string stream;
    } cases[] = {
        {"empty input", ""},
        {"cut inside a code", valid.substr(0, valid.size() / 2)},
        {"last byte missing", valid.substr(0, valid.size() - 1)},
        {"no end code", Codes({{'A', 9}, {'B', 9}})},
        {"first code not a byte", Codes({{300, 9}, {256, 9}})},
        {"first code widens", Codes({{257, 9}, {'A', 10}, {256, 10}})},
        {"code beyond next", Codes({{'A', 9}, {260, 9}, {256, 9}})},
        {"widened past 15 bits", Codes(tooWide)},
    };
    for (const auto& c : cases) EXPECT_EQ("", Expand(c.stream)) << c.name;
}

TEST(LzwCodecTest, ModeForbidsOneDirection) {
    const std::string stream = Compress("hello");
    EXPECT_EQ("", LzwCodec(kExpandOnly, "hello").Compress());
    EXPECT_EQ("", LzwCodec(kCompressOnly, stream).Decompress());
    EXPECT_EQ(stream, LzwCodec(kCompressOnly, "hello").Compress());
    EXPECT_EQ("hello", LzwCodec(kExpandOnly, stream).Decompress());
    // A mode outside the three constants does not forbid expanding.
    EXPECT_EQ("hello", LzwCodec(7, stream).Decompress());
}

}  // namespace
