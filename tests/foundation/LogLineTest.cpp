// The "><" break of logged XML messages: TagBreaks gives what the former inline replacements
// gave, byte for byte, and LogLine is the prefix followed by it.
#include <gtest/gtest.h>

#include <string>

#include "foundation/LogLine.h"
#include "foundation/QVString.h"

namespace {

TEST(TagBreaksTest, GivesWhatTheInlineReplacementsGave) {
    const std::string texts[] = {"",
                                 "<a/>",
                                 "<a><b>x</b></a>",
                                 "><",
                                 "><><",
                                 ">><<",
                                 "<<>>",
                                 "x><",
                                 "><x",
                                 std::string("<a>\0<b>", 7) + "><",
                                 "<a>\r\n<b>"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const std::string broken = TagBreaks(text);
        EXPECT_EQ(ReplaceAll(text, "><", ">\r\n<"), broken);
        EXPECT_EQ(std::string(QVString(text).Replace("><", ">\r\n<")), broken);
        EXPECT_EQ("[P]: \r\n" + broken, LogLine("[P]: \r\n", text));
    }
    EXPECT_EQ(">\r\n<>\r\n<", TagBreaks("><><"));
}

}  // namespace
