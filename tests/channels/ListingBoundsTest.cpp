// The bounds on a server's folder listing: where they stand, and that a stop is logged with the
// text the request fails with.
#include "channels/ListingBounds.h"

#include <gtest/gtest.h>

#include <string>

#include "support/CoreHost.h"

namespace {

class ListingBoundsTest : public coretest::CoreHostTest {
protected:
    void TearDown() override {
        // Zeros bring back the default bounds, which are process-wide, so a lowered bound must not
        // outlive its test.
        SetListingBoundsForTesting(0, 0);
        CoreHostTest::TearDown();
    }
};

TEST_F(ListingBoundsTest, AStopIsLoggedWithTheTextTheRequestFailsWith) {
    LogAs("LSB");
    EXPECT_EQ(100000u, MaxListedNames());
    EXPECT_EQ(std::size_t(64) << 20, MaxFtpListingBytes());
    std::string text = "untouched";
    // The bound is inclusive: 100000 names pass and leave the text alone, 100001 are refused.
    EXPECT_TRUE(ListingWithinBound(100000, "/in", "[Site]", &text));
    EXPECT_EQ("untouched", text);
    EXPECT_FALSE(ListingWithinBound(100001, "/out", "[Site]", &text));
    EXPECT_EQ("文件夹(/out)的条目超过100000个", text);
    SetListingBoundsForTesting(2, 10);
    EXPECT_EQ(10u, MaxFtpListingBytes());
    EXPECT_FALSE(ListingWithinBound(3, "/low", "[Site]", &text));
    EXPECT_EQ("文件夹(/low)的条目超过2个", text);
    // The byte bound has no check function here, so the caller passes the reason and gets back the
    // full text.
    EXPECT_EQ("文件夹(/f)的列表超过10字节", ListingStopText("/f", "列表超过10字节", "[Ftp]"));
    // Exactly one line per stop, made of the tag, a colon and the returned text.
    EXPECT_EQ(1u, LogsWith("[Site]: 文件夹(/out)的条目超过100000个").size());
    EXPECT_EQ(1u, LogsWith("[Site]: 文件夹(/low)的条目超过2个").size());
    EXPECT_EQ(1u, LogsWith("[Ftp]: 文件夹(/f)的列表超过10字节").size());
    SetListingBoundsForTesting(0, 0);
    EXPECT_EQ(100000u, MaxListedNames());
}

}  // namespace
