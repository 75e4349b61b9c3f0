#include "foundation/LogWriter.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <vector>

#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "foundation/LogMask.h"
#include "foundation/QVCrypt.h"
#include "foundation/QVScClient.h"
#include "foundation/QVString.h"
#include "foundation/ThreadContext.h"
#include "platform/Clock.h"
#include "platform/Settings.h"

namespace {

constexpr long long kDefaultMaxSize = 62914560;  // 60 MiB

std::mutex& LogLock() {
    static std::mutex* lock = new std::mutex;  // never destroyed: logging may run during unload
    return *lock;
}

std::mutex& RootLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::string& RootFolder() {
    static std::string* root = new std::string;
    return *root;
}

struct LocalTime {
    std::tm tm{};
    int millis = 0;
};

LocalTime Now() {
    const std::int64_t ms = platform::Clock::Default().UnixMillis();
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    LocalTime t;
    t.millis = static_cast<int>(ms % 1000);
    localtime_r(&seconds, &t.tm);
    return t;
}

std::string DayFolder(const std::string& root, const LocalTime& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d/%04d%02d%02d/", t.tm.tm_year + 1900, t.tm.tm_year + 1900, t.tm.tm_mon + 1,
                  t.tm.tm_mday);
    return root + buf;
}

std::string Stamp(const LocalTime& t, bool withMillis) {
    char buf[96];
    if (withMillis) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", t.tm.tm_year + 1900, t.tm.tm_mon + 1,
                      t.tm.tm_mday, t.tm.tm_hour, t.tm.tm_min, t.tm.tm_sec, t.millis);
    } else {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.tm.tm_year + 1900, t.tm.tm_mon + 1,
                      t.tm.tm_mday, t.tm.tm_hour, t.tm.tm_min, t.tm.tm_sec);
    }
    return buf;
}

// Files can grow past 2 GiB, so the size is read in 64 bits; -1 when there is no such file.
long long FileSize(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

bool EnsureFolder(const std::string& folder) {
    return FileExists(folder) || CreateDirectories(folder.c_str());
}

// Enciphers, encodes and appends one entry; false when it could not be enciphered or written.
bool AppendEntry(const std::string& target, std::string entry) {
    const std::string key = GetLogLineKey();
    if (key.empty() || !QVCrypt::EncryptWithKey(entry, entry, key)) return false;
    return WriteWholeFile(target, Base64Encode(entry) + "\r\n", "ab");
}

// The number of a file of the series of name: name + ".log" is 1, name + "_" + digits + ".log"
// is those digits; anything else (another bank, a name that merely starts alike) is 0.
long long SeriesNumber(const std::string& file, const std::string& name) {
    if (file == name + ".log") return 1;
    const std::string head = name + "_";
    if (file.size() <= head.size() + 4 || file.compare(0, head.size(), head) != 0) return 0;
    if (file.compare(file.size() - 4, 4, ".log") != 0) return 0;
    const std::string digits = file.substr(head.size(), file.size() - head.size() - 4);
    if (digits.empty() || digits.size() > 9 || !IsDigits(digits)) return 0;
    return std::stoll(digits);
}

void WarnOnceWithoutKey() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::cerr << "[WriteLog]: NORVABANK_LOG_KEY is not set to a key of exactly eight decimal digits; "
                     "log entries are not written\n";
    });
}

}  // namespace

void SetLogRootFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(RootLock());
    RootFolder() = folder;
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

void WriteLog(const std::string& text) {
    try {
        const LocalTime now = Now();
        const std::string folder = DayFolder(GetLogRootFolder(), now);
        const QVProperty params = ThreadContextMap::CurrentParameters();
        const QVString oldBank = params.Get("OLDBNK");
        const std::string name = SafeLogName(!oldBank.Trim().empty() ? oldBank : params.Get("BNKTYP"));
        long long maxSize = kDefaultMaxSize;
        if (!params.Get("LOGMAX").empty()) maxSize = params.Get("LOGMAX").ToLong();
        const std::string masked = MaskLogText(text, QVScClient::GetConfig("PasswordLogXml"),
                                               QVScClient::GetConfig("PasswordLogStr"), name, params.Get("BNKVER"));
        if (GetLogLineKey().empty()) {
            WarnOnceWithoutKey();
            return;
        }
        std::lock_guard<std::mutex> lock(LogLock());
        WriteLogLine("[" + name + "]" + masked, name.c_str(), folder.c_str(), maxSize);
    } catch (...) {
        // Logging never fails its caller.
    }
}

void WriteLogLine(const std::string& line, const char* name, const char* folder, long long maxSize) {
    const std::string logName = name ? name : "";
    const std::string dir = folder ? folder : "";
    const LocalTime now = Now();
    if (!EnsureFolder(dir)) return;
    std::vector<std::string> files;
    ListFiles(dir, files, true);
    long long best = 0;
    std::string current;
    for (const std::string& path : files) {
        std::string relative = path.compare(0, dir.size(), dir) == 0 ? path.substr(dir.size()) : path;
        relative.erase(0, relative.find_first_not_of('/'));
        const long long number = SeriesNumber(relative, logName);
        if (number > best) {
            best = number;
            current = path;
        }
    }
    if (best == 0) current = dir + logName + "_01.log";
    std::string target = current;
    if (FileSize(current) >= maxSize) {
        char number[32];
        std::snprintf(number, sizeof number, "_%02lld.log", best + 1);
        target = dir + logName + number;
    }
    AppendEntry(target, Stamp(now, true) + line + "\r\n");
}

int WriteLogToFile(const char* message, const char* fileName, const char* folder) {
    const std::string dir = folder ? folder : "";
    const LocalTime now = Now();
    if (!EnsureFolder(dir)) return errno ? errno : 1;
    const std::string masked = MaskLogText(message ? message : "", QVScClient::GetConfig("PasswordLogXml"), "", "", "");
    AppendEntry(dir + (fileName ? fileName : "") + ".log", Stamp(now, false) + masked + "\r\n");
    return 0;
}

void WriteLogToFile2(const std::string& message, const char* fileName, const char* folder) {
    const std::string dir = folder ? folder : "";
    const LocalTime now = Now();
    if (!EnsureFolder(dir)) return;
    const std::string masked = MaskLogText(message, QVScClient::GetConfig("PasswordLogXml"), "", "", "");
    AppendEntry(dir + (fileName ? fileName : "") + ".log", Stamp(now, false) + " " + masked + "\r\n");
}
