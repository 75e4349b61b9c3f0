#include "library/LibraryLifecycle.h"

#include "channels/SshSession.h"
#include "core/CBaseBank.h"
#include "foundation/QVCrypt.h"
#include "foundation/QVScClient.h"
#include "foundation/ThreadContext.h"
#include "library/CBankManager.h"

void LibraryStart() {
    CBankManager::GetInstance();
    // libssh2 must be started before any thread opens a session, and only once.
    SshLibraryStart();
    // The named lock exists from its first use until the process ends.
    LibraryMutex();
}

void LibraryTeardown() {
    QVCrypt::DestroyInstance();
    QVScClient::DestroyInstance(false);
    CBaseBank::ForgetHostServiceBinding();
    ThreadContextMap::Clear();
    BankSharedInfoMap::Clear();
    // The named lock is process-wide and has no handle to close.
    CBankManager::DeleteInstance();
    SshLibraryStop();
}
