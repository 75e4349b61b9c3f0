#include "library/CBankManager.h"

#include <cerrno>
#include <cstdio>

#include <atomic>
#include <cstdint>
#include <utility>

#include "core/IBank.h"
#include "core/KpxData.h"
#include "foundation/ErrorText.h"
#include "foundation/LogMask.h"
#include "foundation/LogWriter.h"
#include "foundation/QVProperty.h"
#include "foundation/SystemInfo.h"
#include "foundation/ThreadContext.h"
#include "foundation/ThreadText.h"
#include "library/BankFactory.h"
#include "platform/HttpClient.h"
#include "platform/Threads.h"

namespace {

std::atomic<CBankManager*> s_instance{nullptr};
std::mutex& InstanceLock() {
    static std::mutex lock;
    return lock;
}

// The calling thread's adapter as last found in the cache, so that a thread's requests do not
// wait for the semaphore. Every removal from a cache (and the end of a manager) counts in
// s_cacheRemovals under the cache lock; a remembered adapter is used only while the count is the
// one it was remembered with.
std::atomic<std::uint64_t> s_cacheRemovals{0};

struct RememberedBank {
    const CBankManager* manager = nullptr;
    std::string bnkTyp;
    std::string bnkVer;
    IBank* bank = nullptr;
    std::uint64_t removals = 0;
};
thread_local RememberedBank t_bank;

IBank* Remembered(const CBankManager* manager, const std::string& bnkTyp, const std::string& bnkVer) {
    const RememberedBank& r = t_bank;
    if (!r.bank || r.manager != manager || r.removals != s_cacheRemovals.load(std::memory_order_acquire)) {
        return nullptr;
    }
    return r.bnkTyp == bnkTyp && r.bnkVer == bnkVer ? r.bank : nullptr;
}

// Caller holds the cache lock.
void Remember(const CBankManager* manager, const std::string& bnkTyp, const std::string& bnkVer, IBank* bank) {
    t_bank.manager = manager;
    t_bank.bnkTyp = bnkTyp;
    t_bank.bnkVer = bnkVer;
    t_bank.bank = bank;
    t_bank.removals = s_cacheRemovals.load(std::memory_order_relaxed);
}

// Caller holds the cache lock.
void CountRemoval() {
    s_cacheRemovals.fetch_add(1, std::memory_order_release);
    t_bank.bank = nullptr;
}

// What a message box showed: a log line and a line on standard error.
void ReportError(const std::string& text) {
    WriteLog("[错误信息]: " + text);
    std::fprintf(stderr, "norvabank: %s\n", MaskSecrets(text).c_str());
}

}  // namespace

CBankManager::CBankManager() {
    if (sem_init(&m_semaphore, 0, 1) == 0) {
        m_hasSemaphore = true;
        return;
    }
    const std::string reason = GetErrorText(errno);
    char text[256];
    SetErrorText(text, sizeof text, "创建信号量失败，错误原因：", reason.c_str());
    ReportError(text);
}

CBankManager::~CBankManager() {
    // Threads that never called Release still own their adapters; they are left alone.
    for (auto& entry : m_cache) entry.second.release();
    m_cache.clear();
    CountRemoval();
    if (m_hasSemaphore) sem_destroy(&m_semaphore);
}

CBankManager* CBankManager::GetInstance() {
    CBankManager* manager = s_instance.load(std::memory_order_acquire);
    if (manager) return manager;
    std::lock_guard<std::mutex> guard(InstanceLock());
    manager = s_instance.load(std::memory_order_relaxed);
    if (!manager) {
        manager = new CBankManager;
        s_instance.store(manager, std::memory_order_release);
    }
    return manager;
}

void CBankManager::DeleteInstance() {
    std::lock_guard<std::mutex> guard(InstanceLock());
    delete s_instance.exchange(nullptr);
}

void CBankManager::Lock() {
    if (!m_hasSemaphore) {
        m_fallback.lock();
        return;
    }
    while (sem_wait(&m_semaphore) != 0 && errno == EINTR) {
    }
}

void CBankManager::Unlock() {
    if (!m_hasSemaphore) {
        m_fallback.unlock();
        return;
    }
    sem_post(&m_semaphore);
}

std::string CBankManager::CacheKey(const std::string& bnkTyp, const std::string& bnkVer, int threadId) {
    return (bnkTyp.size() > 3 ? bnkTyp.substr(0, 3) : bnkTyp) + bnkVer + std::to_string(threadId);
}

IBank* CBankManager::FindCached(const std::string& key) {
    Lock();
    auto it = m_cache.find(key);
    IBank* bank = it == m_cache.end() ? nullptr : it->second.get();
    Unlock();
    return bank;
}

std::size_t CBankManager::CachedCount() {
    Lock();
    const std::size_t count = m_cache.size();
    Unlock();
    return count;
}

IBank* CBankManager::GetBank(const std::string& bnkTyp, const std::string& bnkVer, const char* initText) {
    if (IBank* remembered = Remembered(this, bnkTyp, bnkVer)) return remembered;
    const std::string key = CacheKey(bnkTyp, bnkVer, platform::CurrentThreadId());
    Lock();
    auto it = m_cache.find(key);
    IBank* cached = it == m_cache.end() ? nullptr : it->second.get();
    if (cached) Remember(this, bnkTyp, bnkVer, cached);
    Unlock();
    if (cached) return cached;

    // Built without holding the cache: an adapter's construction may take its time.
    std::unique_ptr<IBank> fresh = CreateBank(bnkTyp, bnkVer, initText);
    Lock();
    // Only this thread uses its key, so the slot is still free unless a nested call filled it.
    auto inserted = m_cache.emplace(key, std::move(fresh));
    IBank* bank = inserted.first->second.get();
    Remember(this, bnkTyp, bnkVer, bank);
    Unlock();
    return bank;
}

IBank* CBankManager::CurrentBank(char* errBuf, int errLen) {
    CThreadContext* context = ThreadContextMap::FindCurrent();
    if (!context) {
        SetErrorText(errBuf, errLen, kNoContextText);
        return nullptr;
    }
    // Only this thread changes its own parameters, so reading them needs no lock.
    return GetBank(context->parameters.Get("BNKTYP"), context->parameters.Get("BNKVER"), nullptr);
}

int CBankManager::Init(const char* initText, void* hostServiceDll, int hostValue1, int hostValue2, char* errBuf,
                       int errLen) {
    if (!initText) {
        return FailCode(errBuf, errLen, "银行DLL初始化数据为空！");
    }
    QVProperty record(initText);
    if (record.Get("CONSTD") == "Y") {
        // The standard adapter serves the thread; OLDBNK still names the real bank.
        record.Set("OLDBNK", record.Get("BNKTYP"));
        record.Set("BNKTYP", "STD");
        record.Set("BNKVER", "N");
    }
    // The factory reads its switches from the host's own text.
    IBank* bank = GetBank(record.Get("BNKTYP"), record.Get("BNKVER"), initText);
    const std::string text = record.ToString(QVItemSeparator, false, true);
    const int result = bank->Init(text.c_str(), hostServiceDll, hostValue1, hostValue2, errBuf, errLen);
    if (result != 0) ForgetUnreachable(CacheKey(record.Get("BNKTYP"), record.Get("BNKVER"), platform::CurrentThreadId()));
    return result;
}

void CBankManager::ForgetUnreachable(const std::string& key) {
    // Release finds an adapter only through the parameters of the thread's context; an Init that
    // failed before storing them would leave its adapter in the cache for good.
    const CThreadContext* context = ThreadContextMap::FindCurrent();
    if (context && CacheKey(context->parameters.Get("BNKTYP"), context->parameters.Get("BNKVER"),
                            platform::CurrentThreadId()) == key) {
        return;
    }
    std::unique_ptr<IBank> owned;
    Lock();
    auto it = m_cache.find(key);
    if (it != m_cache.end()) {
        owned = std::move(it->second);
        m_cache.erase(it);
        CountRemoval();
    }
    Unlock();
}

int CBankManager::Login(const char* loginText, char* errBuf, int errLen) {
    IBank* bank = CurrentBank(errBuf, errLen);
    return bank ? bank->Login(loginText, errBuf, errLen) : 1;
}

int CBankManager::Logout(char* errBuf, int errLen) {
    IBank* bank = CurrentBank(errBuf, errLen);
    return bank ? bank->Logout(errBuf, errLen) : 1;
}

int CBankManager::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    IBank* bank = CurrentBank(errBuf, errLen);
    return bank ? bank->Request(header, message, out, errBuf, errLen) : 1;
}

int CBankManager::GetNewNotice(const char* paramText, char** out, char* errBuf, int errLen) {
    IBank* bank = CurrentBank(errBuf, errLen);
    return bank ? bank->GetNewNotice(paramText, out, errBuf, errLen) : 1;
}

int CBankManager::BeContinue(const char* paramText, const char* scriptKey, const char* fileKey, const char* header,
                             const char* requestText, const char* responseText, char** out, int queryCount,
                             char* errBuf, int errLen) {
    IBank* bank = CurrentBank(errBuf, errLen);
    return bank ? bank->BeContinue(paramText, scriptKey, fileKey, header, requestText, responseText, out, queryCount,
                                   errBuf, errLen)
                : -1;
}

void CBankManager::FreeBuffer(void* buffer) {
    if (!ThreadContextMap::FindCurrent()) return;
    if (IBank* bank = CurrentBank(nullptr, 0)) bank->FreeBuffer(buffer);
}

void CBankManager::Release() {
    ReleaseThreadHostBuffer();
    ReleaseThreadTexts();
    platform::ReleaseThreadHttpBuffer();
    CThreadContext* context = ThreadContextMap::FindCurrent();
    if (!context) return;
    // Copies: the adapter's Release deletes the context.
    const std::string bnkTyp = context->parameters.Get("BNKTYP");
    const std::string bnkVer = context->parameters.Get("BNKVER");
    const std::string key = CacheKey(bnkTyp, bnkVer, platform::CurrentThreadId());

    // Only looked up: building an adapter just to delete it would be waste and could fail.
    IBank* bank = FindCached(key);
    if (!bank) {
        std::lock_guard<std::recursive_mutex> lock(LibraryMutex());
        ThreadContextMap::Remove(CurrentThreadKey());
        return;
    }
    bank->Release();
    Lock();
    std::unique_ptr<IBank> owned;
    auto it = m_cache.find(key);
    if (it != m_cache.end()) {
        owned = std::move(it->second);
        m_cache.erase(it);
        CountRemoval();
    }
    Unlock();
    // Deleted outside the cache lock.
    owned.reset();
}
