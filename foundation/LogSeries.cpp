#include "foundation/LogSeries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "foundation/FileUtils.h"
#include "foundation/QVString.h"
#include "platform/Clock.h"
#include "platform/Settings.h"

namespace {

std::mutex& RegistryLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::map<std::string, std::unique_ptr<LogSeries>>& Registry() {
    static auto* series = new std::map<std::string, std::unique_ptr<LogSeries>>;
    return *series;
}

// Links and size of an open file, asking for no time stamp: once one is looked at, the file
// system would stamp the next append with a fresh time and write the inode again, which would
// double the cost of every entry.
bool LinksAndSize(int fd, long long* links, long long* size) {
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_NLINK | STATX_SIZE, &sx) != 0) return false;
    *links = static_cast<long long>(sx.stx_nlink);
    *size = static_cast<long long>(sx.stx_size);
    return true;
}

// The whole line in one append; a short write goes on with the rest.
bool WriteLine(int fd, const std::string& line) {
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// How many milliseconds may pass between two looks at the open file: the setting
// NORVABANK_LOG_CHECK_MS, read whenever a file is opened; unset (or not a number): 1 ms, so a
// burst of entries shares one look; 0: before every entry.
long long LookInterval() {
    constexpr long long kDefaultMs = 1;
    const std::string text = platform::GetSetting("NORVABANK_LOG_CHECK_MS");
    if (text.empty() || text.size() > 9 || !IsDigits(text)) return kDefaultMs;
    return std::stoll(text);
}

// The lines appended since the last look are kept up to this size, to be written again when
// that look finds the file removed; a line that would pass it makes the look happen now.
constexpr std::size_t kKeptSinceLook = 64 * 1024;

}  // namespace

long long LogSeriesNumber(const std::string& file, const std::string& name) {
    if (file == name + ".log") return 1;
    const std::string head = name + "_";
    if (file.size() <= head.size() + 4 || file.compare(0, head.size(), head) != 0) return 0;
    if (file.compare(file.size() - 4, 4, ".log") != 0) return 0;
    const std::string digits = file.substr(head.size(), file.size() - head.size() - 4);
    if (digits.empty() || digits.size() > 9 || !IsDigits(digits)) return 0;
    return std::stoll(digits);
}

LogSeries& LogSeries::Of(const std::string& name) {
    // A thread logs under one name nearly always: remembered, it needs no registry lock.
    thread_local LogSeries* last = nullptr;
    if (last && last->m_name == name) return *last;
    std::lock_guard<std::mutex> lock(RegistryLock());
    std::unique_ptr<LogSeries>& slot = Registry()[name];
    if (!slot) slot.reset(new LogSeries(name));
    last = slot.get();
    return *slot;
}

std::uint64_t LogSeries::TakeTurn(std::int64_t* unixMillis) {
    std::lock_guard<std::mutex> lock(m_lock);
    *unixMillis = platform::Clock::Default().UnixMillis();
    return m_nextTurn++;
}

void LogSeries::Append(std::uint64_t turn, std::int64_t unixMillis, const std::string& folder, long long maxSize,
                       const std::string& line) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_turnDone.wait(lock, [&] { return m_nowWriting == turn; });
    if (!line.empty()) {
        try {
            Write(unixMillis, folder, maxSize, line);
        } catch (...) {
            // The entry is dropped; the turn still passes on.
        }
    }
    ++m_nowWriting;
    lock.unlock();
    m_turnDone.notify_all();
}

void LogSeries::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

void LogSeries::List(const std::string& folder) {
    Close();
    m_folder = folder;
    m_best = 0;
    m_current.clear();
    std::vector<std::string> files;
    ListFiles(folder, files, true);
    for (const std::string& path : files) {
        std::string relative = path.compare(0, folder.size(), folder) == 0 ? path.substr(folder.size()) : path;
        relative.erase(0, relative.find_first_not_of('/'));
        const long long number = LogSeriesNumber(relative, m_name);
        if (number > m_best) {
            m_best = number;
            m_current = path;
        }
    }
    if (m_best == 0) m_current = folder + m_name + "_01.log";
}

bool LogSeries::Look(std::int64_t now) {
    long long links = 0, size = 0;
    const bool gone = !LinksAndSize(m_fd, &links, &size) || links == 0;
    m_size = size;
    m_lookedAt = now;
    m_lookNext = false;
    if (!gone) m_sinceLook.clear();
    return !gone;
}

bool LogSeries::Write(std::int64_t now, const std::string& folder, long long maxSize, const std::string& line) {
    struct stat st;
    long long links = 0, openSize = -1;
    bool openFileGone = false;
    if (m_fd >= 0) {
        // The file is looked at when the interval is over, and before it is left for the next
        // number or a new day, so every line since the last look is known to have gone into a
        // file still there, or is written again below. Between looks the size is what the last
        // look saw plus this series' own appends.
        const bool due = m_lookEveryMs <= 0 || m_lookNext || now < m_lookedAt || now - m_lookedAt >= m_lookEveryMs ||
                         m_size >= maxSize || m_sinceLook.size() + line.size() > kKeptSinceLook || folder != m_folder;
        if (due) openFileGone = !Look(now);
        openSize = m_size;
    }
    bool listed = false;
    if (folder != m_folder || openFileGone) {
        // A new day folder, or the current file was removed: find the series again. Lines are
        // written again only into the folder they were meant for: the old day's, before the
        // series moves on.
        if (folder != m_folder) {
            if (openFileGone && !m_sinceLook.empty()) {
                std::string lines;
                lines.swap(m_sinceLook);
                const std::string meantFor = m_folder;
                Close();
                m_folder.clear();
                Write(now, meantFor, maxSize, lines);
            }
            m_sinceLook.clear();
        }
        if (!FileExists(folder) && !CreatePrivateDirectories(folder.c_str())) {
            m_folder.clear();
            Close();
            m_sinceLook.clear();
            return false;
        }
        List(folder);
        listed = true;
    }
    auto currentSize = [&]() -> long long {
        if (m_fd >= 0) return LinksAndSize(m_fd, &links, &openSize) ? openSize : -1;
        return ::stat(m_current.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    };
    long long size = m_fd >= 0 && !listed ? openSize : currentSize();
    if (size >= maxSize && !listed) {
        // Someone may have started the next file already: the listing decides, as it always did.
        List(folder);
        size = currentSize();
    }
    if (size >= maxSize) {
        char number[32];
        std::snprintf(number, sizeof number, "_%02lld.log", m_best + 1);
        Close();
        m_current = folder + m_name + number;
        ++m_best;
    } else if (m_best == 0) {
        m_best = 1;  // _01 is about to exist
    }
    if (m_fd < 0) {
        m_fd = ::open(m_current.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0) {
            m_folder.clear();  // the folder may be gone: list (and create) it again
            if (listed) m_sinceLook.clear();
            return listed ? false : Write(now, folder, maxSize, line);
        }
        m_lookEveryMs = LookInterval();
        if (!LinksAndSize(m_fd, &links, &m_size)) m_size = 0;
        m_lookedAt = now;
        // Lines that went into a removed file since the last look come first, in their order:
        // some may have gone with the file, none is lost.
        if (!m_sinceLook.empty()) {
            const bool written = WriteLine(m_fd, m_sinceLook);
            if (written) m_size += static_cast<long long>(m_sinceLook.size());
            m_sinceLook.clear();
            if (!written) {
                m_lookNext = true;
                return false;
            }
        }
    }
    if (!WriteLine(m_fd, line)) {
        m_lookNext = true;
        return false;
    }
    m_size += static_cast<long long>(line.size());
    if (m_lookEveryMs > 0) {
        if (m_sinceLook.size() + line.size() <= kKeptSinceLook) {
            m_sinceLook += line;
        } else {
            m_lookNext = true;  // too large to keep: the next entry looks first
        }
    }
    return true;
}
