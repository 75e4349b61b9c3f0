/*
 * Checks what unloading the library clears and that it can be loaded again in the same process.
 * Init first creates a binding, a shared record and a cached adapter; LibraryTeardown then removes
 * the shared state but leaves the adapter to its holder. LibraryStart followed by a new Init must
 * work as on the first load.
 */
#include "library/LibraryLifecycle.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/IBank.h"
#include "foundation/QVCrypt.h"
#include "foundation/QVScClient.h"
#include "foundation/ThreadContext.h"
#include "library/CBankManager.h"
#include "norvabank.h"
#include "platform/Threads.h"
#include "support/CoreHost.h"

namespace {

using coretest::CoreHostTest;
using testpeer::ConnectorScript;

class LibraryLifecycleTest : public CoreHostTest {};

TEST_F(LibraryLifecycleTest, UnloadDeletesBindingsAndRecordsButNotAnUnreleasedAdapter) {
    char err[256] = {0};
    ASSERT_EQ(0, ::Init("BNKTYP=ICB ;BNKVER=A ;SERVIP=1", ScHandle(), 0, 0, err, sizeof err)) << err;
    BankSharedInfoMap::FindOrCreate("CCB");
    // The pointer has to be fetched before the teardown, since the test must delete the adapter
    // itself afterwards.
    IBank* adapter = CBankManager::GetInstance()->FindCached(
        CBankManager::CacheKey("ICB", "A", platform::CurrentThreadId()));
    ASSERT_NE(nullptr, adapter);
    ASSERT_NE(nullptr, QVCrypt::GetInstance());

    LibraryTeardown();
    EXPECT_EQ(nullptr, QVCrypt::GetInstance());
    EXPECT_EQ("", QVScClient::GetConfig("BaseInfo.AppName"));
    EXPECT_EQ(0u, ThreadContextMap::Size());
    EXPECT_EQ(0u, BankSharedInfoMap::Size());
    EXPECT_EQ(0, ConnectorScript::Instance().destroyed);  // the adapter lives on
    // Deleting the adapter also destroys its connector, which moves the count from 0 to 1.
    delete adapter;
    EXPECT_EQ(1, ConnectorScript::Instance().destroyed);

    // Loaded again: a fresh manager, and Init binds the host service library again.
    LibraryStart();
    EXPECT_EQ(0u, CBankManager::GetInstance()->CachedCount());
    ASSERT_EQ(0, ::Init("BNKTYP=ICB ;BNKVER=A ;SERVIP=1", ScHandle(), 0, 0, err, sizeof err)) << err;
    // The counter runs on across the reload, so the second binding makes it 2.
    EXPECT_EQ(2, Counters().starts);
    EXPECT_EQ("CoreTest", QVScClient::GetConfig("BaseInfo.AppName"));
    ::Release();
}

TEST_F(LibraryLifecycleTest, LoadAndUnloadWithoutInit) {
    LibraryTeardown();
    LibraryStart();
    EXPECT_EQ(0u, CBankManager::GetInstance()->CachedCount());
    EXPECT_EQ(0, Counters().starts);
}

}  // namespace
