// The per-thread texts the request path borrows: each open scope has its own, and a text given
// back keeps its memory for the next scope.
#include "foundation/ThreadText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ThreadTextTest, NestedScopesHaveTheirOwnTextAndMemoryIsKept) {
    const char* kept = nullptr;
    {
        ThreadText outer;
        outer.Text().assign(70000, 'o');
        {
            ThreadText inner;
            EXPECT_TRUE(inner.Text().empty());
            inner.Text() = "inner";
            EXPECT_EQ(std::string(70000, 'o'), outer.Text());
        }
        kept = outer.Text().data();
    }
    ThreadText again;
    EXPECT_TRUE(again.Text().empty());
    EXPECT_GE(again.Text().capacity(), 70000u);
    EXPECT_EQ(kept, again.Text().data());
}

TEST(ThreadTextTest, LargeTextsAreGivenBackAndReleaseFreesThePool) {
    { ThreadText large; large.Text().assign(2 * 1024 * 1024, 'x'); }
    {
        ThreadText next;
        EXPECT_LT(next.Text().capacity(), 2u * 1024 * 1024);
        next.Text().assign(100000, 'y');
    }
    ReleaseThreadTexts();
    ThreadText afterRelease;
    EXPECT_LT(afterRelease.Text().capacity(), 100000u);
}

}  // namespace
