#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Output three times the input (a box-drawing byte of code page 437 is three UTF-8 bytes)
// outgrows the first buffer, which holds twice the input.
TEST(CodePageTest, OutputLargerThanTheFirstGuessGrows) {
    for (std::size_t count : {1u, 7u, 100u, 70000u}) {
        const std::string line(count, '\xC4');
        std::string expected;
        for (std::size_t i = 0; i < count; ++i) expected += "\xE2\x94\x80";
        EXPECT_TRUE(platform::ConvertCodePage(line.data(), line.size(), 437, platform::kCodePageUtf8) == expected)
            << count;
    }
}

TEST(CodePageTest, ReplacementsKeepGrowing) {
    // Every byte invalid: one '?' each, also when the output is as long as the input.
    const std::string bad(5000, '\xFF');
    EXPECT_EQ(std::string(5000, '?'),
              platform::ConvertCodePage(bad.data(), bad.size(), platform::kCodePageUtf8, platform::kCodePageGbk));
    const std::u16string wide = platform::MultiByteToUtf16(bad.data(), bad.size(), platform::kCodePageGbk);
    EXPECT_EQ(std::u16string(5000, u'?'), wide);
}

}  // namespace
