/*
 * Exercises two process-wide maps: per-thread records found by thread key, and shared records
 * found by bank type. The tests create a thread record first, then read it back through lookups
 * that take no key and so depend on the calling thread. Thread records come and go without
 * touching the shared ones, and the fixture empties both maps after each test.
 */
#include "foundation/ThreadContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "foundation/TException.h"

namespace {

class ThreadContextTest : public ::testing::Test {
protected:
    // Both maps outlive a test, so a leftover record would break the next one's checks for a null
    // lookup or an exact size.
    void TearDown() override {
        ThreadContextMap::Clear();
        BankSharedInfoMap::Clear();
    }
};

TEST_F(ThreadContextTest, RepeatedCreateReusesTheRecord) {
    const unsigned me = CurrentThreadKey();
    EXPECT_EQ(nullptr, ThreadContextMap::FindCurrent());
    EXPECT_TRUE(ThreadContextMap::ParametersOrEmpty().empty());
    CThreadContext* first = ThreadContextMap::FindOrCreate(me);
    first->parameters.Parse("BNKTYP=ICB ;SERVIP=1.2.3.4");
    CThreadContext* second = ThreadContextMap::FindOrCreate(me);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, ThreadContextMap::FindCurrent());
    second->parameters.Parse("BNKTYP=CCB");
    const QVProperty now = ThreadContextMap::ParametersOrEmpty();
    EXPECT_EQ("CCB", now.Get("BNKTYP"));
    EXPECT_FALSE(now.Has("SERVIP"));  // a new Init text replaces the old one entirely
    EXPECT_TRUE(ThreadContextMap::Remove(me));
    // The first call already took the record out, so the second has nothing to remove and reports
    // false.
    EXPECT_FALSE(ThreadContextMap::Remove(me));
    EXPECT_EQ(nullptr, ThreadContextMap::FindCurrent());
}

TEST_F(ThreadContextTest, ParametersMayBeMissingOrMustBeThere) {
    EXPECT_TRUE(ThreadContextMap::ParametersOrEmpty().empty());
    EXPECT_TRUE(ThreadContextMap::ParametersOrEmptyRef().empty());
    try {
        ThreadContextMap::RequiredParameters();
        // Reached only when nothing was thrown; without it a missing exception would pass
        // unnoticed.
        ADD_FAILURE();
    } catch (const TException& e) {
        EXPECT_EQ("本线程尚未调用Init初始化银行接口,请先调用Init", e.GetMsg());
    }
    ThreadContextMap::FindOrCreate(CurrentThreadKey())->parameters.Parse("BNKTYP=ICB");
    EXPECT_EQ("ICB", ThreadContextMap::ParametersOrEmpty().Get("BNKTYP"));
    EXPECT_EQ("ICB", ThreadContextMap::ParametersOrEmptyRef().Get("BNKTYP"));
    EXPECT_EQ("ICB", ThreadContextMap::RequiredParameters().Get("BNKTYP"));
}

TEST_F(ThreadContextTest, SharedRecordsAreKeyedByTheFullBankType) {
    CBankSharedInfo* icb = BankSharedInfoMap::FindOrCreate("ICB");
    CBankSharedInfo* icbc = BankSharedInfoMap::FindOrCreate("ICBC");
    EXPECT_NE(icb, icbc);
    EXPECT_EQ(-1, icb->lastExchangeTime);
    icb->sessionText = "token";
    // A thread record's whole life passes here, to show that the session text set above does not
    // depend on it.
    ThreadContextMap::FindOrCreate(CurrentThreadKey());
    ThreadContextMap::Remove(CurrentThreadKey());
    // A fatal assertion, because the next line dereferences the result.
    ASSERT_NE(nullptr, BankSharedInfoMap::Find("ICB"));
    EXPECT_EQ("token", BankSharedInfoMap::Find("ICB")->sessionText);
    EXPECT_EQ(nullptr, BankSharedInfoMap::Find("CCB"));
}

TEST_F(ThreadContextTest, ThreadsGetTheirOwnRecords) {
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    std::atomic<int> sawOwn{0};
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([i, &sawOwn] {
            CThreadContext* ctx = ThreadContextMap::FindOrCreate(CurrentThreadKey());
            ctx->parameters.Set("BNKTYP", "B" + std::to_string(i));
            // The keys cycle through X0 to X4, so eight threads compete to create the same five
            // records and duplicates would show in the final size.
            for (int n = 0; n < 200; ++n) {
                BankSharedInfoMap::FindOrCreate("X" + std::to_string(n % 5));
                // Leaving early skips the increment below, so one wrong read shows up as a count
                // under eight.
                if (ThreadContextMap::ParametersOrEmpty().Get("BNKTYP") != "B" + std::to_string(i)) return;
            }
            ++sawOwn;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(kThreads, sawOwn.load());
    // The workers remove nothing and the main thread creates no record of its own, so exactly
    // eight remain.
    EXPECT_EQ(static_cast<std::size_t>(kThreads), ThreadContextMap::Size());
    EXPECT_EQ(5u, BankSharedInfoMap::Size());
}

}  // namespace
