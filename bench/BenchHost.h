#pragma once
// What the benchmarks that run the library as a host would share: a temporary install folder with
// the sample service library's configuration, the service library loaded, the library started,
// and (for those that go through the exported functions) one Init done on the calling thread.
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "channels/CBaseConnect.h"
#include "foundation/FileUtils.h"
#include "library/LibraryLifecycle.h"
#include "norvabank.h"
#include "platform/DynamicLibrary.h"

namespace benchhost {

inline std::string HostLib(const char* name) { return std::string(NORVABANK_HOST_LIB_DIR) + "/" + name; }

// The log key opens the log; without it nothing is written. It is read at Init.
inline void UseLogKey(bool on) {
    if (on) {
        setenv("NORVABANK_LOG_KEY", "20261221", 1);
    } else {
        unsetenv("NORVABANK_LOG_KEY");
    }
}

// The environment's proxies would put another hop in the measurement.
inline void NoProxies() {
    for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) unsetenv(name);
}

// A host request of size bytes in all.
inline std::string Message(std::size_t size) {
    const std::string head = "<REQ><KPXDATA><ACCNBR>6222020200112233</ACCNBR><MEMO>";
    const std::string tail = "</MEMO></KPXDATA></REQ>";
    return head + std::string(size > head.size() + tail.size() ? size - head.size() - tail.size() : 0, 'x') + tail;
}

// Answers with what it was given, at once.
class EchoConnector : public CBaseConnect {
public:
    void SetSendData(const std::string& request) override { m_sent = request; }
    int Send(std::string& reply, char*, int) override {
        reply = m_sent;
        return 0;
    }

private:
    std::string m_sent;
};

inline CBaseConnect* MakeEcho(int) { return new EchoConnector; }

// Every adapter's channel is an echo while this lives.
struct EchoChannel {
    EchoChannel() { SetConnectorFactoryForTesting(&MakeEcho); }
    ~EchoChannel() { SetConnectorFactoryForTesting(nullptr); }
    EchoChannel(const EchoChannel&) = delete;
    EchoChannel& operator=(const EchoChannel&) = delete;
};

// A configuration line naming a folder below the install folder: key and the path below it.
using FolderSetting = std::pair<std::string, std::string>;
inline const FolderSetting kLogFolder{"ExtInfo.logPath", "/logs/"};

// The host process: its install folder and configuration, the service library, the library started.
class HostProcess {
public:
    HostProcess(const std::string& name, const std::vector<FolderSetting>& folders) {
        std::string pattern = "/tmp/" + name + "-XXXXXX";
        m_dir = mkdtemp(&pattern[0]);
        const std::string config = m_dir + "/sc.conf";
        std::ofstream out(config);
        out << "BaseInfo.AppName=Bench\n";
        for (const FolderSetting& folder : folders) out << folder.first << "=" << m_dir << folder.second << "\n";
        out << "Module.Application.QVCrypt=" << HostLib("QVCrypt.so") << "\n"
            << "Module.Application.QVCom=" << HostLib("QVCom.so") << "\n";
        out.close();
        setenv("NORVABANK_SAMPLE_SC_CONFIG", config.c_str(), 1);
        m_sc = platform::DynamicLibrary::Open(HostLib("sc.so"), &m_error);
        if (!m_sc) std::fprintf(stderr, "%s\n", m_error.c_str());
        LibraryStart();
    }
    ~HostProcess() {
        LibraryTeardown();
        DeleteDirectory(m_dir, true);
    }
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    const std::string& Dir() const { return m_dir; }
    // The service library, or null (Error says why).
    platform::DynamicLibrary* Sc() const { return m_sc.get(); }
    const std::string& Error() const { return m_error; }

private:
    std::string m_dir;
    std::string m_error;
    std::unique_ptr<platform::DynamicLibrary> m_sc;
};

// A host thread with its Init of one bank done; Release on the way out.
class Host : public HostProcess {
public:
    Host(const std::string& name, const std::string& init, const std::vector<FolderSetting>& folders = {kLogFolder})
        : HostProcess(name, folders) {
        if (!Sc()) return;
        char err[256] = {0};
        m_ready = ::Init(init.c_str(), Sc()->Handle(), 0, 0, err, sizeof err) == 0;
        if (!m_ready) std::fprintf(stderr, "Init: %s\n", err);
    }
    ~Host() { ::Release(); }
    bool Ready() const { return m_ready; }

private:
    bool m_ready = false;
};

}  // namespace benchhost
