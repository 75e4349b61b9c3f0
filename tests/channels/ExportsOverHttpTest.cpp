// A bank code without an adapter of its own, served through the exported functions by the base
// adapter over HTTP against a loopback bank: over the library's own HTTP client (connector type
// 4) and through the host back-end library's HTTP entry point (type 1).
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "norvabank.h"
#include "peers/LoopbackHttpServer.h"
#include "platform/DynamicLibrary.h"
#include "support/TestSupport.h"

namespace {

using testsupport::HostLibraryPath;

const std::string kMessage = "<SDKDATA><KPXDATA><ACCNBR>6222020200112233</ACCNBR></KPXDATA></SDKDATA>";
const std::string kAnswer = "<KPXDATA><RETCOD>0</RETCOD><ERRMSG>交易成功</ERRMSG><BALANCE>1024.00</BALANCE></KPXDATA>";

struct HttpCase {
    const char* name;
    const char* newcom;        // "" picks type 4, "false" type 1
    const char* dropText;      // how the connector reports a bank that hangs up unanswered
};

void PrintTo(const HttpCase& c, std::ostream* os) { *os << c.name; }

class ExportsOverHttpTest : public ::testing::TestWithParam<HttpCase> {
protected:
    // The library binds the service library once per process, so it stays loaded to the end.
    static platform::DynamicLibrary* ServiceLibrary() {
        static std::unique_ptr<platform::DynamicLibrary>* library =
            new std::unique_ptr<platform::DynamicLibrary>(testsupport::OpenHostLibrary("sc.so"));
        return library->get();
    }

    void SetUp() override {
        const std::string config = m_dir.PathOf("sc.conf");
        testsupport::WriteFileBytes(config, "BaseInfo.AppName=ExportsOverHttp\n"
                                            "ExtInfo.logPath=" + m_dir.PathOf("logs/") + "\n"
                                            "Module.Application.QVCrypt=" + HostLibraryPath("QVCrypt.so") + "\n"
                                            "Module.Application.QVCom=" + HostLibraryPath("QVCom.so") + "\n");
        m_config.Set(config.c_str());
        ASSERT_TRUE(ServiceLibrary());
        // The library binds the service library once per process; make it read this configuration.
        if (auto reload = reinterpret_cast<int (*)()>(ServiceLibrary()->Symbol("sample_sc_reload"))) reload();
        ASSERT_TRUE(m_bank.Started()) << m_bank.StartError();
    }
    void TearDown() override { Release(); }
    std::string InitText(const char* newcom) const {
        return std::string("BNKTYP=SMP ;BNKVER=N ;SERVIP=127.0.0.1 ;SENDPT=") + std::to_string(m_bank.Port()) +
               " ;CMDSTR=/bank/query ;CTNTYP=text/xml ;HTTPOT=10 ;NEWCOM=" + newcom;
    }

    testsupport::ScopedTempDir m_dir{"exports-http"};
    testsupport::ScopedEnv m_config{"NORVABANK_SAMPLE_SC_CONFIG", nullptr};
    LoopbackHttpServer m_bank;
};

TEST_P(ExportsOverHttpTest, BaseAdapterCarriesTheRequestAndHandsBackTheAnswer) {
    m_bank.Script({LoopbackHttpServer::Reply(200, kAnswer, "text/xml")});
    char err[512] = {};
    ASSERT_EQ(0, Init(InitText(GetParam().newcom).c_str(), ServiceLibrary()->Handle(), 0, 0, err, sizeof err)) << err;
    char* out = nullptr;
    ASSERT_EQ(0, Request("TRSCOD=QRYBAL", kMessage.c_str(), &out, err, sizeof err)) << err;
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(kAnswer, std::string(out));  // the base adapter hands the answer on unchanged
    FreeBuffer(out);
    const std::string request = m_bank.LastRequest();
    EXPECT_EQ(0u, request.find("POST /bank/query HTTP/1.1\r\n")) << request;
    EXPECT_NE(std::string::npos, request.find("Content-Type: text/xml\r\n")) << request;
    EXPECT_EQ(kMessage, request.substr(request.find("\r\n\r\n") + 4));
}

TEST_P(ExportsOverHttpTest, BankThatHangsUpIsAFailureWithTheConnectorsText) {
    m_bank.Script({{"", 0, true}});  // the bank drops the connection without answering
    char err[512] = {};
    ASSERT_EQ(0, Init(InitText(GetParam().newcom).c_str(), ServiceLibrary()->Handle(), 0, 0, err, sizeof err)) << err;
    char* out = nullptr;
    EXPECT_NE(0, Request("TRSCOD=QRYBAL", kMessage.c_str(), &out, err, sizeof err));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0u, std::string(err).find(GetParam().dropText)) << err;
}

const HttpCase kCases[] = {
    {"OwnHttpClient", "", "接收HTTP响应失败"},
    {"HostBackEndLibrary", "false", "发送业务到对方银行失败："},
};

INSTANTIATE_TEST_SUITE_P(, ExportsOverHttpTest, ::testing::ValuesIn(kCases),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
