#include "foundation/ThreadContext.h"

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

}  // namespace

std::recursive_mutex& LibraryMutex() { return platform::NamedMutex(kLibraryMutexName); }

unsigned CurrentThreadKey() { return static_cast<unsigned>(platform::CurrentThreadId()); }

CThreadContext* ThreadContextMap::Find(unsigned threadId) {
    std::lock_guard<std::recursive_mutex> lock(LibraryMutex());
    auto it = Contexts().find(threadId);
    return it == Contexts().end() ? nullptr : it->second.get();
}

CThreadContext* ThreadContextMap::FindCurrent() { return Find(CurrentThreadKey()); }

CThreadContext* ThreadContextMap::FindOrCreate(unsigned threadId) {
    std::lock_guard<std::recursive_mutex> lock(LibraryMutex());
    std::unique_ptr<CThreadContext>& slot = Contexts()[threadId];
    if (!slot) slot.reset(new CThreadContext);
    return slot.get();
}

bool ThreadContextMap::Remove(unsigned threadId) {
    std::lock_guard<std::recursive_mutex> lock(LibraryMutex());
    return Contexts().erase(threadId) > 0;
}

QVProperty ThreadContextMap::CurrentParameters() {
    // Only the owning thread changes or deletes its record, so reading it after the look-up
    // needs no lock.
    CThreadContext* context = FindCurrent();
    return context ? context->parameters : QVProperty();
}

void ThreadContextMap::Clear() {
    std::lock_guard<std::recursive_mutex> lock(LibraryMutex());
    Contexts().clear();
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
    std::lock_guard<std::mutex> lock(m_sessionLock);
    sessionText = text;
}

int CBankSharedInfo::GetLastExchangeTime() const {
    std::lock_guard<std::mutex> lock(m_sessionLock);
    return lastExchangeTime;
}

void CBankSharedInfo::SetLastExchangeTime(int seconds) {
    std::lock_guard<std::mutex> lock(m_sessionLock);
    lastExchangeTime = seconds;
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
