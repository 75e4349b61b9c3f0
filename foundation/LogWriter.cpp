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
#include "foundation/LogSeries.h"
#include "foundation/QVCrypt.h"
#include "foundation/QVString.h"
#include "foundation/ThreadContext.h"
#include "foundation/ThreadSettings.h"
#include "platform/Clock.h"
#include "platform/Settings.h"

namespace {

constexpr long long kDefaultMaxSize = 62914560;  // 60 MiB
constexpr std::size_t kMaxMaskLength = 511;
const char* const kMaskText = "******";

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
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    LocalTime t;
    t.millis = static_cast<int>(ms % 1000);
    localtime_r(&seconds, &t.tm);
    return t;
}

LocalTime Now() { return LocalTimeOf(platform::Clock::Default().UnixMillis()); }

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

bool EnsureFolder(const std::string& folder) {
    return FileExists(folder) || CreateDirectories(folder.c_str());
}

// The line of the file for one entry: Base64 of the enciphered entry and CR LF; empty when it
// cannot be enciphered.
std::string EncodeEntry(std::string entry) {
    const std::string key = GetLogLineKey();
    if (key.empty() || !QVCrypt::EncryptWithKey(entry, entry, key)) return std::string();
    std::string line = Base64Encode(entry);
    line += "\r\n";
    return line;
}

// Enciphers, encodes and appends one entry; false when it could not be enciphered or written.
bool AppendEntry(const std::string& target, std::string entry) {
    const std::string line = EncodeEntry(std::move(entry));
    return !line.empty() && WriteWholeFile(target, line, "ab");
}

// "[" + name + "]" + text, built once: texts may be large.
std::string NamedLine(const std::string& name, const std::string& text) {
    std::string line;
    line.reserve(name.size() + 2 + text.size());
    line += '[';
    line += name;
    line += ']';
    line += text;
    return line;
}

void WarnOnceWithoutKey() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::cerr << "[WriteLog]: NORVABANK_LOG_KEY is not set; log entries are not written\n";
    });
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

std::string GetLogLineKey() { return platform::GetSetting("NORVABANK_LOG_KEY"); }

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

std::string MaskLogText(const std::string& input, const std::string& tags, const std::string& positions,
                        const std::string& logName, const std::string& bankVersion) {
    std::string text = input;
    // Elements named in the configuration lose their content, every one of them.
    if (text.find("[Init]:") == std::string::npos) {
        for (const QVString& tag : Split(tags, "|", false)) {
            const std::string open = "<" + tag + ">", close = "</" + tag + ">";
            std::size_t pos = text.find(open);
            while (pos != std::string::npos) {
                const std::size_t from = pos + open.size();
                const std::size_t end = text.find(close, from);
                if (end == std::string::npos) break;
                text.replace(from, end - from, kMaskText);
                pos = text.find(open, from + std::strlen(kMaskText) + close.size());
            }
        }
    }
    // Positions in the second line of a request log; an entry without four fields is skipped.
    if (text.find("[Request]:") != std::string::npos && logName.size() >= 3) {
        for (const QVString& entry : Split(positions, "|", false)) {
            const std::vector<QVString> fields = Split(entry, ",", false);
            if (fields.size() < 4) continue;
            if (fields[0] != logName.substr(0, 3) || fields[1] != bankVersion) continue;
            std::vector<QVString> lines;
            SplitLines(text, lines, false);
            if (lines.size() < 2) break;
            const int start = fields[2].ToInt();
            const int length = fields[3].ToInt();
            const std::string& line = lines[1];
            if (start < 0 || length <= 0 || static_cast<std::size_t>(start) >= line.size()) continue;
            const std::string piece = line.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
            std::size_t blanks = length >= 6 ? static_cast<std::size_t>(length - 6) : static_cast<std::size_t>(6 - length);
            std::string mask = kMaskText + std::string(blanks, ' ');
            if (mask.size() > kMaxMaskLength) mask.resize(kMaxMaskLength);
            text = ReplaceAll(text, piece, mask);
        }
    }
    return text;
}

bool LogEnabled() {
    if (!GetLogLineKey().empty()) return true;
    WarnOnceWithoutKey();
    return false;
}

void WriteLog(const std::string& text) {
    try {
        // Without a key nothing can be written, so nothing is built or masked either.
        if (!LogEnabled()) return;
        const LocalTime now = Now();
        const std::string folder = DayFolder(CurrentRootFolder(), now);
        const QVProperty& params = ThreadContextMap::CurrentParametersRef();
        const QVString oldBank = params.Get("OLDBNK");
        const std::string name = SafeLogName(!oldBank.Trim().empty() ? oldBank : params.Get("BNKTYP"));
        long long maxSize = kDefaultMaxSize;
        const QVString logMax = params.Get("LOGMAX");
        if (!logMax.empty()) maxSize = logMax.ToLong();
        const ThreadHostSettings& settings = CurrentThreadHostSettings();
        const std::string masked =
            MaskLogText(text, settings.passwordLogXml, settings.passwordLogStr, name, params.Get("BNKVER"));
        WriteLogLine(NamedLine(name, masked), name.c_str(), folder.c_str(), maxSize);
    } catch (...) {
        // Logging never fails its caller.
    }
}

void WriteLogLine(const std::string& line, const char* name, const char* folder, long long maxSize) {
    LogSeries& series = LogSeries::Of(name ? name : "");
    std::int64_t millis = 0;
    const std::uint64_t turn = series.TakeTurn(&millis);
    std::string bytes;
    try {
        std::string entry = Stamp(LocalTimeOf(millis), true);
        entry.reserve(entry.size() + line.size() + 2);
        entry += line;
        entry += "\r\n";
        bytes = EncodeEntry(std::move(entry));
    } catch (...) {
        bytes.clear();  // dropped; the turn must still pass on
    }
    series.Append(turn, folder ? folder : "", maxSize, bytes);
}

int WriteLogToFile(const char* message, const char* fileName, const char* folder) {
    const std::string dir = folder ? folder : "";
    const LocalTime now = Now();
    if (!EnsureFolder(dir)) return errno ? errno : 1;
    AppendEntry(dir + (fileName ? fileName : "") + ".log", Stamp(now, false) + (message ? message : "") + "\r\n");
    return 0;
}

void WriteLogToFile2(const std::string& message, const char* fileName, const char* folder) {
    const std::string dir = folder ? folder : "";
    const LocalTime now = Now();
    if (!EnsureFolder(dir)) return;
    AppendEntry(dir + (fileName ? fileName : "") + ".log", Stamp(now, false) + " " + message + "\r\n");
}
