// No secret reaches a log line or a printed line: distinctive secrets in every place
// a host puts one, a whole conversation through the exported functions of the dlopened library
// against a loopback HTTP bank (reached through a proxy with credentials) and a TCP bank, then
// every log file of the run deciphered and searched, with what the process printed, for each
// secret in clear and in Base64. The banks must still get every secret as the host gave it.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Base64.h"
#include "foundation/QVCrypt.h"
#include "norvabank.h"
#include "peers/HttpBankPeer.h"
#include "peers/HttpsTestPeers.h"
#include "peers/LoopbackHttpServer.h"
#include "peers/SignServerPeer.h"
#include "peers/TcpBankSimulator.h"
#include "support/RsaKeys.h"
#include "support/TestSupport.h"
#include "tools/LogReader.h"

namespace {

using testsupport::HostLibraryPath;
using testsupport::ScopedEnv;

const char* const kLogKey = "20261227";

// Where the host hands the library a secret.
enum class Place {
    kInit,        // an item of every init text
    kLogin,       // an item of the login texts
    kHeader,      // an item of the request headers
    kMessage,     // an element inside the request's KPXDATA
    kHttpProxy,   // the user information of http_proxy
    kBankAnswer,  // an element of the banks' answers
    kOwnBank,     // a credential of one bank of kCredentialBanks: the password its URL carries,
                  // the session id or token it hands out at login
};

// One secret of the run: where it goes, and the text that carries it there with "{}" standing
// for the secret. Channels and adapters that take further secrets add their rows here.
struct Canary {
    const char* name;
    Place place;
    const char* carrier;
};

const Canary kCanaries[] = {
    {"init LGNPWD", Place::kInit, "LGNPWD={}"},
    {"init SFTPPW", Place::kInit, "SFTPPW={}"},
    {"init ICCPWD", Place::kInit, "ICCPWD={}"},
    {"init key ending in PWD", Place::kInit, "KEYPWD={}"},
    {"init DWNURL credentials", Place::kInit, "DWNURL=http://dl:{}@127.0.0.1:9/files/"},
    {"init PROXIP credentials", Place::kInit, "PROXIP=http://px:{}@127.0.0.1:9"},
    {"login text", Place::kLogin, "LGNPWD={}"},
    {"header LGNPWD", Place::kHeader, "LGNPWD={}"},
    {"URLPARAM query", Place::kMessage, "<URLPARAM>?user=u&amp;pwd={}</URLPARAM>"},
    {"<PASSWD>", Place::kMessage, "<PASSWD>{}</PASSWD>"},
    {"<PASSWD type=\"1\">", Place::kMessage, "<PASSWD type=\"1\">{}</PASSWD>"},
    {"<passwd>", Place::kMessage, "<passwd>{}</passwd>"},
    {"http_proxy credentials", Place::kHttpProxy, "pxuser:{}"},
    {"bank answer <PASSWD>", Place::kBankAnswer, "<PASSWD>{}</PASSWD>"},
    {"FJN URL password", Place::kOwnBank, "{}"},
    {"HFB session id", Place::kOwnBank, "{}"},
    {"BBJ session id", Place::kOwnBank, "{}"},
    {"BSH session id", Place::kOwnBank, "{}"},
    {"GZB session id", Place::kOwnBank, "{}"},
    {"NBB session id", Place::kOwnBank, "{}"},
    {"CZB/U token", Place::kOwnBank, "{}"},
    {"SZR token", Place::kOwnBank, "{}"},
};
constexpr std::size_t kCanaryCount = sizeof kCanaries / sizeof kCanaries[0];

// A secret no other text of the run holds.
std::string Secret(std::size_t row) {
    char text[32];
    std::snprintf(text, sizeof text, "Kx7q%02zuCnryZw", row);
    return text;
}

std::string SecretOf(const std::string& name) {
    for (std::size_t row = 0; row < kCanaryCount; ++row) {
        if (name == kCanaries[row].name) return Secret(row);
    }
    ADD_FAILURE() << "no canary " << name;
    return "";
}

std::string Carried(std::size_t row) {
    std::string text = kCanaries[row].carrier;
    return text.replace(text.find("{}"), 2, Secret(row));
}

// The carriers of one place, each after separator.
std::string Items(Place place, const std::string& separator) {
    std::string text;
    for (std::size_t row = 0; row < kCanaryCount; ++row) {
        if (kCanaries[row].place == place) text += separator + Carried(row);
    }
    return text;
}

// The Base64 texts that stand for secret wherever it sits in an encoded text: one for each of
// the three byte offsets, cut to the characters that depend on the secret alone.
std::vector<std::string> Base64Forms(const std::string& secret) {
    std::vector<std::string> forms;
    for (std::size_t offset = 0; offset < 3; ++offset) {
        std::string encoded = Base64Encode(std::string(offset, 'x') + secret);
        encoded.erase(encoded.find_last_not_of('=') + 1);
        const std::size_t skip = offset == 0 ? 0 : offset + 1;
        const std::size_t tail = (offset + secret.size()) % 3 == 0 ? 0 : 1;
        forms.push_back(encoded.substr(skip, encoded.size() - skip - tail));
    }
    return forms;
}

// Where a secret shows in text, in clear or in Base64; empty when it does not.
std::string Shown(const std::string& text, const std::string& secret) {
    if (text.find(secret) != std::string::npos) return "in clear";
    for (const std::string& form : Base64Forms(secret)) {
        if (text.find(form) != std::string::npos) return "in Base64 (" + form + ")";
    }
    return "";
}

// What the process writes to one of its standard streams goes to a file until Stop, which hands
// it back and shows it on the stream after all.
class StreamCapture {
public:
    StreamCapture(FILE* stream, const std::string& path) : m_stream(stream), m_path(path) {
        std::fflush(m_stream);
        m_saved = dup(fileno(m_stream));
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (m_saved >= 0 && fd >= 0) dup2(fd, fileno(m_stream));
        if (fd >= 0) close(fd);
    }
    ~StreamCapture() { Stop(); }
    std::string Stop() {
        if (m_saved >= 0) {
            std::fflush(m_stream);
            dup2(m_saved, fileno(m_stream));
            close(m_saved);
            m_saved = -1;
            m_text = testsupport::ReadFileBytes(m_path);
            std::fwrite(m_text.data(), 1, m_text.size(), m_stream);
        }
        return m_text;
    }

private:
    FILE* m_stream;
    std::string m_path;
    int m_saved = -1;
    std::string m_text;
};

class LogCanaryTest : public ::testing::Test {
protected:
    // The library binds the service library once per process: it stays loaded to the end.
    static void* Module(const std::string& name) {
        void* module = dlopen(HostLibraryPath(name).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) ADD_FAILURE() << dlerror();
        return module;
    }

    void SetUp() override {
        m_sc = Module("sc.so");
        void* crypt = Module("QVCrypt.so");
        m_library = dlopen(NORVABANK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_TRUE(m_sc && crypt && m_library) << dlerror();
        // The host's own binding, for reading the log files back.
        QVCrypt::CreateInstance(crypt, "E2E");
        Bind("Init", m_init);
        Bind("Login", m_login);
        Bind("Logout", m_logout);
        Bind("Request", m_request);
        Bind("FreeBuffer", m_freeBuffer);
        Bind("Release", m_release);
        testsupport::WriteFileBytes(m_config, "BaseInfo.AppName=E2E\n"
                                              "ExtInfo.logPath=" + m_logRoot + "\n"
                                              "LocalFile.RootDir=" + m_dir.PathOf("root/") + "\n"
                                              "Module.Application.QVCrypt=" + HostLibraryPath("QVCrypt.so") + "\n"
                                              "Module.Application.QVCom=" + HostLibraryPath("QVCom.so") + "\n" +
                                              testsupport::ReadFileBytes(NORVABANK_SAMPLE_SC_SETTINGS));
        reinterpret_cast<int (*)()>(dlsym(m_sc, "sample_sc_reload"))();
        ASSERT_TRUE(m_http.Started()) << m_http.StartError();
        // Plain HTTP through a proxy with credentials: the loopback bank plays the proxy too.
        const std::string proxy =
            "http://" + Items(Place::kHttpProxy, "") + "@127.0.0.1:" + std::to_string(m_http.Port());
        m_httpProxy.Set(proxy.c_str());
    }

    template <class Fn>
    void Bind(const char* name, Fn& fn) {
        fn = reinterpret_cast<Fn>(dlsym(m_library, name));
        ASSERT_NE(nullptr, fn) << name;
    }

    std::string InitText(const std::string& bank, int port) const {
        return bank + " ;SERVIP=127.0.0.1 ;SENDPT=" + std::to_string(port) +
               " ;CMDSTR=/bank/query ;CTNTYP=text/xml ;HTTPOT=10 ;TIMOUT=10000" + Items(Place::kInit, " ;");
    }
    std::string LoginText(const std::string& bank, int port) const {
        return bank + " ;SERVIP=127.0.0.1 ;SENDPT=" + std::to_string(port) + Items(Place::kLogin, " ;");
    }
    std::string Header() const { return "TRSCOD=QRYBAL" + Items(Place::kHeader, " ;"); }
    std::string Message() const {
        return "<SDKDATA><KPXDATA><ACCNBR>6222020200112233</ACCNBR>" + Items(Place::kMessage, "") +
               "</KPXDATA></SDKDATA>";
    }
    std::string BankAnswer() const {
        return "<KPXDATA><RETCOD>0</RETCOD><ERRMSG>交易成功</ERRMSG>" + Items(Place::kBankAnswer, "") +
               "</KPXDATA>";
    }

    // One request; the answer handed out goes back at once. "(null)" when there is none.
    int Ask(std::string& answer, std::string& error) {
        char* out = nullptr;
        char err[1024] = {0};
        const int rc = m_request(Header().c_str(), Message().c_str(), &out, err, sizeof err);
        answer = out ? out : "(null)";
        error = err;
        m_freeBuffer(out);
        return rc;
    }

    // Every log file of the run: the deciphered entries and the stored bytes.
    std::string AllLogs() {
        std::string all;
        namespace fs = std::filesystem;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(m_logRoot, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->is_directory()) {
                std::vector<LogEntry> entries;
                std::string error;
                EXPECT_TRUE(ReadLogFolder(it->path().string() + "/", kLogKey, entries, &error)) << error;
                for (const LogEntry& entry : entries) all += entry.file + ":" + entry.text;
            } else {
                all += testsupport::ReadFileBytes(it->path().string());
            }
        }
        return all;
    }

    testsupport::ScopedTempDir m_dir{"log-canary"};
    const std::string m_logRoot = m_dir.PathOf("logs/");
    const std::string m_config = m_dir.PathOf("sc.conf");
    ScopedEnv m_configSetting{"NORVABANK_SAMPLE_SC_CONFIG", m_config.c_str()};
    ScopedEnv m_logKey{"NORVABANK_LOG_KEY", kLogKey};
    ScopedEnv m_httpProxy{"http_proxy", nullptr};
    ScopedEnv m_noProxy{"no_proxy", nullptr};
    ScopedEnv m_noProxyUpper{"NO_PROXY", nullptr};
    ScopedEnv m_allProxy{"all_proxy", nullptr};
    ScopedEnv m_allProxyUpper{"ALL_PROXY", nullptr};
    LoopbackHttpServer m_http;
    peers::TcpBankSimulator m_tcp{peers::Framing::LengthHead(8, 0, 8)};

    void* m_sc = nullptr;
    void* m_library = nullptr;
    decltype(&::Init) m_init = nullptr;
    decltype(&::Login) m_login = nullptr;
    decltype(&::Logout) m_logout = nullptr;
    decltype(&::Request) m_request = nullptr;
    decltype(&::FreeBuffer) m_freeBuffer = nullptr;
    decltype(&::Release) m_release = nullptr;
};

TEST_F(LogCanaryTest, NoSecretInAnyLogLineOrPrintedLine) {
    // Each bank answers the first request and fails the second: the HTTP bank hangs up, the
    // TCP bank sends a head that is no length. The TCP bank is first asked for a connection test.
    m_http.Script({LoopbackHttpServer::Reply(200, BankAnswer(), "text/xml"), {"", 0, true}});
    m_tcp.Script({peers::ExpectClose()});
    m_tcp.Script({peers::Expect(Message()), m_tcp.Reply(BankAnswer())});
    m_tcp.Script({peers::Expect(Message()), peers::Send("0000004X<R/>"), peers::Close()});
    const struct {
        const char* name;
        std::string bank;  // the init text's own items
        int port;
        std::string answer;
    } banks[] = {
        // A bank code without an adapter of its own: the base pipeline over HTTP.
        {"HTTP", "BNKTYP=SMP ;BNKVER=N", m_http.Port(), BankAnswer()},
        // The configurable adapter over a socket, answers behind an eight-digit length head.
        {"TCP", "BNKTYP=QQZ ;BNKVER=A ;CFGBNK=true ;SOKREV=HEADLENGTH ;REVPAM=TIMOUT; 8; 0; 8; 5; false",
         m_tcp.Port(), BankAnswer()},
    };

    StreamCapture standardError(stderr, m_dir.PathOf("stderr.txt"));
    StreamCapture standardOutput(stdout, m_dir.PathOf("stdout.txt"));
    char err[1024] = {0};
    std::string failures;  // what the host was handed when a bank failed
    for (const auto& bank : banks) {
        SCOPED_TRACE(bank.name);
        EXPECT_EQ(0, m_init(InitText(bank.bank, bank.port).c_str(), m_sc, 0, 0, err, sizeof err)) << err;
        EXPECT_EQ(0, m_login(LoginText(bank.bank, bank.port).c_str(), err, sizeof err)) << err;
        std::string answer, error;
        EXPECT_EQ(0, Ask(answer, error)) << error;
        EXPECT_EQ(bank.answer, answer);
        EXPECT_NE(0, Ask(answer, error));
        EXPECT_NE("", error);
        failures += error + "\n";
        EXPECT_EQ(0, m_logout(err, sizeof err)) << err;
        m_release();
    }
    // The init line is written also when Init fails.
    EXPECT_EQ(1, m_init(("BNKTYP=SMP ;BNKVER=N" + Items(Place::kInit, " ;")).c_str(), m_sc, 0, 0, err, sizeof err));
    failures += err;
    m_release();
    const std::string printed = standardOutput.Stop() + standardError.Stop();

    // The banks got every secret as the host gave it.
    const std::vector<std::string> requests = m_http.Requests();
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(Message(), requests[0].substr(requests[0].find("\r\n\r\n") + 4));
    const std::string query = "/bank/query?user=u&pwd=" + SecretOf("URLPARAM query") + " HTTP/1.1\r\n";
    EXPECT_NE(std::string::npos, requests[0].find(query)) << requests[0];
    EXPECT_NE(std::string::npos,
              requests[0].find("Proxy-Authorization: Basic " + Base64Encode(Items(Place::kHttpProxy, "")) + "\r\n"))
        << requests[0];
    EXPECT_EQ("", m_tcp.Mismatch());

    const std::string logs = AllLogs();
    // The run was logged, with the secrets' places masked.
    for (const char* part : {"[SMP][Init]: ", "[SMP][Request]: TRSCOD=QRYBAL ;LGNPWD=******\r\n", "[SMP]请求URL:",
                             "[SMP][Response]: ", "[QQZ][Request]: ", "[QQZ][Response]: ",
                             "DWNURL=http://***@127.0.0.1:9/files/", "<PASSWD type=\"1\">******</PASSWD>",
                             "<passwd>******</passwd>", "pwd=******"}) {
        EXPECT_NE(std::string::npos, logs.find(part)) << part;
    }
    for (std::size_t row = 0; row < kCanaryCount; ++row) {
        const std::string secret = Secret(row);
        EXPECT_EQ("", Shown(logs, secret)) << kCanaries[row].name << " in the log";
        EXPECT_EQ("", Shown(printed, secret)) << kCanaries[row].name << " on standard output or error";
        EXPECT_EQ("", Shown(failures, secret)) << kCanaries[row].name << " in a failure text";
    }
}

// Back-end answers of one session login: the bank's login message, then the verdict.
std::string LoginScript(const std::string& message) {
    return "[DCLGNPCK]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPCKZ.MSGDAT=" + Base64Encode(message) +
           "\nDCLGNPCKZ.INSSEQ=7\n[DCLGNPAR]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPARZ.RETCOD=0\n";
}

// SZR's login: the back end checks it, hands out the key pair and the login message, then
// judges the bank's answer.
std::string SzrLoginScript() {
    static const testsupport::RsaKeyPair keys = testsupport::MakeRsaKeyPair();
    return "[LGNCHECK]\nSYCOMRETZ.ERRCOD=0000000\nLGNCHECKZ.RETCOD=0\n[DCQYCSUM]\nSYCOMRETZ.ERRCOD=0000000\n"
           "DCQYCSUMZ.PRJPUB=" + Base64Encode(keys.publicPem) + "\nDCQYCSUMZ.PRJPRI=" + keys.privateBody + "\n" +
           LoginScript("<BHpay><Envelope id=\"Envelope\"><Login><User>u</User></Login></Envelope></BHpay>");
}

// One route of a bank of kCredentialBanks: its first answer, then the connection cut.
struct BankRoute {
    const char* method;
    const char* path;
    const char* bodyHas;  // not null: taken by the requests whose body holds it, whatever the path
    std::string answer;
};

// A bank with a credential of its own, through its login and two requests, the second one
// failing. "{}" in its texts stands for the secret of
// its row, "{signer}" for the port of its signing server or front.
struct CredentialBank {
    const char* canary;  // its row of kCanaries
    std::string bank;    // the init text's own items
    bool https;
    const char* signAnswer;  // the signing server's whole answer; null: none
    bool signOverHttp;       // the signer reads an HTTP request
    std::vector<BankRoute> routes;
    std::string (*backEnd)();  // the back end's script
    bool login;                // the host logs in first; else the first request does
    std::string header;
    std::string message;
};

const CredentialBank kCredentialBanks[] = {
    {"FJN URL password", "BNKTYP=FJN ;BNKVER=N ;CMDSTR=/corp/ ;LGNPWD={}", false, nullptr, false,
     {{"POST", "/corp/balQry.do", nullptr, "<A>ok</A>"}}, [] { return std::string(); }, false, "TRSCOD=Q01",
     "<R><KPXDATA><BUSETYPE>balQry</BUSETYPE><SIGNFLAG>1</SIGNFLAG></KPXDATA><body/></R>"},
    {"HFB session id", "BNKTYP=HFB ;BNKVER=A", false, nullptr, false,
     {{"POST", "login", nullptr, "<r><sessionID>{}</sessionID></r>"}, {"POST", "api", nullptr, "<r>ok</r>"}},
     [] { return LoginScript("<HFBankData><KPXDATA><URLPARAM>login</URLPARAM></KPXDATA></HFBankData>"); }, true,
     "TRSCOD=QRY",
     "<HFBankData><KPXDATA><URLPARAM>api?dse_sessionId=&amp;op=q</URLPARAM></KPXDATA><q>1</q></HFBankData>"},
    {"BBJ session id", "BNKTYP=BBJ ;BNKVER=N ;APIHST=api.bank.test ;SIGNPT={signer}", false,
     "<result>0</result><sign>a+b /c=d</sign>", true,
     {{"POST", "servlet/com.bccb.inbs.api.servlet.APISessionReqServlet", nullptr, "{}|<r><x/></r>"},
      {"POST", "servlet/com.bccb.inbs.api.servlet.APIReqServlet", nullptr, "<r>ok</r>"}},
     [] { return LoginScript("<BCCBEBankData><opReq><opName>login</opName></opReq></BCCBEBankData>"); }, true,
     "TRSCOD=PAY",
     "<BCCBEBankData><KPXDATA></KPXDATA><opReq><opName>op</opName></opReq></BCCBEBankData>"},
    {"BSH session id", "BNKTYP=BSH ;BNKVER=N ;SIGNPT={signer}", false, "<msg><signed_data>ab+/=</signed_data></msg>",
     false,
     {{"POST", "CM/APISessionReqServlet", nullptr, "{}|<r/>"}, {"POST", "CM/APIReqServlet", nullptr, "<r>ok</r>"}},
     [] { return LoginScript("<BOSEBankData><KPXDATA><opName>login</opName></KPXDATA></BOSEBankData>"); }, true, "",
     "<BOSEBankData><KPXDATA><opName>op</opName><signFlag>1</signFlag></KPXDATA><q/></BOSEBankData>"},
    {"GZB session id", "BNKTYP=GZB ;BNKVER=A ;SIGNPT={signer}", false, "<msg><signed_data>S</signed_data></msg>",
     false, {{"POST", "", "-1|H|#", "{}|<r>ok</r>"}, {"POST", "/", nullptr, "{}|<r>ok</r>"}},
     [] { return LoginScript("H|#<GZCBEBankData><KPXDATA><PLAINDAT>p</PLAINDAT></KPXDATA></GZCBEBankData>"); },
     true, "TRSCOD=QRY",
     "H|#<GZCBEBankData><KPXDATA><PLAINDAT>p</PLAINDAT></KPXDATA><q/></GZCBEBankData>"},
    {"NBB session id", "BNKTYP=NBB ;BNKVER=A ;CMDSTR=/nbb ;SIGNPT={signer}", false,
     "<msg><signed_data>SIG==</signed_data></msg>", false,
     {{"POST", "", "<op>login</op>", "<r><sessionId>{}</sessionId></r>"}, {"POST", "/nbb", nullptr, "<r>ok</r>"}},
     [] { return LoginScript("<NBCBEBankData><KPXDATA/><op>login</op></NBCBEBankData>"); }, true, "TRSCOD=QRY",
     "<NBCBEBankData><q/></NBCBEBankData>"},
    {"CZB/U token", "BNKTYP=CZB ;BNKVER=U ;CMDSTR=/gw ;FILSTR=/file", true, nullptr, false,
     {{"POST", "/api/openapiv2/token", nullptr, "{\"access_token\":\"{}\",\"expires_in\":7200}"},
      {"POST", "/gw/acct/query", nullptr, "{\"rsp\":\"ok\",\"access_token\":\"{}\"}"}},
     [] { return LoginScript("{\"appid\":\"A1\"}"); }, true, "TRSCOD=Q01",
     "<R><REQENCRYPT>{\"orgtracetype\":\"acct/query\",\"body\":{\"access_token\":\"{}\"}}</REQENCRYPT></R>"},
    {"SZR token", "BNKTYP=SZR ;BNKVER=N ;CMDSTR=/szr ;LGNPWD=p", false, nullptr, false,
     {{"POST", "", "<Login>",
       "<BHpay><ResultStatus>S</ResultStatus><Token>{}</Token><ExpiredIn>1000</ExpiredIn></BHpay>"},
      {"POST", "/szr", nullptr, "<BHpay><ok/></BHpay>"}},
     &SzrLoginScript, false, "TRSCOD=PAY",
     "<BHpay><Envelope id=\"Envelope\"><Date>x</Date><Token></Token><Pay>p</Pay></Envelope></BHpay>"},
};

std::string Filled(std::string text, const std::string& secret, unsigned short signer) {
    for (std::size_t at = text.find("{}"); at != std::string::npos; at = text.find("{}", at + secret.size())) {
        text.replace(at, 2, secret);
    }
    const std::string port = "{signer}";
    const std::size_t at = text.find(port);
    if (at != std::string::npos) text.replace(at, port.size(), std::to_string(signer));
    return text;
}

TEST_F(LogCanaryTest, NoUrlPasswordSessionIdOrTokenInAnyLogLine) {
    // These banks are reached directly.
    m_httpProxy.Set(nullptr);
    HttpsTestPeers https;
    ASSERT_EQ("", https.Error());
    ScopedEnv caFile("NORVABANK_CA_FILE", https.CaFile().c_str());
    ScopedEnv backEndScript("NORVABANK_SAMPLE_QVCOM_SCRIPT", nullptr);
    StreamCapture standardError(stderr, m_dir.PathOf("stderr.txt"));
    StreamCapture standardOutput(stdout, m_dir.PathOf("stdout.txt"));
    std::string failures;
    int scripts = 0;
    for (const CredentialBank& c : kCredentialBanks) {
        SCOPED_TRACE(c.canary);
        const std::string secret = SecretOf(c.canary);
        std::unique_ptr<peers::HttpBankPeer> bank =
            c.https ? std::make_unique<peers::HttpBankPeer>(https) : std::make_unique<peers::HttpBankPeer>();
        ASSERT_TRUE(bank->Started()) << bank->Error();
        SignServerPeer signer;
        if (c.signAnswer) {
            ASSERT_NE(0, signer.Port()) << signer.Error();
            if (c.signOverHttp) signer.SetRequestEnd(SignServerPeer::HttpRequestEnd());
            signer.Answer(SignServerPeer::Mode::kWhole, c.signAnswer);
        }
        for (const BankRoute& route : c.routes) {
            std::vector<peers::HttpBankPeer::Answer> answers = {
                peers::HttpBankPeer::Ok(Filled(route.answer, secret, 0)), peers::HttpBankPeer::HangUp()};
            if (route.bodyHas) {
                const std::string has = route.bodyHas;
                bank->RouteWhen([has](const peers::HttpRequest& r) { return r.body.find(has) != std::string::npos; },
                                answers);
            } else {
                bank->Route(route.method, route.path, answers);
            }
        }
        // A new file is read afresh.
        const std::string script = m_dir.PathOf("qvcom-" + std::to_string(++scripts) + ".script");
        testsupport::WriteFileBytes(script, c.backEnd() + c.backEnd());
        backEndScript.Set(script.c_str());

        char err[1024] = {0};
        const std::string init = Filled(c.bank, secret, signer.Port()) + " ;SERVIP=127.0.0.1 ;SENDPT=" +
                                 std::to_string(bank->Port()) + " ;TIMOUT=10000";
        ASSERT_EQ(0, m_init(init.c_str(), m_sc, 0, 0, err, sizeof err)) << err;
        if (c.login) {
            EXPECT_EQ(0, m_login("LGNNAM=u", err, sizeof err)) << err;
            failures += std::string(err) + "\n";
        }
        for (int round = 0; round < 2; ++round) {
            char* out = nullptr;
            err[0] = '\0';
            const int rc = m_request(c.header.c_str(), Filled(c.message, secret, 0).c_str(), &out, err, sizeof err);
            EXPECT_EQ(round == 0, rc == 0) << err;
            failures += std::string(err) + "\n";
            m_freeBuffer(out);
        }
        // The bank got the secret where it belongs.
        bool carried = false;
        for (const peers::HttpRequest& request : bank->Requests()) {
            carried = carried || request.raw.find(secret) != std::string::npos;
        }
        EXPECT_TRUE(carried) << "the bank never saw the secret";
        m_logout(err, sizeof err);
        m_release();
    }
    const std::string printed = standardOutput.Stop() + standardError.Stop();
    const std::string logs = AllLogs();
    for (const CredentialBank& c : kCredentialBanks) {
        const std::string secret = SecretOf(c.canary);
        const std::size_t at = logs.find(secret);
        EXPECT_EQ("", Shown(logs, secret))
            << c.canary << " in the log: " << (at == std::string::npos ? "" : logs.substr(at < 300 ? 0 : at - 300, 400));
        EXPECT_EQ("", Shown(printed, secret)) << c.canary << " on standard output or error";
        EXPECT_EQ("", Shown(failures, secret)) << c.canary << " in a failure text";
    }
    // The lines that carry a credential's place were written.
    EXPECT_NE(std::string::npos, logs.find("URL：api?dse_sessionId=******&op=q")) << logs;
}

// The search itself finds a secret at every offset of an encoded text.
TEST(LogCanarySearchTest, FindsSecretsInClearAndInBase64) {
    const std::string secret = Secret(0);
    for (const std::string& before : {std::string(), std::string("a"), std::string("ab"), std::string("abc")}) {
        for (const std::string& after : {std::string(), std::string("z"), std::string("yz")}) {
            EXPECT_NE("", Shown(Base64Encode(before + secret + after), secret)) << before << "|" << after;
        }
    }
    EXPECT_EQ("in clear", Shown("x" + secret, secret));
    EXPECT_EQ("", Shown(Base64Encode(secret.substr(1)), secret));
}

}  // namespace
