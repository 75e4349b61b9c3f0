#include "foundation/LogWriter.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <vector>

#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "foundation/LogMask.h"
#include "foundation/LogSeries.h"
#include "foundation/QVCrypt.h"
#include "foundation/QVString.h"
#include "foundation/ThreadContext.h"
#include "foundation/ThreadSettings.h"
#include "platform/Clock.h"
#include "platform/Settings.h"

namespace {

constexpr long long kDefaultMaxSize = 62914560;  // 60 MiB

std::mutex& RootLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::string& RootFolder() {
    static std::string* root = new std::string;
    return *root;
}

// Counts changes of the root, so that each thread keeps a copy and takes the lock only after a
// change: every Init sets the root, nearly always to the value it already has.
std::atomic<std::uint64_t> s_rootChanges{0};

const std::string& CurrentRootFolder() {
    struct Copy {
        std::uint64_t changes = ~std::uint64_t{0};
        std::string root;
    };
    thread_local Copy copy;
    if (copy.changes != s_rootChanges.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(RootLock());
        copy.root = RootFolder();
        copy.changes = s_rootChanges.load(std::memory_order_relaxed);
    }
    return copy.root;
}

struct LocalTime {
    std::tm tm{};
    int millis = 0;
};

LocalTime LocalTimeOf(std::int64_t ms) {
    // The calendar fields of a second are worked out once per thread: localtime_r takes the C
    // library's time-zone lock, and a busy thread logs many entries in one second. (A time zone
    // changed within that second counts from the next one.)
    struct Second {
        bool valid = false;
        std::time_t seconds = 0;
        std::tm tm{};
    };
    thread_local Second last;
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    if (!last.valid || last.seconds != seconds) {
        localtime_r(&seconds, &last.tm);
        last.seconds = seconds;
        last.valid = true;
    }
    LocalTime t;
    t.millis = static_cast<int>(ms % 1000);
    t.tm = last.tm;
    return t;
}

// value in decimal, at least width digits with leading zeros, as "%0<width>d" writes it.
void AppendNumber(std::string& out, int value, int width) {
    long long v = value;
    if (v < 0) {
        out += '-';
        v = -v;
        --width;
    }
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0);
    for (int i = n; i < width; ++i) out += '0';
    while (n > 0) out += digits[--n];
}

LocalTime Now() { return LocalTimeOf(platform::Clock::Default().UnixMillis()); }

// Appends "%04d-%02d-%02d %02d:%02d:%02d", with ".%03d " after it when withMillis.
void AppendStamp(std::string& out, const LocalTime& t, bool withMillis) {
    AppendNumber(out, t.tm.tm_year + 1900, 4);
    out += '-';
    AppendNumber(out, t.tm.tm_mon + 1, 2);
    out += '-';
    AppendNumber(out, t.tm.tm_mday, 2);
    out += ' ';
    AppendNumber(out, t.tm.tm_hour, 2);
    out += ':';
    AppendNumber(out, t.tm.tm_min, 2);
    out += ':';
    AppendNumber(out, t.tm.tm_sec, 2);
    if (withMillis) {
        out += '.';
        AppendNumber(out, t.millis, 3);
        out += ' ';
    }
}

// The stamp of an entry at ms, as AppendStamp writes it with its milliseconds: the text of the
// second is worked out once per second and thread, as entries come many to a second.
void AppendEntryStamp(std::string& out, std::int64_t ms) {
    struct Second {
        bool valid = false;
        std::int64_t seconds = 0;
        std::string text;  // up to and without the "."
    };
    thread_local Second last;
    const std::int64_t seconds = ms / 1000;
    if (!last.valid || last.seconds != seconds) {
        last.text.clear();
        AppendStamp(last.text, LocalTimeOf(ms), false);
        last.seconds = seconds;
        last.valid = true;
    }
    out += last.text;
    const int millis = static_cast<int>(ms % 1000);
    if (millis < 0) {
        // Before 1970: as AppendStamp writes it.
        AppendStamp(out.erase(out.size() - last.text.size()), LocalTimeOf(ms), true);
        return;
    }
    const char tail[] = {'.', static_cast<char>('0' + millis / 100), static_cast<char>('0' + millis / 10 % 10),
                         static_cast<char>('0' + millis % 10), ' '};
    out.append(tail, sizeof tail);
}

std::string Stamp(const LocalTime& t, bool withMillis) {
    std::string out;
    AppendStamp(out, t, withMillis);
    return out;
}

// root + "%04d/%04d%02d%02d/" of the date.
std::string DayFolder(const std::string& root, const LocalTime& t) {
    std::string folder;
    folder.reserve(root.size() + 16);
    folder += root;
    AppendNumber(folder, t.tm.tm_year + 1900, 4);
    folder += '/';
    AppendNumber(folder, t.tm.tm_year + 1900, 4);
    AppendNumber(folder, t.tm.tm_mon + 1, 2);
    AppendNumber(folder, t.tm.tm_mday, 2);
    folder += '/';
    return folder;
}

bool EnsureFolder(const std::string& folder) {
    return FileExists(folder) || CreatePrivateDirectories(folder.c_str());
}

// The line of the file for one entry into line: Base64 of the entry, enciphered in place, and
// CR LF; empty for an entry that enciphers to nothing; false when it cannot be enciphered.
bool EncodeEntry(std::string& entry, const std::string& key, std::string& line) {
    line.clear();
    if (key.empty() || !QVCrypt::EncryptWithKey(entry, entry, key)) return false;
    if (entry.empty()) return true;
    const int size = Base64EncodeBuffer(entry.data(), static_cast<int>(entry.size()), nullptr, 0);
    if (size <= 0) return false;
    line.resize(static_cast<std::size_t>(size) + 2);
    if (Base64EncodeBuffer(entry.data(), static_cast<int>(entry.size()), &line[0], size) != size) return false;
    line[static_cast<std::size_t>(size)] = '\r';
    line[static_cast<std::size_t>(size) + 1] = '\n';
    return true;
}

const std::string& CurrentLogLineKey();

// Enciphers, encodes and appends one entry; false when it could not be enciphered or written.
bool AppendEntry(const std::string& target, std::string entry) {
    std::string line;
    return EncodeEntry(entry, CurrentLogLineKey(), line) && !line.empty() && AppendPrivateFile(target, line);
}

void WarnOnceWithoutKey() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::cerr << "[WriteLog]: NORVABANK_LOG_KEY is not set to a key of exactly eight decimal digits; "
                     "log entries are not written\n";
    });
}

const std::string& CurrentDayFolder(const LocalTime& t);

// The log-line key of the calling thread: read at its last Init, as the host's settings are (a
// look-up of the environment per entry costs as much as a tenth of the entry); a thread that
// logs without an Init reads it each time.
const std::string& CurrentLogLineKey() {
    const CThreadContext* context = ThreadContextMap::FindCurrent();
    if (context && context->hostSettings.loaded) return context->hostSettings.logKey;
    thread_local std::string live;
    live = GetLogLineKey();
    return live;
}

// One entry of the series of name: the time stamp, head, text and CR LF, enciphered with key.
// Built in one buffer: texts may be large. Without a folder, the entry goes to the day folder
// of its own stamp.
void WriteEntry(const std::string& name, const std::string& head, const std::string& text, const std::string* folder,
                long long maxSize, const std::string& key) {
    // Kept by each thread between entries: large entries would otherwise have the allocator
    // hand their memory back to the system and take it again every time, and the threads of
    // a process wait on each other there. Beyond kKeptBytes they are given back after use.
    constexpr std::size_t kKeptBytes = 1024 * 1024;
    struct Buffers {
        std::string entry;
        std::string line;
    };
    thread_local Buffers buffers;
    LogSeries& series = LogSeries::Of(name);
    std::int64_t millis = 0;
    const std::uint64_t turn = series.TakeTurn(&millis);
    std::string& line = buffers.line;
    try {
        std::string& entry = buffers.entry;
        entry.clear();
        entry.reserve(32 + head.size() + text.size());
        AppendEntryStamp(entry, millis);
        entry += head;
        entry += text;
        entry += "\r\n";
        if (!EncodeEntry(entry, key, line)) line.clear();
    } catch (...) {
        line.clear();  // dropped; the turn must still pass on
    }
    const std::string* target = folder;
    try {
        if (!target) target = &CurrentDayFolder(LocalTimeOf(millis));
    } catch (...) {
        line.clear();
    }
    static const std::string kNoFolder;
    series.Append(turn, millis, target ? *target : kNoFolder, maxSize, line);
    if (buffers.entry.capacity() > kKeptBytes) std::string().swap(buffers.entry);
    if (buffers.line.capacity() > kKeptBytes) std::string().swap(buffers.line);
}

// The day folder of t under the current root, worked out once per day and thread.
const std::string& CurrentDayFolder(const LocalTime& t) {
    struct Day {
        std::uint64_t rootChanges = ~std::uint64_t{0};
        int year = -1, month = -1, day = -1;
        std::string folder;
    };
    thread_local Day last;
    // Read before the root: a change in between only makes the next call work it out again.
    const std::uint64_t changes = s_rootChanges.load(std::memory_order_acquire);
    const std::string& root = CurrentRootFolder();
    if (last.rootChanges != changes || last.year != t.tm.tm_year || last.month != t.tm.tm_mon ||
        last.day != t.tm.tm_mday) {
        last.folder = DayFolder(root, t);
        last.rootChanges = changes;
        last.year = t.tm.tm_year;
        last.month = t.tm.tm_mon;
        last.day = t.tm.tm_mday;
    }
    return last.folder;
}

// What WriteLog takes from the calling thread's parameters: the log name (OLDBNK when not
// blank, else BNKTYP), its "[" name "]" head, the size limit (LOGMAX) and BNKVER for masking.
struct LogTarget {
    std::string name, head, bankVersion;
    long long maxSize = kDefaultMaxSize;
};

// The calling thread's log target, worked out again only when one of the four values it comes
// from differs from what it was the last time: the parameters change only at an Init, and
// every entry would otherwise copy four values and check the name.
const LogTarget& CurrentLogTarget() {
    static const QVString kOldBank = "OLDBNK", kBankType = "BNKTYP", kLogMax = "LOGMAX", kBankVersion = "BNKVER";
    static const QVString* const kKeys[] = {&kOldBank, &kBankType, &kLogMax, &kBankVersion};
    struct Cached {
        bool valid = false;
        std::string values[4];  // as Get answered them, in the order of kKeys
        LogTarget target;
    };
    thread_local Cached cached;
    static const QVString kAbsent;
    const QVProperty& params = ThreadContextMap::ParametersOrEmptyRef();
    const QVString* values[4];
    bool same = cached.valid;
    for (int i = 0; i < 4; ++i) {
        const auto it = params.find(*kKeys[i]);
        values[i] = it == params.end() ? &kAbsent : &it->second;
        same = same && cached.values[i] == *values[i];
    }
    if (same) return cached.target;
    cached.valid = false;
    for (int i = 0; i < 4; ++i) cached.values[i] = *values[i];
    const QVString& oldBank = *values[0];
    LogTarget& target = cached.target;
    target.name = SafeLogName(!oldBank.Trim().empty() ? oldBank : *values[1]);
    target.head = "[" + target.name + "]";
    target.maxSize = values[2]->empty() ? kDefaultMaxSize : values[2]->ToLong();
    target.bankVersion = *values[3];
    cached.valid = true;
    return target;
}

}  // namespace

void SetLogRootFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(RootLock());
    if (RootFolder() == folder) return;
    RootFolder() = folder;
    s_rootChanges.fetch_add(1, std::memory_order_release);
}

std::string GetLogRootFolder() {
    std::lock_guard<std::mutex> lock(RootLock());
    return RootFolder();
}

std::string GetLogLineKey() {
    // A key of another form is refused like a missing one, so that every log file deciphers
    // with a key of the one form the readers take.
    const std::string key = platform::GetSetting("NORVABANK_LOG_KEY");
    return key.size() == 8 && IsDigits(key) ? key : std::string();
}

std::string SafeLogName(const std::string& name) {
    if (IsPlainFileName(name) || name.empty()) return name;
    std::string safe;
    for (char c : name) {
        const bool bad = c == '/' || c == '\\' || c == ':' || c == '\0';
        safe += bad ? '_' : c;
    }
    // ".." could still climb a folder; dots are harmless once something else stands beside them.
    for (std::size_t pos = safe.find(".."); pos != std::string::npos; pos = safe.find("..", pos)) {
        safe.replace(pos, 2, "_.");
    }
    if (safe == ".") safe = "_";
    return safe;
}

bool LogEnabled() {
    if (!CurrentLogLineKey().empty()) return true;
    WarnOnceWithoutKey();
    return false;
}

void WriteLog(const std::string& text) {
    try {
        // Without a key nothing can be written, so nothing is built or masked either.
        const std::string& key = CurrentLogLineKey();
        if (key.empty()) {
            WarnOnceWithoutKey();
            return;
        }
        const LogTarget& target = CurrentLogTarget();
        const ThreadHostSettings& settings = CurrentThreadHostSettings();
        // Kept by the thread, as the entry buffers are.
        thread_local std::string scratch;
        const std::string& masked = MaskedLogText(text, scratch, settings.passwordLogXml, settings.passwordLogStr,
                                                  target.name, target.bankVersion);
        WriteEntry(target.name, target.head, masked, nullptr, target.maxSize, key);
        if (scratch.capacity() > 1024 * 1024) std::string().swap(scratch);
    } catch (...) {
        // Logging never fails its caller.
    }
}

void WriteLogLine(const std::string& line, const char* name, const char* folder, long long maxSize) {
    const std::string target = folder ? folder : "";
    WriteEntry(name ? name : "", std::string(), line, &target, maxSize, CurrentLogLineKey());
}

int WriteLogToFile(const char* message, const char* fileName, const char* folder) {
    const std::string dir = folder ? folder : "";
    const LocalTime now = Now();
    if (!EnsureFolder(dir)) return errno ? errno : 1;
    const std::string masked = MaskLogText(message ? message : "", CurrentThreadHostSettings().passwordLogXml, "", "", "");
    AppendEntry(dir + (fileName ? fileName : "") + ".log", Stamp(now, false) + masked + "\r\n");
    return 0;
}

void WriteLogToFile2(const std::string& message, const char* fileName, const char* folder) {
    const std::string dir = folder ? folder : "";
    const LocalTime now = Now();
    if (!EnsureFolder(dir)) return;
    const std::string masked = MaskLogText(message, CurrentThreadHostSettings().passwordLogXml, "", "", "");
    AppendEntry(dir + (fileName ? fileName : "") + ".log", Stamp(now, false) + " " + masked + "\r\n");
}
