#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/QVProperty.h"
#include "foundation/TQVCom.h"

// Host configuration values the log writer and the request pipeline read on every call, read
// from the host once per Init of the thread so that requests never call the host for them. A
// host that changes them sees the change at the thread's next Init.
struct ThreadHostSettings {
    bool loaded = false;         // false for a context made outside Init: read the host each time
    std::string passwordLogXml;  // "PasswordLogXml"
    std::string passwordLogStr;  // "PasswordLogStr"
    std::string svrVer;          // "LoginInfo.SvrVer"
    std::string logKey;          // NORVABANK_LOG_KEY, as GetLogLineKey takes it
};

// The parameters of one host thread: the items of its last Init text. Only the owning thread
// changes or deletes its record; other threads may look records up concurrently.
class CThreadContext {
public:
    int hostValue1 = 0;       // third argument of the thread's last Init, kept for the thread
    int hostValue2 = 0;       // fourth argument of the thread's last Init, kept for the thread
    std::unique_ptr<TQVCom> backEnd;  // the thread's back-end client; null until its first Init
    QVProperty parameters;    // exactly as the last Init text gave them
    ThreadHostSettings hostSettings;  // read at the thread's last Init (ThreadSettings.h)
};

// State that every thread of one bank type shares.
class CBankSharedInfo {
public:
    std::string sessionText;      // a bank session token one login obtained, reused by all threads
    std::int64_t lastExchangeTime = -1;  // seconds since 1970 of the last exchange with the bank
    int sessionFlag = 0;          // an adapter's own mark on the session (e.g. the bank timed it out)

    // Session adapters reach the fields above only through these: each access holds the bank
    // type's session lock for itself alone, never across an exchange or a sleep.
    std::string GetSessionText() const;
    void SetSessionText(const std::string& text);
    std::int64_t GetLastExchangeTime() const;
    void SetLastExchangeTime(std::int64_t seconds);
    int GetSessionFlag() const;
    void SetSessionFlag(int flag);

private:
    mutable std::mutex m_sessionLock;
};

// Name of the process-wide lock that separates look-ups from insertions and removals.
extern const char* const kLibraryMutexName;  // "NorvabankDll"
std::recursive_mutex& LibraryMutex();

// What a step that needs the thread's context reports on a thread that never called Init.
inline constexpr const char* kNoContextText = "本线程尚未调用Init初始化银行接口,请先调用Init";

// Thread id -> context; owns the records.
class ThreadContextMap {
public:
    // The calling thread's (or the given thread's) record, or null; never inserts.
    static CThreadContext* Find(unsigned threadId);
    static CThreadContext* FindCurrent();
    // The record of threadId, created and inserted when the map has none.
    static CThreadContext* FindOrCreate(unsigned threadId);
    // Deletes the record of threadId; false when there was none.
    static bool Remove(unsigned threadId);
    // A copy of the calling thread's parameters; an empty record when it has no context.
    static QVProperty ParametersOrEmpty();
    // The same without the copy; valid until the calling thread's next Init or Release.
    static const QVProperty& ParametersOrEmptyRef();
    // A copy of the calling thread's parameters; throws TException(kNoContextText) when it has
    // no context.
    static QVProperty RequiredParameters();
    // Deletes every record (library unload).
    static void Clear();
    static std::size_t Size();
};

// BNKTYP (the full value) -> shared record; owns the records, which live until unload.
class BankSharedInfoMap {
public:
    static CBankSharedInfo* Find(const std::string& bankType);
    static CBankSharedInfo* FindOrCreate(const std::string& bankType);
    static void Clear();
    static std::size_t Size();
};

// The calling thread's id as the maps key it.
unsigned CurrentThreadKey();
