#pragma once
// Shared pieces of the HTTP channel tests: a host set-up with the sample service, enciphering
// and back-end libraries in which the adapters get the real connectors, proxies of the
// machine kept away from the loopback peers, and the sample back-end library's test hooks.
#include <memory>
#include <string>

#include "core/CBaseBank.h"
#include "peers/HttpsTestPeers.h"
#include "peers/LoopbackHttpServer.h"
#include "support/CoreHost.h"

namespace httptest {

class HttpChannelTest : public coretest::CoreHostTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Init of bank on this thread with the sample service library; 0 on success.
    int InitBank(CBaseBank& bank, const std::string& initText);
    // One request through the bank's pipeline; the answer (freed through the bank) or "(null)".
    int Ask(CBaseBank& bank, const std::string& message, std::string* answer);

    // Test hooks of the sample back-end library.
    void ResetBackEnd();
    int BackEndCalls(int entry);
    std::string BackEndLastArgs(int entry);
    std::string BackEndLastDocument(int entry);
    // Writes the sample back-end library's answer script and points it there.
    void ScriptBackEnd(const std::string& script);

    static std::string HostPort(const LoopbackHttpServer& server) {
        return "127.0.0.1:" + std::to_string(server.Port());
    }

    char m_err[1024] = {0};

private:
    ScopedEnvironment m_httpProxy{"http_proxy", nullptr};
    ScopedEnvironment m_httpsProxy{"https_proxy", nullptr};
    ScopedEnvironment m_httpsProxyUpper{"HTTPS_PROXY", nullptr};
    ScopedEnvironment m_allProxy{"all_proxy", nullptr};
    ScopedEnvironment m_allProxyUpper{"ALL_PROXY", nullptr};
    ScopedEnvironment m_caFile{"NORVABANK_CA_FILE", nullptr};
    ScopedEnvironment m_backEndScript{"NORVABANK_SAMPLE_QVCOM_SCRIPT", nullptr};
};

LoopbackHttpServer::Answer RawAnswer(const std::string& raw);
LoopbackHttpServer::Answer HangUp();
LoopbackHttpServer::Answer DelayedAnswer(int delayMs);
// Head and the first bytes of a 10-byte body, then a pause of pauseMs before the rest.
LoopbackHttpServer::Answer BodyPausing(int pauseMs);

}  // namespace httptest
