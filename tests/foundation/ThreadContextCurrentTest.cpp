// The calling thread's record is found without the library mutex once it is known; any removal
// (another thread's Release, the unload) makes every thread look it up again.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/ThreadContext.h"

namespace {

class ThreadContextCurrentTest : public ::testing::Test {
protected:
    void TearDown() override { ThreadContextMap::Clear(); }
};

TEST_F(ThreadContextCurrentTest, OtherThreadsRemovalsNeverLeaveAStaleRecord) {
    CThreadContext* mine = ThreadContextMap::FindOrCreate(CurrentThreadKey());
    mine->parameters.Set("BNKTYP", "ICB");
    ASSERT_EQ(mine, ThreadContextMap::FindCurrent());

    constexpr int kThreads = 4, kRounds = 200;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&wrong] {
            for (int i = 0; i < kRounds; ++i) {
                CThreadContext* own = ThreadContextMap::FindOrCreate(CurrentThreadKey());
                own->parameters.Set("N", std::to_string(i));
                if (ThreadContextMap::FindCurrent() != own ||
                    ThreadContextMap::ParametersOrEmptyRef().Get("N") != std::to_string(i)) {
                    ++wrong;
                }
                ThreadContextMap::Remove(CurrentThreadKey());  // as Release does
                if (ThreadContextMap::FindCurrent() != nullptr) ++wrong;
            }
        });
    }
    for (int i = 0; i < kRounds; ++i) {
        if (ThreadContextMap::FindCurrent() != mine) ++wrong;
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_EQ(mine, ThreadContextMap::FindCurrent());
    EXPECT_EQ("ICB", ThreadContextMap::ParametersOrEmptyRef().Get("BNKTYP"));

    // The unload deletes every record: no thread finds its old one afterwards.
    ThreadContextMap::Clear();
    EXPECT_EQ(nullptr, ThreadContextMap::FindCurrent());
    EXPECT_TRUE(ThreadContextMap::ParametersOrEmptyRef().empty());
    CThreadContext* again = ThreadContextMap::FindOrCreate(CurrentThreadKey());
    EXPECT_EQ(again, ThreadContextMap::FindCurrent());
}

}  // namespace
