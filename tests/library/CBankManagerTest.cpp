/*
 * Calls the exported functions as a host would and then looks behind them, at the manager's cache
 * of adapters, the per-thread contexts and the record shared by all threads of a bank. Init builds
 * an adapter, caches it under code, version and thread, and keeps the parameters in the thread's
 * context. Later calls find the adapter through that context, and Release removes both. This state
 * outlives a single call, so a test that leaves an adapter cached releases it on the thread that
 * called Init.
 */
#include "library/CBankManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/CBaseBank.h"
#include "core/CStdBank.h"
#include "foundation/ThreadContext.h"
#include "norvabank.h"
#include "platform/Threads.h"
#include "support/CoreHost.h"

namespace {

using coretest::CoreHostTest;
using testpeer::ConnectorScript;

// The thread id is given as a plain number, so the expected keys do not depend on the thread that
// runs the test.
struct KeyCase {
    const char* bnkTyp;
    const char* bnkVer;
    int threadId;
    const char* expected;
};

// The parts are joined without a separator: "ICBC", "A" and 4711 give "ICB" + "A" + "4711". A code
// shorter than three stays as it is, empty parts add nothing, and a negative id keeps its sign.
const KeyCase kKeys[] = {
    {"ICBC", "A", 4711, "ICBA4711"},
    {"ICB", "N", 1, "ICBN1"},
    {"AB", "N", 12, "ABN12"},
    {"", "", 0, "0"},
    {"CCB", "VERSION-WITHOUT-A-LIMIT", -5, "CCBVERSION-WITHOUT-A-LIMIT-5"},
};

TEST(CacheKeyTest, CodeCutToThreeThenVersionThenThread) {
    for (const KeyCase& c : kKeys) {
        EXPECT_EQ(c.expected, CBankManager::CacheKey(c.bnkTyp, c.bnkVer, c.threadId)) << c.bnkTyp;
    }
    // No fixed buffer: a very long version stays whole.
    const std::string longVersion(1000, 'V');
    // The key has 3 + 1000 + 1 characters, so a cut anywhere would show.
    EXPECT_EQ("ICB" + longVersion + "3", CBankManager::CacheKey("ICBC", longVersion, 3));
}

// The helpers act for the calling thread. m_err belongs to the test's own thread, so worker
// threads bring their own buffer.
class CBankManagerTest : public CoreHostTest {
protected:
    CBankManager& Manager() { return *CBankManager::GetInstance(); }
    // Clears the buffer first, so a text found afterwards comes from this call and not from an
    // earlier one.
    int InitHere(const std::string& text) {
        m_err[0] = '\0';
        return ::Init(text.c_str(), ScHandle(), 0, 0, m_err, sizeof m_err);
    }
    // Gives the key under which Init on this same thread caches its adapter. Called on another
    // thread it would give a different key.
    std::string KeyHere(const char* bnkTyp, const char* bnkVer) {
        return CBankManager::CacheKey(bnkTyp, bnkVer, platform::CurrentThreadId());
    }
    char m_err[512] = {0};
};

TEST_F(CBankManagerTest, TwoThreadsOfOneBankGetTwoAdaptersAndShareOneRecord) {
    // The addresses are kept for comparison and never dereferenced, as the adapters are gone once
    // each thread has called Release.
    IBank* banks[2] = {nullptr, nullptr};
    std::string errors[2];
    // Each thread writes just its own slot i and is joined before the slots are read, so they need
    // no lock.
    auto run = [&](int i) {
        char err[256] = {0};
        if (::Init("BNKTYP=ICB ;BNKVER=N ;SERVIP=1", ScHandle(), 0, 0, err, sizeof err) != 0) errors[i] = err;
        banks[i] = Manager().FindCached(CBankManager::CacheKey("ICB", "N", platform::CurrentThreadId()));
        // The value serves as a mark: the first thread writes 0, the second 1. Reading 1 later on
        // this thread shows that both worked on the same record.
        BankSharedInfoMap::Find("ICB")->lastExchangeTime = i;
        ::Release();
    };
    // A thread before this one's Init, and one while this thread keeps its adapter.
    std::thread first(run, 0);
    // The first adapter is released before this thread builds its own, so its address may be used
    // again. That is why mine is compared with banks[1] alone, which was built while mine was
    // alive.
    first.join();
    ASSERT_EQ(0, InitHere("BNKTYP=ICB ;BNKVER=N ;SERVIP=1")) << m_err;
    IBank* mine = Manager().FindCached(KeyHere("ICB", "N"));
    std::thread second(run, 1);
    second.join();
    EXPECT_EQ("", errors[0]);
    EXPECT_EQ("", errors[1]);
    ASSERT_NE(nullptr, mine);
    EXPECT_NE(mine, banks[1]);
    EXPECT_EQ(1u, BankSharedInfoMap::Size());
    EXPECT_EQ(1, BankSharedInfoMap::Find("ICB")->lastExchangeTime);
    // The second thread has released its adapter, so this thread's is the one left.
    EXPECT_EQ(1u, Manager().CachedCount());
    ::Release();
    EXPECT_EQ(0u, Manager().CachedCount());
}

// With CONSTD=Y the adapter is cached as STD N, and the context must say the same, because Release
// builds its key from there. The bank asked for survives as OLDBNK.
TEST_F(CBankManagerTest, ConstdServesTheThreadWithTheStandardAdapter) {
    ASSERT_EQ(0, InitHere("BNKTYP=ICB ;BNKVER=A ;SERVIP=1 ;CONSTD=Y")) << m_err;
    IBank* bank = Manager().FindCached(KeyHere("STD", "N"));
    ASSERT_NE(nullptr, bank);
    EXPECT_NE(nullptr, dynamic_cast<CStdBank*>(bank));
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    EXPECT_EQ("ICB", params.Get("OLDBNK"));
    EXPECT_EQ("STD", params.Get("BNKTYP"));
    EXPECT_EQ("N", params.Get("BNKVER"));
    EXPECT_EQ(nullptr, Manager().FindCached(KeyHere("ICB", "A")));
    // The factory read NEWCOM from the host's text: absent means the library's own HTTP.
    EXPECT_EQ(4, dynamic_cast<CBaseBank*>(bank)->GetConnectType());
    ::Release();
}

// The comparison is exact: a lower-case "y" leaves code and version alone and sets no OLDBNK.
TEST_F(CBankManagerTest, ConstdOtherThanYLeavesTheBank) {
    ASSERT_EQ(0, InitHere("BNKTYP=ICB ;BNKVER=A ;SERVIP=1 ;CONSTD=y")) << m_err;
    EXPECT_NE(nullptr, Manager().FindCached(KeyHere("ICB", "A")));
    EXPECT_EQ("", ThreadContextMap::ParametersOrEmpty().Get("OLDBNK"));
    ::Release();
}

// The second Init replaces the code in the thread's context, so Release can name CCB N but no
// longer ICB A. The cache goes from two adapters to one, and reaches zero after ICB A has been
// initialised and released again.
TEST_F(CBankManagerTest, ReleaseAfterASecondInitDeletesTheAdapterOfTheCurrentCodeOnly) {
    ASSERT_EQ(0, InitHere("BNKTYP=ICB ;BNKVER=A ;SERVIP=1")) << m_err;
    ASSERT_EQ(0, InitHere("BNKTYP=CCB ;BNKVER=N ;SERVIP=1")) << m_err;
    EXPECT_EQ(2u, Manager().CachedCount());
    // Taken as a base value, so the check below counts what this one Release destroys.
    const long destroyedBefore = ConnectorScript::Instance().destroyed;
    ::Release();
    EXPECT_EQ(nullptr, Manager().FindCached(KeyHere("CCB", "N")));
    EXPECT_NE(nullptr, Manager().FindCached(KeyHere("ICB", "A")));
    EXPECT_EQ(destroyedBefore + 1, ConnectorScript::Instance().destroyed);
    EXPECT_EQ(nullptr, ThreadContextMap::FindCurrent());
    // The other adapter stays until its code is released again.
    ASSERT_EQ(0, InitHere("BNKTYP=ICB ;BNKVER=A ;SERVIP=1")) << m_err;
    ::Release();
    EXPECT_EQ(0u, Manager().CachedCount());
}

TEST_F(CBankManagerTest, ThreadWithoutInitGetsAClearTextFromEveryCall) {
    char* out = nullptr;
    struct Call {
        const char* name;
        int expected;
        // The lambdas capture nothing, so they convert to plain function pointers and calls with
        // different parameters fit one table.
        int (*run)(char**, char*, int);
    };
    const Call calls[] = {
        {"Login", 1, [](char**, char* e, int n) { return ::Login("BNKTYP=ICB", e, n); }},
        {"Logout", 1, [](char**, char* e, int n) { return ::Logout(e, n); }},
        {"Request", 1, [](char** o, char* e, int n) { return ::Request("TRSCOD=A", "<KPXDATA/>", o, e, n); }},
        {"GetNewNotice", 1, [](char** o, char* e, int n) { return ::GetNewNotice("", o, e, n); }},
        {"BeContinue", -1, [](char** o, char* e, int n) { return ::BeContinue("", "", "", "", "", "", o, 1, e, n); }},
    };
    for (const Call& call : calls) {
        // Filled before each call, so a function that left the buffer untouched would fail the
        // text check.
        std::strcpy(m_err, "stale");
        EXPECT_EQ(call.expected, call.run(&out, m_err, sizeof m_err)) << call.name;
        EXPECT_STREQ(kNoContextText, m_err) << call.name;
        EXPECT_EQ(nullptr, out) << call.name;
    }
    ::FreeBuffer(nullptr);
    ::Release();
    EXPECT_EQ(0u, Manager().CachedCount());
    EXPECT_EQ(0u, ThreadContextMap::Size());
    // Not even Login, which is given a BNKTYP, may build something on a thread without Init.
    EXPECT_EQ(0, ConnectorScript::Instance().created);
}

TEST_F(CBankManagerTest, InitWithoutTextBuildsNoAdapter) {
    EXPECT_EQ(1, ::Init(nullptr, ScHandle(), 0, 0, m_err, sizeof m_err));
    EXPECT_STREQ("银行DLL初始化数据为空！", m_err);
    EXPECT_EQ(0u, Manager().CachedCount());
    EXPECT_EQ(0u, ThreadContextMap::Size());
}

TEST_F(CBankManagerTest, InitFailingBeforeItStoresTheParametersLeavesNoAdapterBehind) {
    // Without the host's service library Init fails before the thread's parameters are kept,
    // so Release could never find the adapter again.
    EXPECT_EQ(1, ::Init("BNKTYP=ICB ;BNKVER=A ;SERVIP=1", nullptr, 0, 0, m_err, sizeof m_err));
    EXPECT_EQ(0u, Manager().CachedCount());
    ::Release();
    EXPECT_EQ(0u, ThreadContextMap::Size());
    // A failure after they are kept leaves the adapter for Release, as before.
    EXPECT_EQ(1, InitHere("BNKTYP=ICB ;BNKVER=A")) << m_err;
    // This init text lacks SERVIP, and Init fails after the context exists. The adapter can
    // therefore still be found, and Release clears it.
    EXPECT_NE(nullptr, Manager().FindCached(KeyHere("ICB", "A")));
    ::Release();
    EXPECT_EQ(0u, Manager().CachedCount());
}

TEST_F(CBankManagerTest, ReleaseOnAnotherThreadLeavesThisThreadsAdapter) {
    ASSERT_EQ(0, InitHere("BNKTYP=ICB ;BNKVER=A ;SERVIP=1")) << m_err;
    // The other thread has no context, so its Release finds nothing to delete. The join makes sure
    // it has finished before the count is read.
    std::thread([] { ::Release(); }).join();
    EXPECT_EQ(1u, Manager().CachedCount());
    ::Release();
}

TEST_F(CBankManagerTest, ReleaseNeverBuildsAnAdapterToDeleteIt) {
    // A context without a cached adapter: Release deletes the context and builds nothing.
    ThreadContextMap::FindOrCreate(CurrentThreadKey())->parameters.Parse("BNKTYP=ICB ;BNKVER=A");
    ::Release();
    // The context goes although no adapter belonged to it, and the counters below show that none
    // was built on the way.
    EXPECT_EQ(nullptr, ThreadContextMap::FindCurrent());
    EXPECT_EQ(0, ConnectorScript::Instance().created);
    EXPECT_EQ(0u, Manager().CachedCount());
}

TEST_F(CBankManagerTest, CallsReachTheThreadsAdapter) {
    ASSERT_EQ(0, InitHere("BNKTYP=TST ;BNKVER=A ;SERVIP=1")) << m_err;
    char* out = nullptr;
    ASSERT_EQ(0, ::Request("TRSCOD=Q", "<KPXDATA><A>1</A></KPXDATA>", &out, m_err, sizeof m_err)) << m_err;
    EXPECT_STREQ("<KPXDATA><A>1</A></KPXDATA>", out);
    ::FreeBuffer(out);
    EXPECT_EQ(0, ::Login("BNKTYP=TST ;LGNCHK=false", m_err, sizeof m_err));
    EXPECT_EQ(0, ::Logout(m_err, sizeof m_err));
    // The old pointer was handed back with FreeBuffer, so it is cleared before it is passed on
    // again.
    out = nullptr;
    EXPECT_EQ(-8, ::GetNewNotice("", &out, m_err, sizeof m_err));
    EXPECT_EQ(-1, ::BeContinue("", "", "", "", "", "", &out, 1, m_err, sizeof m_err));
    EXPECT_STREQ("处理续传报文错误 fileKey不合法:文件名[]不合法:为空", m_err);
    ::Release();
}

// Throws while the connector is being made, before there is anything to return.
CBaseConnect* BrokenFactory(int) { throw std::runtime_error("connector broke"); }

// The exception must end inside Init, which returns 1 and puts its text behind a fixed prefix. The
// half-built adapter must not stay in the cache.
TEST_F(CBankManagerTest, NothingThrownLeavesAnExport) {
    SetConnectorFactoryForTesting(&BrokenFactory);
    EXPECT_EQ(1, InitHere("BNKTYP=ICB ;BNKVER=A ;SERVIP=1"));
    EXPECT_STREQ("系统异常：connector broke", m_err);
    EXPECT_EQ(0u, Manager().CachedCount());
}

}  // namespace
