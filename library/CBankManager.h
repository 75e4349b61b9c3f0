#pragma once
#include <semaphore.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/QVMap.h"
#include "foundation/QVString.h"

class IBank;

// Between the exports and the adapters: keeps one adapter per bank code, version and calling
// thread, finds the calling thread's adapter for every export and does what belongs to no
// single adapter (the CONSTD switch of Init, the order of Release). One instance per process.
//
// Every look-up, insertion and removal of the cache happens under the semaphore; building an
// adapter and every adapter operation run outside it, so a slow bank never holds the cache.
class CBankManager {
public:
    CBankManager();
    // Adapters still cached are not deleted: their threads end their work with Release.
    ~CBankManager();
    CBankManager(const CBankManager&) = delete;
    CBankManager& operator=(const CBankManager&) = delete;

    // The process-wide instance, created when there is none. Thread-safe.
    static CBankManager* GetInstance();
    // Unload: deletes the instance (a later GetInstance builds a new one).
    static void DeleteInstance();

    // The calling thread's cached adapter for the code and version, or a new one from the
    // factory (initText, which may be null, carries the factory's switches). Never null.
    IBank* GetBank(const std::string& bnkTyp, const std::string& bnkVer, const char* initText);

    int Init(const char* initText, void* hostServiceDll, int hostValue1, int hostValue2, char* errBuf, int errLen);
    int Login(const char* loginText, char* errBuf, int errLen);
    int Logout(char* errBuf, int errLen);
    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen);
    int GetNewNotice(const char* paramText, char** out, char* errBuf, int errLen);
    int BeContinue(const char* paramText, const char* scriptKey, const char* fileKey, const char* header,
                   const char* requestText, const char* responseText, char** out, int queryCount, char* errBuf,
                   int errLen);
    void FreeBuffer(void* buffer);
    void Release();

    // The cache key: BNKTYP cut to its first three characters, BNKVER, the thread id in
    // decimal ("ICBC", "A", 4711 give "ICBA4711"). Any length.
    static std::string CacheKey(const std::string& bnkTyp, const std::string& bnkVer, int threadId);
    // For tests: the cached adapter of a key, or null; the number of cached adapters.
    IBank* FindCached(const std::string& key);
    std::size_t CachedCount();

private:
    // Waits for the semaphore (or the fallback lock when it could not be created).
    void Lock();
    void Unlock();
    // The calling thread's adapter by the BNKTYP and BNKVER of its context; null with the text
    // in errBuf when the thread never called Init (or already called Release).
    IBank* CurrentBank(char* errBuf, int errLen);
    // After a failed Init: deletes the adapter of key unless the thread's context leads to it.
    void ForgetUnreachable(const std::string& key);

    sem_t m_semaphore;
    bool m_hasSemaphore = false;
    std::mutex m_fallback;
    QVMap<QVString, std::unique_ptr<IBank>> m_cache;
};
