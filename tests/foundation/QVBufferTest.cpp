/*
 * Checks that a buffer made of blocks returns exactly the bytes appended, wherever the block edges
 * fall, whatever kinds of value are mixed and after a reset.
 */
#include "foundation/QVBuffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Pattern(int n) {
    std::string s(static_cast<std::size_t>(n), '\0');
    for (int i = 0; i < n; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>('a' + i % 26);
    return s;
}

TEST(QVBufferTest, LengthsAndContentAcrossBlocks) {
    // The lengths lie around 20480 and further steps of 10240, so a byte lost or doubled at an
    // edge shows up.
    for (int n : {0, 1, 20479, 20480, 20481, 30720, 30725, 20480 + 10240 * 3 + 7}) {
        QVBuffer byBytes, byText;
        const std::string data = Pattern(n);
        for (char c : data) byBytes.AppendByte(c);
        byText.AppendText(data);
        EXPECT_EQ(n, byBytes.Length()) << n;
        EXPECT_EQ(data, byBytes.ToString()) << n;
        EXPECT_EQ(n, byText.Length()) << n;
        EXPECT_EQ(data, byText.ToString()) << n;
    }
}

TEST(QVBufferTest, SmallBlocksAndNulBytes) {
    QVBuffer b(3, 2);
    // The explicit length keeps the NUL and what follows; without it the literal would end after
    // ab.
    b.AppendText(std::string("ab\0cdefg", 8));
    EXPECT_EQ(8, b.Length());
    EXPECT_EQ(std::string("ab\0cdefg", 8), b.ToString());
}

TEST(QVBufferTest, ChainedAppendsOfEveryKind) {
    QVBuffer other;
    other.AppendText("tail");
    QVBuffer b;
    // A pointer stands for the one byte it points at.
    b.Append('x').Append(-42).Append(1.5).Append(std::string("s")).Append("pq").Append(other)
        .Append(static_cast<const char*>(nullptr));
    // 1.5 prints with six decimals, the pointer to pq adds just p, and the null pointer adds
    // nothing.
    EXPECT_EQ("x-421.500000sptail", b.ToString());
}

TEST(QVBufferTest, ResetStartsAgain) {
    QVBuffer b(4, 4);
    EXPECT_EQ("", b.ToString());
    b.AppendText("123456789");
    b.Reset();
    EXPECT_EQ(0, b.Length());
    EXPECT_EQ("", b.ToString());
    b.AppendText("abcde");
    EXPECT_EQ("abcde", b.ToString());
}

}  // namespace
