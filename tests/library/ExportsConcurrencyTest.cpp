// Many host threads through the exported functions at once, against the scripted connector.
// Run under ThreadSanitizer in CI; under AddressSanitizer LeakSanitizer checks the buffers.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ThreadContext.h"
#include "library/CBankManager.h"
#include "norvabank.h"
#include "support/CoreHost.h"

namespace {

using coretest::CoreHostTest;
using testpeer::ConnectorScript;

// An even count gives equal halves of shared and separate bank types, which the expected record
// count 1 + kThreads / 2 relies on.
constexpr int kThreads = 32;
constexpr int kRequests = 200;

class ExportsConcurrencyTest : public CoreHostTest {};

TEST_F(ExportsConcurrencyTest, ThreadsInitRequestAndReleaseTogether) {
    std::atomic<int> failures{0};
    // Each thread writes only the slot of its own index, so the strings need no lock; they are
    // read after every join.
    std::vector<std::string> firstFailure(kThreads);
    auto host = [&](int index) {
        char err[256] = {0};
        // Half the threads share a bank type and version, the rest have one each.
        const std::string bank = index % 2 == 0 ? "TST" : "C" + std::to_string(10 + index);
        const std::string init = "BNKTYP=" + bank + " ;BNKVER=A ;SERVIP=10.0.0." + std::to_string(index);
        if (::Init(init.c_str(), ScHandle(), index, 0, err, sizeof err) != 0) {
            firstFailure[index] = std::string("Init: ") + err;
            ++failures;
            ::Release();
            return;
        }
        // Index and counter make each message unique. The connector echoes it, so an answer
        // belonging to another thread or an earlier request fails the comparison.
        for (int i = 0; i < kRequests; ++i) {
            const std::string message =
                "<KPXDATA><T>" + std::to_string(index) + "</T><N>" + std::to_string(i) + "</N></KPXDATA>";
            char* out = nullptr;
            const int rc = ::Request("TRSCOD=Q", message.c_str(), &out, err, sizeof err);
            if (rc != 0 || !out || message != out) {
                if (firstFailure[index].empty()) firstFailure[index] = std::string("Request: ") + err;
                ++failures;
            }
            ::FreeBuffer(out);
        }
        ::Release();
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back(host, i);
    for (std::thread& t : threads) t.join();

    for (int i = 0; i < kThreads; ++i) EXPECT_EQ("", firstFailure[i]) << "thread " << i;
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(kThreads * kRequests, ConnectorScript::Instance().sends);
    // One connector per thread, 32 in all, although 16 of the threads share TST and A: adapters
    // are not shared between threads.
    EXPECT_EQ(kThreads, ConnectorScript::Instance().created);
    EXPECT_EQ(kThreads, ConnectorScript::Instance().destroyed);
    EXPECT_EQ(0u, CBankManager::GetInstance()->CachedCount());
    EXPECT_EQ(0u, ThreadContextMap::Size());
    // The shared records are kept per bank type and outlive Release: one for TST and one each for
    // C11, C13 up to C41, so 17.
    EXPECT_EQ(1u + kThreads / 2, BankSharedInfoMap::Size());
    const coretest::ScCounters counters = Counters();
    EXPECT_EQ(counters.allocated, counters.freed);
    // All 32 threads may race into the first Init, yet the host service library must be started
    // once.
    EXPECT_EQ(1, counters.starts);
}

}  // namespace
