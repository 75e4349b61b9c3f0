// The draft adapter's two host threads through the exported functions: one listens in
// GetNewNotice, where the fake MQCom.so (listening mode) delivers notices on that thread; the
// other logs the access point in, and the verdict of the notice the fake sends back reaches
// it through the handler. The loopback HTTP server is the signing service, the sample back
// end answers per code and records what it got. Waits run on a clock a thousand times fast.
#include <dirent.h>
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "banks/files/ecd/CEcdBank.h"
#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "peers/LoopbackHttpServer.h"
#include "support/BankDriver.h"
#include "support/TestSupport.h"

namespace {

using ::testing::HasSubstr;
using testsupport::BankDriver;
using testsupport::BankRun;
using testsupport::ReadFileBytes;
using testsupport::ScopedEnv;

const std::string kInstallDir = NORVABANK_TEST_INSTALL_DIR;
const std::string kMqPath = kInstallDir + "/plugin/MQCom.so";

int ThreadCount() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.' ? 1 : 0;
        closedir(dir);
    }
    return count;
}

// The fake queue plug-in in listening mode, reached through the file the library loads.
class FakeQueue {
public:
    FakeQueue() : m_handle(dlopen(kMqPath.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (!m_handle) return;
        Fn<void (*)()>("FakeMqReset")();
        Fn<void (*)(int)>("FakeMqListen")(1);
    }
    ~FakeQueue() { Close(); }
    void Close() {
        if (m_handle) dlclose(m_handle);
        m_handle = nullptr;
    }
    bool Loaded() const { return m_handle != nullptr; }
    template <class F>
    F Fn(const char* name) const {
        return reinterpret_cast<F>(dlsym(m_handle, name));
    }
    std::string Text(const char* name) const {
        std::string out(65536, '\0');
        Fn<void (*)(char*, int)>(name)(&out[0], static_cast<int>(out.size()));
        return out.c_str();
    }

private:
    void* m_handle;
};

const char kBackEnd[] =
    "[DCECDBRD]\nSYCOMRETZ.ERRCOD=0000000\nDCECDBRDZ.ACPTCD=AP01\n"
    "[DCECDEAP]\nSYCOMRETZ.ERRCOD=0000000\nDCECDEAPZ.LGNSTS=F\n"
    "[DCBNKMSG]\nSYCOMRETZ.ERRCOD=0000000\nDCRTNINSZ.RETCOD=0\nDCRTNINSZ.ERRMSG=收到\n"
    "[DCECDCRT]\nSYCOMRETZ.ERRCOD=0000000\nDCECDCRTZ.RESCOD=S\n";
const std::string kLoginMessage = "1" + std::string(200, 'L') + "<LoginMsg>LOGINMSG</LoginMsg>";
const std::string kNotice052 = "<Root><MsgId><Id>A052</Id></MsgId><Body>接入点登录成功</Body></Root>";
const std::string kBadNotice =
    "<Root><MsgId><Id>N005</Id></MsgId><CommercialDraftRegisterConfirmation>x</CommercialDraftRegisterConfirmation>"
    "<CntrlBkSgntr>BADSIG</CntrlBkSgntr></Root>";
// UTF-8, as the service answers: "张三".
const char kCert[] = "1111SUBJCT=CN=\xe5\xbc\xa0\xe4\xb8\x89,O=Bank ;ISSUER=CA1 ;SERNUM=0A1B ;DATBGN=20260101 ;DATEND=20271231";

class EcdListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_signService.Started()) << m_signService.StartError();
        m_signService.SetResponder([](const std::string& request) {
            const std::string body = request.substr(request.find("\r\n\r\n") + 4);
            if (body == "type=ECDNCert") return LoopbackHttpServer::Reply(200, kCert);
            if (body.find("BADSIG") != std::string::npos) return LoopbackHttpServer::Reply(200, "0000signature bad");
            if (body.rfind("type=Sign&", 0) == 0) return LoopbackHttpServer::Reply(200, "1111SIGNED");
            return LoopbackHttpServer::Reply(200, "1111");
        });
        m_driver.SetConfig("BaseInfo.MainThread", "77");
        m_driver.SetConfig("StopServiceFlag", "N");
    }
    std::string InitText(const std::string& more = "") const {
        std::string text = "BNKTYP=ECD ;BNKVER=N ;SERVIP=10.1.2.3 ;SENDPT=1414 ;QUEMGR=QM1 ;CHLNAM=CH1 ;SIGSVR=127.0.0.1 "
                           ";SIGNPT=" +
                           std::to_string(m_signService.Port()) + " ;SENDRQ=RQ.OUT ;SENDNQ=NQ.OUT ;FLPATH=" + m_journal;
        if (!more.empty()) text += " ;" + more;
        return text;
    }
    std::string ListenText() const { return "FLPATH=" + m_journal + " ;SERVIP=10.1.2.3 ;SENDPT=1414 ;CHLNAM=CH1"; }

    // Starts the listening host thread and waits until the plug-in blocks in it.
    void Listen() {
        m_listener = std::thread([this] {
            const BankRun init = m_driver.InitThread(InitText());
            m_listenInit = init.result;
            if (init.result == 0) {
                char err[256] = {0};
                char* out = reinterpret_cast<char*>(&m_listenResult);  // must come back null
                m_listenResult = ::GetNewNotice(ListenText().c_str(), &out, err, sizeof err);
                m_outNull = out == nullptr;
            }
            ::Release();
        });
        ASSERT_EQ(1, m_queue.Fn<int (*)()>("FakeMqWaitListening")());
    }
    void StopListening() {
        m_queue.Fn<void (*)()>("FakeMqStop")();
        if (m_listener.joinable()) m_listener.join();
    }
    std::vector<testsupport::BackEndExchange> Exchanges(const std::string& code) const {
        std::vector<testsupport::BackEndExchange> found;
        for (const auto& e : m_driver.BackEndExchanges()) {
            if (e.code == code) found.push_back(e);
        }
        return found;
    }

    const int m_threadsBefore = ThreadCount();
    ScopedEnv m_install{"NORVABANK_INSTALL_PATH", kInstallDir.c_str()};
    LoopbackHttpServer m_signService;
    FakeQueue m_queue;
    BankDriver m_driver;
    const std::string m_journal = m_driver.Dir() + "/journal";
    testsupport::FastClock m_fast{testsupport::LocalUnixMillis(2026, 12, 21, 10)};
    std::thread m_listener;
    std::atomic<int> m_listenInit{-1};
    std::atomic<int> m_listenResult{-1};
    std::atomic<bool> m_outNull{false};
};

TEST_F(EcdListenerTest, LoginRequestAndNoticesAcrossTwoHostThreads) {
    ASSERT_TRUE(m_queue.Loaded()) << dlerror();
    const int threadsBefore = ThreadCount();
    m_driver.ScriptBackEnd(std::string(kBackEnd) + "[DCLGNPCK]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPCKZ.MSGDAT=" +
                           Base64Encode(kLoginMessage) + "\n");
    ASSERT_EQ(0, m_driver.Init(InitText()).result);
    {
        testsupport::ScopedClock fast(m_fast);
        Listen();
        ASSERT_EQ(0, m_listenInit.load());
        m_queue.Fn<void (*)(const char*, const char*, const char*)>("FakeMqOnSend")("LOGINMSG", "ECDSMSG052",
                                                                                     kNotice052.c_str());
        const BankRun login = m_driver.Login(
            "CROPID=P0001 ;BRDNBR=;;P1;P2 ;BNKTYP=ECD ;BNKVER=N ;LGNNAM=u1 ;LGNPWD=Secret1 ;ICCPWD=Card2");
        EXPECT_EQ(0, login.result) << login.error;
        EXPECT_EQ("", login.error);

        // A signed request while the listener runs.
        const BankRun request = m_driver.Request(
            "TRSCOD=ECDS001", "1" + std::string(200, 'H') + "<PtcptSgntr>B</PtcptSgntr><B>draft</B>");
        EXPECT_EQ(0, request.result) << request.error;

        // A notice whose signature the service refuses: delivered until its third attempt.
        m_queue.Fn<void (*)(const char*, const char*)>("FakeMqQueue")("ECDSMSG005", kBadNotice.c_str());
        EXPECT_EQ(1, m_queue.Fn<int (*)(int)>("FakeMqWaitDeliveries")(4));
        StopListening();
    }
    EXPECT_EQ(0, m_listenResult.load());
    EXPECT_TRUE(m_outNull.load());
    EXPECT_EQ(
        "ECDSMSG052\t1\t1\t0\n"
        "ECDSMSG005\t1\t2\t1\nECDSMSG005\t2\t2\t1\nECDSMSG005\t3\t1\t1\n",
        m_queue.Text("FakeMqDeliveries"));
    EXPECT_EQ("CHLNAM=CH1 ;CONNAM=10.1.2.3(1414) ;FLPATH=" + m_journal + " ;SENDPT=1414 ;SERVIP=10.1.2.3",
              m_queue.Text("FakeMqLastParams"));

    // The access point's exchanges, the forwarded notice and the certificate.
    const auto point = Exchanges("DCECDBRD");
    ASSERT_EQ(1u, point.size());
    EXPECT_THAT(point[0].document, HasSubstr("key=\"PTCPCD\" value=\"P1\""));
    const auto pack = Exchanges("DCLGNPCK");
    ASSERT_EQ(1u, pack.size());
    EXPECT_THAT(pack[0].document, HasSubstr("key=\"USRPWD\" value=\"" + Base64Encode("Secret1") + "\""));
    const auto forwarded = Exchanges("DCBNKMSG");
    ASSERT_EQ(1u, forwarded.size()) << "the refused notice never reaches the back end";
    EXPECT_THAT(forwarded[0].document, HasSubstr("key=\"MSGDAT\" value=\"" + Base64Encode(kNotice052) + "\""));
    EXPECT_THAT(forwarded[0].document, HasSubstr("key=\"MSGTYP\" value=\"ECDSMSG052\""));
    EXPECT_THAT(forwarded[0].document, HasSubstr("key=\"BANKID\" value=\"ECD\""));
    const auto cert = Exchanges("DCECDCRT");
    ASSERT_EQ(1u, cert.size());
    EXPECT_THAT(cert[0].document, HasSubstr("key=\"SUBJCT\" value=\"CN=张三,O=Bank\""));
    EXPECT_THAT(cert[0].document, HasSubstr("key=\"DATEND\" value=\"20271231\""));

    // The journal holds the refused notice whole, under the 20 characters at 87 and its Id.
    const std::string file = m_journal + "/2026/20261221/ftRegisterConfirmati_N005";
    EXPECT_EQ(kBadNotice, ReadFileBytes(file));
    EXPECT_THAT(m_driver.LogsWith("[验签 ECDSMSG005 - CntrlBkSgntr 失败]: 验签失败，signature bad"),
                ::testing::Not(::testing::IsEmpty()));
    // No password in any log line.
    EXPECT_TRUE(m_driver.LogsWith("Secret1").empty());
    EXPECT_TRUE(m_driver.LogsWith("Card2").empty());

    // Nothing of the library runs after Release, and the plug-in is gone.
    m_driver.Release();
    m_queue.Close();
    EXPECT_EQ(threadsBefore, ThreadCount());
    EXPECT_EQ(nullptr, dlopen(kMqPath.c_str(), RTLD_NOW | RTLD_NOLOAD));
}

}  // namespace
