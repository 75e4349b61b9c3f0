#pragma once
// What the request-core tests share: a host set-up with the sample service and enciphering
// libraries, a configuration file, a log folder on a fixed date, and the scripted connector
// standing in for every adapter's channel.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "channels/CBaseConnect.h"
#include "foundation/LogWriter.h"
#include "foundation/QVCrypt.h"
#include "foundation/QVProperty.h"
#include "foundation/QVScClient.h"
#include "foundation/ThreadContext.h"
#include "library/LibraryLifecycle.h"
#include "peers/ScriptedConnector.h"
#include "platform/DynamicLibrary.h"
#include "support/TestSupport.h"
#include "tools/LogReader.h"

namespace coretest {

inline const char* const kLogKey = "20261221";

// 2026-12-21 10:00:00.000 local time, the day kLogKey names; sleeps return at once and are added up.
class FixedClock : public testsupport::FakeClock {
public:
    FixedClock() : FakeClock(testsupport::LocalUnixMillis(2026, 12, 21, 10)) {}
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
        std::string config = "BaseInfo.AppName=CoreTest\nExtInfo.logPath=" + m_dir + "/logs/\n";
        config += "Module.Application.QVCrypt=" + testsupport::HostLibraryPath("QVCrypt.so") + "\n";
        config += "Module.Application.QVCom=" + testsupport::HostLibraryPath("QVCom.so") + "\n";
        testsupport::WriteFileBytes(m_config, config + ExtraConfig());
        if (!Sc()) Sc() = testsupport::OpenHostLibrary("sc.so");
        ASSERT_TRUE(Sc());
        reinterpret_cast<void (*)()>(Sc()->Symbol("sample_sc_reset"))();
        testpeer::ConnectorScript::Instance().Reset();
        SetConnectorFactoryForTesting(&MakeScriptedConnector);
        LibraryStart();
    }

    void TearDown() override {
        LibraryTeardown();
        SetConnectorFactoryForTesting(nullptr);
    }

    void* ScHandle() { return Sc()->Handle(); }

    ScCounters Counters() {
        ScCounters c;
        using Fn = void (*)(int*, int*, int*, int*, int*);
        reinterpret_cast<Fn>(Sc()->Symbol("sample_sc_counters"))(&c.allocated, &c.freed, &c.starts, nullptr,
                                                                 nullptr);
        return c;
    }

    // What an adapter's Init leaves for the log: the service and enciphering libraries bound,
    // the log root set and bankType as the thread's BNKTYP, so that code below the adapters
    // logs into Logs().
    void LogAs(const std::string& bankType) {
        ASSERT_TRUE(QVScClient::CreateInstance(ScHandle()));
        QVCrypt::CreateInstance(QVScClient::GetModule("Application.QVCrypt"), "CoreTest");
        SetLogRootFolder(m_dir + "/logs/");
        ThreadContextMap::FindOrCreate(CurrentThreadKey())->parameters = QVProperty("BNKTYP=" + bankType, ";");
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

    testsupport::ScopedTempDir m_tmp{"coretest"};
    const std::string m_dir = m_tmp.Path();
    const std::string m_config = m_dir + "/sc.conf";
    testsupport::ScopedEnv m_configSetting{"NORVABANK_SAMPLE_SC_CONFIG", m_config.c_str()};
    testsupport::ScopedEnv m_logKey{"NORVABANK_LOG_KEY", kLogKey};
    FixedClock m_clock;
    testsupport::ScopedClock m_useClock{m_clock};
};

}  // namespace coretest
