#include "foundation/ErrorText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(ErrorTextTest, CutsToFitWithoutSplittingACharacter) {
    struct Case { std::string prefix, reason; int errLen; std::string expected; } cases[] = {
        {"abc", "def", 10, "abcdef"},
        {"abc", "def", 5, "abcd"},
        {"ab", "\xD6\xD0x", 4, "ab"},        // the double-byte character would be cut
        {"ab", "\xD6\xD0x", 5, "ab\xD6\xD0"},
        {"", "", 3, ""},
        {"abc", "", 1, ""},
    };
    for (const Case& c : cases) {
        char buf[16];
        std::memset(buf, 'Z', sizeof buf);
        SetErrorText(buf, c.errLen, c.prefix.c_str(), c.reason.c_str());
        EXPECT_EQ(c.expected, std::string(buf)) << c.prefix << c.reason << " " << c.errLen;
        EXPECT_EQ('Z', buf[c.errLen]) << "wrote past errLen";
    }
}

TEST(ErrorTextTest, NullOrEmptyBufferWritesNothing) {
    SetErrorText(nullptr, 10, "x");
    char buf[2] = {'Q', 'Q'};
    SetErrorText(buf, 0, std::string("x"));
    SetErrorText(buf, -5, "x");
    EXPECT_EQ('Q', buf[0]);
    SetErrorText(buf, 2, static_cast<const char*>(nullptr));
    EXPECT_EQ('\0', buf[0]);
}

}  // namespace
