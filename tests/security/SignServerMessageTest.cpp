#include "security/SignServerMessage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SignServerAnswerTest, MessageAndSignatureOnlyWhereTheyBelong) {
    std::string signature = "old", message = "none";
    EXPECT_TRUE(ReadSignServerAnswer(1, "<signed_data>S</signed_data>", signature, message));
    EXPECT_EQ("S", signature);
    EXPECT_EQ("none", message);
    signature = "old";
    EXPECT_TRUE(ReadSignServerAnswer(0, "<msg></msg>", signature, message));
    EXPECT_EQ("old", signature);
    EXPECT_EQ("none", message);
    // Reading stops at the first end tag after the start tag; the answer is not parsed as XML.
    EXPECT_TRUE(ReadSignServerAnswer(1, "<signed_data>a<b></signed_data>", signature, message));
    EXPECT_EQ("a<b>", signature);
}

}  // namespace
