#pragma once
// The small fixtures every test program shares: a scratch folder, a fake clock, scoped
// environment settings, whole-file reads and writes, the sample host libraries and test data.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <utime.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/DynamicLibrary.h"

namespace testsupport {

// A new folder under the test temporary folder, removed with all it holds when the scope ends.
class ScopedTempDir {
public:
    explicit ScopedTempDir(const std::string& prefix = "norvabank") {
        std::string pattern = ::testing::TempDir() + prefix + "-XXXXXX";
        if (!mkdtemp(&pattern[0])) throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
        m_path = pattern;
    }
    ~ScopedTempDir() {
        namespace fs = std::filesystem;
        // Give back any rights a test took away, so that everything can be removed.
        std::error_code ec;
        chmod(m_path.c_str(), 0700);
        for (fs::recursive_directory_iterator it(m_path, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->symlink_status(ec).type() == fs::file_type::directory) chmod(it->path().c_str(), 0700);
        }
        fs::remove_all(m_path, ec);
    }
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // The path of name (which may hold folders) inside this folder; nothing is created.
    std::string PathOf(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// A clock at a wall time the test sets; a sleep returns at once and moves the monotonic time on.
class FakeClock : public platform::Clock {
public:
    explicit FakeClock(std::int64_t unixMillis = 0, std::int64_t nowMillis = 0)
        : m_unixMillis(unixMillis), m_nowMillis(nowMillis), m_startMillis(nowMillis) {}
    std::int64_t NowMillis() override { return m_nowMillis; }
    std::int64_t UnixMillis() override { return m_unixMillis; }
    void SleepMillis(std::int64_t ms) override {
        if (ms > 0) m_nowMillis += ms;
    }
    void SetUnixMillis(std::int64_t unixMillis) { m_unixMillis = unixMillis; }
    // Milliseconds slept in all since the clock was made.
    std::int64_t Slept() const { return m_nowMillis - m_startMillis; }

private:
    std::atomic<std::int64_t> m_unixMillis;
    std::atomic<std::int64_t> m_nowMillis;
    const std::int64_t m_startMillis;
};

// Runs twenty times fast: a sleep of ms lasts ms / 20 real milliseconds, and both readings
// advance twenty milliseconds for each real one. For waits that another thread must end, where
// a fake clock that never moves by itself would spin through its limit at once; a limit of ten
// minutes still gives that thread thirty real seconds on a loaded machine.
class FastClock : public platform::Clock {
public:
    static constexpr std::int64_t kFactor = 20;
    explicit FastClock(std::int64_t unixMillis = 0) : m_unixMillis(unixMillis) {}
    std::int64_t NowMillis() override { return Elapsed() * kFactor; }
    std::int64_t UnixMillis() override { return m_unixMillis + Elapsed() * kFactor; }
    void SleepMillis(std::int64_t ms) override {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::microseconds(ms * 1000 / kFactor));
    }

private:
    std::int64_t Elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start)
            .count();
    }
    const std::int64_t m_unixMillis;
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// Puts clock in force for the scope (it must outlive the scope), then the system clock again.
class ScopedClock {
public:
    explicit ScopedClock(platform::Clock& clock) { platform::SetClockForTesting(&clock); }
    ~ScopedClock() { platform::SetClockForTesting(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

// Milliseconds since 1970 of a local date and time, in the zone TZ names (month and day from 1).
inline std::int64_t LocalUnixMillis(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                                    int millis = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm)) * 1000 + millis;
}

// Sets one environment variable (nullptr clears it) for the scope; the old value comes back after.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const char* value) : m_name(std::move(name)) {
        if (const char* old = std::getenv(m_name.c_str())) m_old = old;
        Set(value);
    }
    ~ScopedEnv() { Set(m_old ? m_old->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // Changes the value within the scope (nullptr clears it); the end of the scope still restores.
    void Set(const char* value) {
        if (value) {
            setenv(m_name.c_str(), value, 1);
        } else {
            unsetenv(m_name.c_str());
        }
    }

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// Sets or clears NORVABANK_ACP, the ANSI code page the platform layer reads, for the scope.
class ScopedAnsiCodePage : public ScopedEnv {
public:
    explicit ScopedAnsiCodePage(const char* codePage) : ScopedEnv("NORVABANK_ACP", codePage) {}
};

// Sets the process time zone for the scope, and the old one again after it.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        m_zone.emplace("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone() {
        m_zone.reset();
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<ScopedEnv> m_zone;
};

// The whole file as bytes; empty when it cannot be read.
// The body of a raw HTTP request or answer: what follows its blank line, empty without one.
inline std::string BodyOf(const std::string& message) {
    const std::size_t end = message.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : message.substr(end + 4);
}

// The first line of a raw HTTP request or answer, without its CR LF.
inline std::string FirstLine(const std::string& message) { return message.substr(0, message.find("\r\n")); }

inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces what path holds with bytes, creating the file; a failure fails the test.
inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

// Writes a one-byte file last modified hoursAgo hours before the clock in force.
inline void WriteFileHoursOld(const std::string& path, int hoursAgo) {
    WriteFileBytes(path, "x");
    utimbuf times;
    times.actime = times.modtime = platform::Clock::Default().UnixMillis() / 1000 - hoursAgo * 3600;
    if (utime(path.c_str(), &times) != 0) ADD_FAILURE() << "cannot date " << path;
}

// Where the sample host library name (sc.so, QVCrypt.so, QVCom.so, ...) was built.
inline std::string HostLibraryPath(const std::string& name) {
    return std::string(NORVABANK_HOST_LIB_DIR) + "/" + name;
}

// Loads a sample host library; nullptr, with the test failed, when it does not load.
inline std::unique_ptr<platform::DynamicLibrary> OpenHostLibrary(const std::string& name) {
    std::string error;
    std::unique_ptr<platform::DynamicLibrary> library = platform::DynamicLibrary::Open(HostLibraryPath(name), &error);
    if (!library) ADD_FAILURE() << error;
    return library;
}

// Binds fn to a test hook the library exports; a missing hook is a fatal failure.
template <class Fn>
void BindHook(const platform::DynamicLibrary& library, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(library.Symbol(name));
    ASSERT_NE(nullptr, fn) << name;
}

// The Big5 bytes of GBK text (the sources' quoted Chinese), made by iconv and so independent of
// any Big5 table under test.
inline std::string GbkToBig5(const std::string& gbk) {
    return platform::ConvertCodePage(gbk.data(), gbk.size(), platform::kCodePageGbk, platform::kCodePageBig5);
}

// size bytes from a xorshift generator: a seed always gives the same bytes, and they do not compress.
inline std::string PseudoRandomBytes(std::size_t size, std::uint32_t seed) {
    std::string out(size, '\0');
    for (char& c : out) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        c = static_cast<char>(seed);
    }
    return out;
}

}  // namespace testsupport
