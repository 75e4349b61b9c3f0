/*
 * Checks a countdown latch, from single-thread edge cases to eight threads counting at once, and a
 * library wrapper that loads a module, looks up symbols and frees it.
 */
#include "foundation/QVCountDownLatch.h"
#include "foundation/QVLibrary.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(QVCountDownLatchTest, OpensAtZero) {
    QVCountDownLatch latch(2);
    latch.CountDown();
    EXPECT_EQ(1, latch.GetCount());
    EXPECT_EQ(QVCountDownLatch::kWaitTimeout, latch.Await(20));
    latch.CountDown();
    EXPECT_EQ(0, latch.Await(0));
    latch.CountDown();  // stays open below zero
    EXPECT_EQ(0, latch.Await(0));
    EXPECT_EQ(-1, latch.GetCount());
}

TEST(QVCountDownLatchTest, StartsOpenAtZeroOrBelow) {
    for (int count : {0, -3}) {
        QVCountDownLatch latch(count);
        // The long timeout would stall the test noticeably if a latch starting at 0 or -3 were
        // closed.
        EXPECT_EQ(0, latch.Await(1000000));
    }
}

TEST(QVCountDownLatchTest, ManyThreadsCountExactly) {
    constexpr int kThreads = 8, kEach = 1000;
    QVCountDownLatch latch(kThreads * kEach);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) latch.CountDown();
        });
    }
    EXPECT_EQ(0, latch.Await(-1));
    // The wait can end while a worker is still returning from CountDown, so the threads are joined
    // before the latch goes out of scope.
    for (auto& t : threads) t.join();
    EXPECT_EQ(0, latch.GetCount());
}

TEST(QVLibraryTest, LoadsFindsAndFrees) {
    QVLibrary lib("libm.so.6");
    EXPECT_FALSE(lib.IsLoaded());
    EXPECT_EQ(nullptr, lib.GetProc("cos"));
    ASSERT_TRUE(lib.Load());
    EXPECT_TRUE(lib.Load());
    EXPECT_NE(nullptr, lib.GetHandle());
    EXPECT_NE(nullptr, lib.GetProc("cos"));
    EXPECT_EQ(nullptr, lib.GetProc("no_such_symbol_here"));
    // One Free is enough after two Load calls; the second Load adds nothing that must be undone.
    EXPECT_TRUE(lib.Free());
    EXPECT_FALSE(lib.IsLoaded());
    EXPECT_EQ(nullptr, lib.GetHandle());
}

TEST(QVLibraryTest, EdgesWithoutNameOrModule) {
    QVLibrary unnamed(static_cast<const char*>(nullptr));
    EXPECT_FALSE(unnamed.Load());
    // Free reports success when there is no module to release.
    EXPECT_TRUE(unnamed.Free());
    QVLibrary missing("libno-such-library-here.so");
    EXPECT_FALSE(missing.Load());
    QVLibrary none(static_cast<void*>(nullptr));
    EXPECT_FALSE(none.IsLoaded());
}

}  // namespace
