#pragma once
// The socket adapters through the exported functions against the loopback bank simulator,
// with scratch folders for FLPATH, DLPATH, UPPATH and LocalFile.RootDir.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "channels/CBaseConnect.h"
#include "norvabank.h"
#include "peers/TcpBankSimulator.h"
#include "support/CoreHost.h"
#include "support/TestSupport.h"

namespace sockettest {

class SocketBanksTest : public coretest::CoreHostTest {
protected:
    std::string ExtraConfig() const override { return "LocalFile.RootDir=" + m_dir + "/root/\n"; }
    void SetUp() override {
        CoreHostTest::SetUp();
        SetConnectorFactoryForTesting(nullptr);  // the adapters get their real socket connectors
        for (const char* sub : {"/fl", "/dl", "/up"}) ::mkdir((m_dir + sub).c_str(), 0700);
    }
    void TearDown() override {
        ::Release();
        CoreHostTest::TearDown();
    }
    // Init for bank type/version against port; extra is appended to the init text.
    int Start(const std::string& bank, const std::string& version, unsigned short port,
              const std::string& extra = std::string()) {
        m_err[0] = '\0';
        const std::string text = "BNKTYP=" + bank + " ;BNKVER=" + version + " ;SERVIP=127.0.0.1 ;SENDPT=" +
                                 std::to_string(port) + " ;TIMOUT=5000 ;WAITIM=20 ;FLPATH=" + Fl() + " ;DLPATH=" + Dl() +
                                 " ;TRSTYP=3" + (extra.empty() ? "" : " ;" + extra);
        return ::Init(text.c_str(), ScHandle(), 0, 0, m_err, sizeof m_err);
    }
    // A request through the exports; the answer, or "(null)" when none was handed out.
    int Ask(const std::string& message, std::string* answer, const std::string& header = "TRSCOD=Q01") {
        char* out = nullptr;
        m_err[0] = '\0';
        const int rc = ::Request(header.c_str(), message.c_str(), &out, m_err, sizeof m_err);
        *answer = out ? out : "(null)";
        ::FreeBuffer(out);
        return rc;
    }
    std::string Fl() const { return m_dir + "/fl"; }
    std::string Dl() const { return m_dir + "/dl"; }
    std::string Up() const { return m_dir + "/up"; }
    std::string Err() const { return m_err; }

    testsupport::ScopedEnv m_httpProxy{"http_proxy", nullptr};
    char m_err[1024] = {0};
};

}  // namespace sockettest
