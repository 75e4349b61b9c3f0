// The adapters of the plug-in, router and library-file channels through the exported
// functions, with their real connectors and the fake plug-ins and router: while the adapters
// are shells, no request may come back as a success.
#include <gtest/gtest.h>

#include <string>

#include "norvabank.h"
#include "support/CoreHost.h"
#include "support/TestSupport.h"

namespace {

const std::string kInstallDir = NORVABANK_TEST_INSTALL_DIR;

class ChannelAdaptersTest : public coretest::CoreHostTest {
protected:
    std::string ExtraConfig() const override {
        return "LocalFile.RootDir=" + kInstallDir + "\nLocalFile.PropDir=" + m_dir + "/\n";
    }
    void SetUp() override {
        CoreHostTest::SetUp();
        SetConnectorFactoryForTesting(nullptr);  // the adapters get their real connectors
    }
    void TearDown() override {
        ::Release();
        CoreHostTest::TearDown();
    }
    testsupport::ScopedEnv m_install{"NORVABANK_INSTALL_PATH", kInstallDir.c_str()};
    char m_err[1024] = {0};
};

TEST_F(ChannelAdaptersTest, ShellAdaptersNeverAnswerSuccess) {
    const struct {
        const char* bank;
        const char* version;
        const char* text;  // what the failure says
        bool inAnswer;     // the adapter answers 0 and puts the failure into its answer
    } kRows[] = {
        {"ECD", "N", "银行接口参数QUEMGR为空,请到交换中心增加!", false},  // MQ: queue settings missing
        {"CCB", "U", "参数TXCODE为空,请检查通讯参数预处理", false},       // NVCP
        {"CCB", "C", "参数DUSRID为空,请先配置参数", false},                // FDEP: router ids missing
        {"ZCB", "N", "<RETCOD>1</RETCOD>\r\n<ERRMSG>InitHeadInfo fail！", true},  // CSDC: no tables named
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(std::string(row.bank) + " " + row.version);
        const std::string init = std::string("BNKTYP=") + row.bank + " ;BNKVER=" + row.version +
                                 " ;SERVIP=127.0.0.1 ;SENDPT=9100 ;SAPPID=APP1";
        m_err[0] = '\0';
        const int initRc = ::Init(init.c_str(), ScHandle(), 0, 0, m_err, sizeof m_err);
        char* out = nullptr;
        std::string failure = m_err;
        if (initRc == 0) {
            m_err[0] = '\0';
            const int rc = ::Request("TRSCOD=Q01", "1<TX/>", &out, m_err, sizeof m_err);
            EXPECT_EQ(row.inAnswer, rc == 0);
            failure = row.inAnswer && out ? std::string(out) : std::string(m_err);
            ::FreeBuffer(out);
        }
        EXPECT_NE(std::string::npos, failure.find(row.text)) << failure;
        EXPECT_EQ(std::string::npos, std::string(m_err).find("尚未提供")) << m_err;
        ::Release();
    }
}

}  // namespace
