/*
 * Checks the Base64 encoder, its variant that writes into a caller's buffer, and two decoders.
 * Tables of cases drive most tests: one table goes through both encoders and both decoders, and
 * each decoder then has its own table of damaged or unusual texts. The strict decoder answers a
 * malformed text with an empty string, while the lenient one skips foreign bytes and reads up to
 * the first padding. The tests at the end cover sizes near the limit of int and long round trips.
 */
#include "foundation/Base64.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

struct EncodeCase {
    const char* name;
    std::string data;
    std::string text;
};

// The data are raw bytes, so the Chinese text depends on the execution character set: its expected
// text stands for the four GBK bytes D6 D0 CE C4. The row with 48 bytes yields each character of
// the alphabet once, in order.
const EncodeCase kEncodeCases[] = {
    {"Empty", "", ""},
    {"OneByte", "a", "YQ=="},
    {"TwoBytes", "ab", "YWI="},
    {"ThreeBytes", "abc", "YWJj"},
    {"Foobar", "foobar", "Zm9vYmFy"},
    {"FourBytes", "abcd", "YWJjZA=="},
    {"HighAndNulBytes", std::string("\x00\xFF\xFE\x80", 4), "AP/+gA=="},
    {"AllSixtyFourValues", std::string("\x00\x10\x83\x10\x51\x87\x20\x92\x8b\x30\xd3\x8f\x41\x14\x93\x51\x55\x97"
                                       "\x61\x96\x9b\x71\xd7\x9f\x82\x18\xa3\x92\x59\xa7\xa2\x9a\xab\xb2\xdb\xaf"
                                       "\xc3\x1c\xb3\xd3\x5d\xb7\xe3\x9e\xbb\xf3\xdf\xbf", 48),
     "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"},
    {"GbkText", "中文", "1tDOxA=="},
};

void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class Base64CodecTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Base64CodecTest, EncodesAndBothDecodersReadItBack) {
    const EncodeCase& c = GetParam();
    EXPECT_EQ(c.text, Base64Encode(c.data));
    EXPECT_EQ(c.data, Base64Decode(c.text));
    EXPECT_EQ(c.data, Base64DecodeLenient(c.text));
    // Left out for empty data, where the buffer would have no room and the call would be a size
    // query.
    if (!c.data.empty()) {
        std::vector<char> out(c.text.size());
        // The room is exactly as long as the expected text, so no terminating null can be written.
        const int written = Base64EncodeBuffer(c.data.data(), static_cast<int>(c.data.size()), out.data(),
                                               static_cast<int>(out.size()));
        EXPECT_EQ(c.text, std::string(out.data(), static_cast<std::size_t>(written)));
    }
}

INSTANTIATE_TEST_SUITE_P(, Base64CodecTest, ::testing::ValuesIn(kEncodeCases),
                         [](const auto& i) { return std::string(i.param.name); });

struct BufferCase {
    const char* name;
    const char* data;
    int length;
    bool withOut;
    int outLength;
    int result;
    std::string out;  // the whole room after the call
};

// Without an output or with no room, the result is the size needed: 4 bytes make two groups, so 8.
// Otherwise it is the number of bytes written. In a room of 7 only one group of 4 fits, and the
// remaining 3 bytes are cleared. Null data or a length of zero or less gives 0 and leaves the room
// untouched, still filled with 7F.
const BufferCase kBufferCases[] = {
    {"NullOutGivesSize", "abcd", 4, false, 0, 8, ""},
    {"ZeroRoomGivesSize", "abcd", 4, true, 0, 8, ""},
    {"NegativeRoomGivesSize", "abc", 3, true, -1, 4, ""},
    {"NullData", nullptr, 4, true, 8, 0, std::string(8, '\x7F')},
    {"ZeroLength", "abcd", 0, true, 8, 0, std::string(8, '\x7F')},
    {"NegativeLength", "abcd", -3, true, 8, 0, std::string(8, '\x7F')},
    {"ExactRoom", "abcd", 4, true, 8, 8, "YWJjZA=="},
    {"SpareRoomIsCleared", "ab", 2, true, 6, 4, std::string("YWI=\0\0", 6)},
    {"NoRoomForLastGroup", "abcd", 4, true, 7, 4, std::string("YWJj\0\0\0", 7)},
    {"RoomForNoGroup", "abc", 3, true, 3, 0, std::string(3, '\0')},
};

void PrintTo(const BufferCase& c, std::ostream* os) { *os << c.name; }

class Base64EncodeBufferTest : public ::testing::TestWithParam<BufferCase> {};

TEST_P(Base64EncodeBufferTest, WritesOnlyWholeGroupsThatFit) {
    const BufferCase& c = GetParam();
    // One guard byte past the room shows that nothing is written beyond it.
    std::vector<char> room(c.outLength > 0 ? static_cast<std::size_t>(c.outLength) + 1 : 1, '\x7F');
    EXPECT_EQ(c.result, Base64EncodeBuffer(c.data, c.length, c.withOut ? room.data() : nullptr, c.outLength));
    // With no positive room there is nothing to compare, and only the result counts.
    if (c.withOut && c.outLength > 0) {
        EXPECT_EQ(c.out, std::string(room.data(), static_cast<std::size_t>(c.outLength)));
        EXPECT_EQ('\x7F', room.back());
    }
}

INSTANTIATE_TEST_SUITE_P(, Base64EncodeBufferTest, ::testing::ValuesIn(kBufferCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(Base64Test, SizeThatDoesNotFitAnIntGivesZero) {
    const char byte = 'a';
    // INT_MAX bytes make 715827883 groups, or 2863311532 characters, which is more than an int
    // holds. Only the size is asked for, so the single byte behind the pointer is enough.
    EXPECT_EQ(0, Base64EncodeBuffer(&byte, INT_MAX, nullptr, 0));
    // The largest length that still fits: 536870911 groups of 4. One byte more would need
    // 2147483648.
    EXPECT_EQ(2147483644, Base64EncodeBuffer(&byte, 1610612733, nullptr, 0));
}

struct DecodeCase {
    const char* name;
    std::string text;
    std::string data;
};

// An empty result stands for malformed text as well as for empty text, so a caller cannot tell
// them apart. In "YR==" the last four bits of R are set to 0001 and are ignored, which gives the
// same "a" as "YQ==".
const DecodeCase kStrictCases[] = {
    {"Empty", "", ""},
    {"NotMultipleOfFour", "YWJ", ""},
    {"LineBreak", "YW\r\nJj", ""},
    {"Blank", "YWI= ", ""},
    {"UrlAlphabet", "YW-_", ""},
    {"NonAsciiByte", "YW\xD6\xD0", ""},
    {"BadByteInPaddedGroup", "YWJjYQ\x01=", ""},
    {"BadByteAfterPad", "YWJjYQ=\x01", ""},
    {"BadByteAfterValidGroups", "YWJjYWJjYWJ\x01", ""},
    // Padding followed by data is not Base64; no zero-filled answer.
    {"PadThenLetter", "YQ=A", ""},
    {"PaddedGroupInTheMiddle", "YQ==YWJj", ""},
    {"ShortPadInTheMiddle", "YWI=YWJj", ""},
    {"OnlyPadding", "====", ""},
    {"OneCharacterGroup", "Y===", ""},
    {"FullGroupThenPadding", "YWJj====", ""},
    {"TwoGroups", "YWJjZA==", "abcd"},
    {"TrailingBitsNotChecked", "YR==", "a"},
    {"ZeroBytes", "AAA=", std::string(2, '\0')},
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class Base64StrictTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64StrictTest, DecodesOnlyValidText) { EXPECT_EQ(GetParam().data, Base64Decode(GetParam().text)); }

INSTANTIATE_TEST_SUITE_P(, Base64StrictTest, ::testing::ValuesIn(kStrictCases),
                         [](const auto& i) { return std::string(i.param.name); });

// What is left after the last whole group decides the end: three characters give two bytes with or
// without padding, but two characters give a byte only when "==" follows directly. A single one
// left over gives "abc" after one group, but an empty result after two.
const DecodeCase kLenientCases[] = {
    {"Empty", "", ""},
    {"LineBreaks", "YW\r\nJj", "abc"},
    {"WrappedLines", "YWJj\r\nZA==\r\n", "abcd"},
    {"BlanksAndOtherBytes", " Y W-J\xD6j ", "abc"},
    {"ThreeLeftWithoutPad", "YWI", "ab"},
    {"ThreeLeftWithPad", "YWI=", "ab"},
    {"TwoLeftWithoutPad", "YQ", ""},
    {"TwoLeftWithOnePad", "YQ=", ""},
    {"TwoLeftWithPadPair", "YQ==", "a"},
    // The second "=" must follow the first at once.
    {"PadPairSplitByLineBreak", "YQ=\r\n=", ""},
    {"OneLeft", "YWJjY", "abc"},  // the room left stops the reading before the last character
    {"OneLeftLater", "YWJjYWJjY", ""},
    {"StopsAtFirstPad", "YQ==YWJj", "a"},
    {"PadAtStart", "=YWJj", ""},
    {"NothingInAlphabet", "\r\n-", ""},
};

class Base64LenientTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64LenientTest, SkipsWhatIsNotBase64) {
    EXPECT_EQ(GetParam().data, Base64DecodeLenient(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(, Base64LenientTest, ::testing::ValuesIn(kLenientCases),
                         [](const auto& i) { return std::string(i.param.name); });

// Each round checks the string and then adds a byte, so lengths 0 to 259 cover all three
// remainders. As 37 is odd, 256 rounds in a row add each byte value once.
TEST(Base64Test, EveryLengthAndByteRoundTrips) {
    std::string data;
    for (int length = 0; length < 260; ++length) {
        EXPECT_EQ(data, Base64Decode(Base64Encode(data))) << length;
        EXPECT_EQ(data, Base64DecodeLenient(Base64Encode(data))) << length;
        data.push_back(static_cast<char>(length * 37 + 11));
    }
}

TEST(Base64Test, MegabyteRoundTrips) {
    std::string data(1u << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::string text = Base64Encode(data);
    // 1048576 bytes leave one byte for the last group: 349526 groups, 1398104 characters.
    EXPECT_EQ(4 * ((data.size() + 2) / 3), text.size());
    // Compared inside EXPECT_TRUE so that a failure does not print a megabyte of data.
    EXPECT_TRUE(Base64Decode(text) == data);
    EXPECT_TRUE(Base64DecodeLenient(text) == data);
}

}  // namespace
