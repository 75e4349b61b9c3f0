#pragma once
// What the request-core tests share: a host set-up with the sample service and enciphering
// libraries, a configuration file, a log folder on a fixed date, and the scripted connector
// standing in for every adapter's channel.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/CBaseConnect.h"
#include "core/LibraryLifecycle.h"
#include "foundation/FileUtils.h"
#include "peers/ScriptedConnector.h"
#include "platform/Clock.h"
#include "platform/DynamicLibrary.h"
#include "tools/LogReader.h"

namespace coretest {

inline const char* const kLogKey = "20261221";

inline std::string HostLib(const char* name) { return std::string(NORVABANK_HOST_LIB_DIR) + "/" + name; }

// 2026-12-21 10:00:00.000 local time; sleeps return at once and are added up.
class FixedClock : public platform::Clock {
public:
    FixedClock() {
        std::tm tm{};
        tm.tm_year = 126;
        tm.tm_mon = 11;
        tm.tm_mday = 21;
        tm.tm_hour = 10;
        tm.tm_isdst = -1;
        m_unixMillis = static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
    }
    std::int64_t NowMillis() override { return m_slept; }
    std::int64_t UnixMillis() override { return m_unixMillis; }
    void SleepMillis(std::int64_t ms) override {
        if (ms > 0) m_slept += ms;
    }
    std::int64_t Slept() const { return m_slept; }

private:
    std::int64_t m_unixMillis;
    std::atomic<std::int64_t> m_slept{0};
};

inline CBaseConnect* MakeScriptedConnector(int connectType) { return new testpeer::ScriptedConnector(connectType); }

// The sample service library's counters of texts it handed out and got back.
struct ScCounters {
    int allocated = 0;
    int freed = 0;
    int starts = 0;
};

class CoreHostTest : public ::testing::Test {
protected:
    // Configuration lines beyond the common ones, for a fixture to add.
    virtual std::string ExtraConfig() const { return std::string(); }

    void SetUp() override {
        char pattern[] = "/tmp/coretest-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_dir = pattern;
        m_config = m_dir + "/sc.conf";
        std::ofstream(m_config, std::ios::binary)
            << "BaseInfo.AppName=CoreTest\n"
            << "ExtInfo.logPath=" << m_dir << "/logs/\n"
            << "Module.Application.QVCrypt=" << HostLib("QVCrypt.so") << "\n"
            << "Module.Application.QVCom=" << HostLib("QVCom.so") << "\n"
            << ExtraConfig();
        setenv("NORVABANK_SAMPLE_SC_CONFIG", m_config.c_str(), 1);
        setenv("NORVABANK_LOG_KEY", kLogKey, 1);
        std::string error;
        if (!Sc()) Sc() = platform::DynamicLibrary::Open(HostLib("sc.so"), &error);
        ASSERT_TRUE(Sc()) << error;
        reinterpret_cast<void (*)()>(Sc()->Symbol("sample_sc_reset"))();
        testpeer::ConnectorScript::Instance().Reset();
        SetConnectorFactoryForTesting(&MakeScriptedConnector);
        platform::SetClockForTesting(&m_clock);
        LibraryStart();
    }

    void TearDown() override {
        LibraryTeardown();
        SetConnectorFactoryForTesting(nullptr);
        platform::SetClockForTesting(nullptr);
        unsetenv("NORVABANK_LOG_KEY");
        DeleteDirectory(m_dir, true);
    }

    void* ScHandle() { return Sc()->Handle(); }

    ScCounters Counters() {
        ScCounters c;
        using Fn = void (*)(int*, int*, int*, int*, int*);
        reinterpret_cast<Fn>(Sc()->Symbol("sample_sc_counters"))(&c.allocated, &c.freed, &c.starts, nullptr,
                                                                 nullptr);
        return c;
    }

    // Every entry of the fixed day, file by file; only while the enciphering binding is bound.
    std::vector<LogEntry> Logs() {
        std::vector<LogEntry> entries;
        std::string error;
        EXPECT_TRUE(ReadLogFolder(m_dir + "/logs/2026/20261221/", kLogKey, entries, &error)) << error;
        return entries;
    }
    // The texts of the entries that contain part.
    std::vector<std::string> LogsWith(const std::string& part) {
        std::vector<std::string> found;
        for (const LogEntry& entry : Logs()) {
            if (entry.text.find(part) != std::string::npos) found.push_back(entry.text);
        }
        return found;
    }

    static std::unique_ptr<platform::DynamicLibrary>& Sc() {
        static std::unique_ptr<platform::DynamicLibrary> sc;
        return sc;
    }

    FixedClock m_clock;
    std::string m_dir;
    std::string m_config;
};

}  // namespace coretest
