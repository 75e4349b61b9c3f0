#include "foundation/ThreadContext.h"

#include <atomic>
#include <cstdint>

#include "foundation/LogMask.h"
#include "foundation/TException.h"
#include "platform/NamedMutex.h"
#include "platform/Threads.h"

const char* const kLibraryMutexName = "NorvabankDll";

namespace {

// Never destroyed: unload clears them explicitly, and static teardown order must not matter.
std::map<unsigned, std::unique_ptr<CThreadContext>>& Contexts() {
    static auto* contexts = new std::map<unsigned, std::unique_ptr<CThreadContext>>;
    return *contexts;
}

std::map<std::string, std::unique_ptr<CBankSharedInfo>>& SharedInfos() {
    static auto* infos = new std::map<std::string, std::unique_ptr<CBankSharedInfo>>;
    return *infos;
}

// The calling thread's record, remembered so that its look-ups on the request path take no
// process-wide lock. Any removal counts in s_removals (under the library mutex); a remembered
// pointer is used only while the count is the one it was remembered with, so no thread keeps
// a record that another thread's Release or the unload deleted.
std::atomic<std::uint64_t> s_removals{0};

struct CurrentRecord {
    CThreadContext* context = nullptr;
    std::uint64_t removals = 0;
};
thread_local CurrentRecord t_current;

// Caller holds the library mutex.
void Remember(CThreadContext* context) {
    t_current.context = context;
    t_current.removals = s_removals.load(std::memory_order_relaxed);
}

// Caller holds the library mutex.
void CountRemoval() {
    s_removals.fetch_add(1, std::memory_order_release);
    t_current.context = nullptr;
}

}  // namespace

std::recursive_mutex& LibraryMutex() {
    // Looked up once: the registry of named locks has a lock of its own.
    static std::recursive_mutex& mutex = platform::NamedMutex(kLibraryMutexName);
    return mutex;
}

unsigned CurrentThreadKey() { return static_cast<unsigned>(platform::CurrentThreadId()); }

CThreadContext* ThreadContextMap::Find(unsigned threadId) {
    std::lock_guard<std::recursive_mutex> lock(LibraryMutex());
    auto it = Contexts().find(threadId);
    return it == Contexts().end() ? nullptr : it->second.get();
}

CThreadContext* ThreadContextMap::FindCurrent() {
    const CurrentRecord remembered = t_current;
    if (remembered.context && remembered.removals == s_removals.load(std::memory_order_acquire)) {
        return remembered.context;
    }
    std::lock_guard<std::recursive_mutex> lock(LibraryMutex());
    auto it = Contexts().find(CurrentThreadKey());
    if (it == Contexts().end()) return nullptr;
    Remember(it->second.get());
    return it->second.get();
}

CThreadContext* ThreadContextMap::FindOrCreate(unsigned threadId) {
    std::lock_guard<std::recursive_mutex> lock(LibraryMutex());
    std::unique_ptr<CThreadContext>& slot = Contexts()[threadId];
    if (!slot) slot.reset(new CThreadContext);
    if (threadId == CurrentThreadKey()) Remember(slot.get());
    return slot.get();
}

bool ThreadContextMap::Remove(unsigned threadId) {
    std::lock_guard<std::recursive_mutex> lock(LibraryMutex());
    const bool removed = Contexts().erase(threadId) > 0;
    if (removed) CountRemoval();
    return removed;
}

QVProperty ThreadContextMap::ParametersOrEmpty() {
    // Only the owning thread changes or deletes its record, so reading it after the look-up
    // needs no lock.
    CThreadContext* context = FindCurrent();
    return context ? context->parameters : QVProperty();
}

const QVProperty& ThreadContextMap::ParametersOrEmptyRef() {
    static const QVProperty* const empty = new QVProperty;
    CThreadContext* context = FindCurrent();
    return context ? context->parameters : *empty;
}

QVProperty ThreadContextMap::RequiredParameters() {
    const CThreadContext* context = FindCurrent();
    if (!context) throw TException(kNoContextText);
    return context->parameters;
}

void ThreadContextMap::Clear() {
    std::lock_guard<std::recursive_mutex> lock(LibraryMutex());
    Contexts().clear();
    CountRemoval();
}

std::size_t ThreadContextMap::Size() {
    std::lock_guard<std::recursive_mutex> lock(LibraryMutex());
    return Contexts().size();
}

std::string CBankSharedInfo::GetSessionText() const {
    std::lock_guard<std::mutex> lock(m_sessionLock);
    return sessionText;
}

void CBankSharedInfo::SetSessionText(const std::string& text) {
    // A session id or token is a credential: no log line shows it from here on.
    AddLogSecret(text);
    std::lock_guard<std::mutex> lock(m_sessionLock);
    sessionText = text;
}

std::int64_t CBankSharedInfo::GetLastExchangeTime() const {
    std::lock_guard<std::mutex> lock(m_sessionLock);
    return lastExchangeTime;
}

void CBankSharedInfo::SetLastExchangeTime(std::int64_t seconds) {
    std::lock_guard<std::mutex> lock(m_sessionLock);
    lastExchangeTime = seconds;
}

int CBankSharedInfo::GetSessionFlag() const {
    std::lock_guard<std::mutex> lock(m_sessionLock);
    return sessionFlag;
}

void CBankSharedInfo::SetSessionFlag(int flag) {
    std::lock_guard<std::mutex> lock(m_sessionLock);
    sessionFlag = flag;
}

CBankSharedInfo* BankSharedInfoMap::Find(const std::string& bankType) {
    std::lock_guard<std::recursive_mutex> lock(LibraryMutex());
    auto it = SharedInfos().find(bankType);
    return it == SharedInfos().end() ? nullptr : it->second.get();
}

CBankSharedInfo* BankSharedInfoMap::FindOrCreate(const std::string& bankType) {
    std::lock_guard<std::recursive_mutex> lock(LibraryMutex());
    std::unique_ptr<CBankSharedInfo>& slot = SharedInfos()[bankType];
    if (!slot) slot.reset(new CBankSharedInfo);
    return slot.get();
}

void BankSharedInfoMap::Clear() {
    std::lock_guard<std::recursive_mutex> lock(LibraryMutex());
    SharedInfos().clear();
}

std::size_t BankSharedInfoMap::Size() {
    std::lock_guard<std::recursive_mutex> lock(LibraryMutex());
    return SharedInfos().size();
}
