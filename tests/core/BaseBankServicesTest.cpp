// The services the base adapter offers its adapters: downloads against loopback HTTP(S)
// servers, signing a message part through the socket signing server, filing receipts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/CBaseBank.h"
#include "foundation/FileUtils.h"
#include "foundation/ThreadContext.h"
#include "peers/HttpsTestPeers.h"
#include "peers/LoopbackHttpServer.h"
#include "peers/SignServerPeer.h"
#include "security/Compression.h"
#include "security/RsaSha.h"
#include "security/SignServerClient.h"
#include "support/CoreHost.h"
#include "support/TestSupport.h"

namespace {

using coretest::CoreHostTest;
using testsupport::ReadFileBytes;
using testsupport::ScopedEnv;
using testsupport::WriteFileBytes;

// An adapter whose bank wants signed messages: the socket signing server signs.
class SigningBank : public CBaseBank {
public:
    SigningBank() : CBaseBank(4) {}

protected:
    bool Sign(const std::string& data, std::string& signature, char* errBuf, int errLen) override {
        QVProperty params = ThreadContextMap::ParametersOrEmpty();
        return CallSignServer(1, data, signature, params, errBuf, errLen);
    }
};

class BaseBankServicesTest : public CoreHostTest {
protected:
    void SetUp() override {
        CoreHostTest::SetUp();
        SetConnectorFactoryForTesting(nullptr);
        m_bank = std::make_unique<CBaseBank>(4);
        ASSERT_EQ(0, Init(*m_bank, "BNKTYP=RCB ;BNKVER=A ;SERVIP=127.0.0.1")) << m_err;
    }
    int Init(CBaseBank& bank, const std::string& text) {
        m_err[0] = '\0';
        return bank.Init(text.c_str(), ScHandle(), 0, 0, m_err, sizeof m_err);
    }
    void SetConfig(const char* key, const std::string& value) {
        using Fn = void (*)(const char*, const char*, int);
        reinterpret_cast<Fn>(Sc()->Symbol("sample_sc_set_config"))(key, value.c_str(),
                                                                   static_cast<int>(value.size()));
    }
    static std::string Url(const LoopbackHttpServer& server, const std::string& path, const char* scheme = "http") {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(server.Port()) + path;
    }
    // HttpDownload; the body or "(failed)".
    std::string Download(const std::string& url, const std::string& savePath = "") {
        char* data = nullptr;
        int length = -1;
        m_err[0] = '\0';
        if (!m_bank->HttpDownload(url, savePath, &data, &length, m_err, sizeof m_err)) {
            EXPECT_EQ(nullptr, data);
            return "(failed)";
        }
        std::string body(data, static_cast<std::size_t>(length));
        delete[] data;
        return body;
    }

    // Proxies of the machine stay away from the loopback peers.
    ScopedEnv m_httpProxy{"http_proxy", nullptr};
    ScopedEnv m_httpsProxy{"https_proxy", nullptr};
    ScopedEnv m_httpsProxyUpper{"HTTPS_PROXY", nullptr};
    ScopedEnv m_allProxy{"all_proxy", nullptr};
    ScopedEnv m_allProxyUpper{"ALL_PROXY", nullptr};
    ScopedEnv m_noProxy{"no_proxy", nullptr};
    ScopedEnv m_noProxyUpper{"NO_PROXY", nullptr};
    ScopedEnv m_caFile{"NORVABANK_CA_FILE", nullptr};
    std::unique_ptr<CBaseBank> m_bank;
    char m_err[1024] = {0};
};

// ---- downloads ----

TEST_F(BaseBankServicesTest, DownloadAsksForCompressionAndKeepsTheBodyInMemoryAndFile) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started()) << server.StartError();
    const std::string bytes("PDF\0\xff\r\nend", 10);
    server.Script({LoopbackHttpServer::Reply(200, bytes, "application/pdf")});
    const std::string file = m_dir + "/receipt.pdf";
    EXPECT_EQ(bytes, Download(Url(server, "/files/r 1.pdf?day=1#top"), file)) << m_err;
    EXPECT_EQ(bytes, ReadFileBytes(file));
    EXPECT_EQ("GET /files/r%201.pdf?day=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                  "\r\nUser-Agent: download\r\nAccept: */*\r\nAccept-Encoding: gzip, deflate\r\n\r\n",
              server.LastRequest());
    EXPECT_FALSE(LogsWith("HTTP下载文件成功").empty());
}

std::string Gzip(const std::string& text) {
    std::string out;
    EXPECT_EQ(0, GzipCompress(text, out));
    return out;
}
std::string Zlib(const std::string& text) {
    std::string out;
    EXPECT_TRUE(ZlibCompress(text, out));
    return out;
}
// Deflate data without the zlib wrapper, as some servers send "deflate".
std::string RawDeflate(const std::string& text) {
    const std::string wrapped = Zlib(text);
    return wrapped.substr(2, wrapped.size() - 6);
}

struct EncodedCase {
    const char* name;
    const char* encoding;
    std::string (*encode)(const std::string&);
};

const EncodedCase kEncodings[] = {
    {"Gzip", "gzip", &Gzip},
    {"GzipUpperCase", "GZIP", &Gzip},
    {"Deflate", "deflate", &Zlib},
    {"RawDeflate", "deflate", &RawDeflate},
};

void PrintTo(const EncodedCase& c, std::ostream* os) { *os << c.name; }

class DownloadEncodingTest : public BaseBankServicesTest, public ::testing::WithParamInterface<EncodedCase> {};

TEST_P(DownloadEncodingTest, CompressedBodiesArriveDecoded) {
    const std::string text = testsupport::PseudoRandomBytes(5000, 7) + std::string(20000, 'a');
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started()) << server.StartError();
    server.Script({LoopbackHttpServer::Reply(200, GetParam().encode(text), "application/octet-stream",
                                             std::string("Content-Encoding: ") + GetParam().encoding + "\r\n")});
    EXPECT_EQ(text, Download(Url(server, "/z"))) << m_err;
}

INSTANTIATE_TEST_SUITE_P(, DownloadEncodingTest, ::testing::ValuesIn(kEncodings),
                         [](const auto& info) { return std::string(info.param.name); });

LoopbackHttpServer::Answer Redirect(const std::string& status, const std::string& location) {
    return LoopbackHttpServer::Reply(std::stoi(status), "", "text/plain", "Location: " + location + "\r\n");
}

TEST_F(BaseBankServicesTest, DownloadFollowsRedirectsWithinHttp) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started()) << server.StartError();
    server.Script({Redirect("301", Url(server, "/b")), Redirect("302", "/c/d"), Redirect("303", "e?x=1"),
                   Redirect("307", "//127.0.0.1:" + std::to_string(server.Port()) + "/f"),
                   Redirect("308", "/g"), LoopbackHttpServer::Reply(200, "final")});
    EXPECT_EQ("final", Download(Url(server, "/a"))) << m_err;
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(6u, requests.size());
    const char* const paths[] = {"/a", "/b", "/c/d", "/c/e?x=1", "/f", "/g"};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(0u, requests[i].find(std::string("GET ") + paths[i] + " HTTP/1.1\r\n")) << requests[i];
    }
}

struct BadDownload {
    const char* name;
    std::vector<LoopbackHttpServer::Answer> answers;
    std::string urlPath;  // appended to the server's URL; a leading "!" gives the URL as it is
    std::string expectedText;  // "%U" stands for the URL of the server with urlPath
    int requests;
};

std::string Filled(std::string text, const std::string& url) {
    for (std::size_t pos = text.find("%U"); pos != std::string::npos; pos = text.find("%U")) text.replace(pos, 2, url);
    return text;
}

const BadDownload kBadDownloads[] = {
    {"NotFound", {LoopbackHttpServer::Reply(404, "gone")}, "/x", "HTTP下载文件失败：访问%U出错，状态码404", 1},
    {"ServerError", {LoopbackHttpServer::Reply(500, "oops")}, "/x", "HTTP下载文件失败：访问%U出错，状态码500", 1},
    {"RedirectToFile", {Redirect("302", "file:///etc/passwd")}, "/x",
     "HTTP下载文件失败：访问%U出错，重定向地址file:///etc/passwd不是http或https地址", 1},
    {"RedirectToFtp", {Redirect("301", "ftp://127.0.0.1/x")}, "/x",
     "HTTP下载文件失败：访问%U出错，重定向地址ftp://127.0.0.1/x不是http或https地址", 1},
    {"RedirectLoop", {Redirect("302", "/x")}, "/x", "HTTP下载文件失败：访问%U出错，重定向超过5次", 6},
    {"RedirectWithoutTarget", {LoopbackHttpServer::Reply(302, "")}, "/x",
     "HTTP下载文件失败：访问%U出错，状态码302无重定向地址", 1},
    {"BrokenGzip", {LoopbackHttpServer::Reply(200, "not gzip", "text/plain", "Content-Encoding: gzip\r\n")}, "/x",
     "HTTP下载文件失败：接收%U的数据失败，原因：压缩数据损坏或不完整", 1},
    {"UnknownEncoding", {LoopbackHttpServer::Reply(200, "zz", "text/plain", "Content-Encoding: br\r\n")}, "/x",
     "HTTP下载文件失败：接收%U的数据失败，原因：不支持的内容编码br", 1},
};

void PrintTo(const BadDownload& c, std::ostream* os) { *os << c.name; }

class BadDownloadTest : public BaseBankServicesTest, public ::testing::WithParamInterface<BadDownload> {};

TEST_P(BadDownloadTest, FailsWithTheReasonAndHandsOutNothing) {
    const BadDownload& c = GetParam();
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started()) << server.StartError();
    server.Script(c.answers);
    const std::string file = m_dir + "/never";
    const std::string url = Url(server, c.urlPath);
    EXPECT_EQ("(failed)", Download(url, file));
    EXPECT_EQ(Filled(c.expectedText, url), m_err);
    EXPECT_EQ(c.requests, static_cast<int>(server.Requests().size()));
    EXPECT_FALSE(testsupport::ReadFileBytes(file).size());
    EXPECT_FALSE(LogsWith(Filled(c.expectedText, url)).empty());
}

INSTANTIATE_TEST_SUITE_P(, BadDownloadTest, ::testing::ValuesIn(kBadDownloads),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BaseBankServicesTest, DownloadRefusesOtherSchemesAndHidesUrlCredentials) {
    EXPECT_EQ("(failed)", Download("file:///etc/passwd"));
    EXPECT_EQ(0u, std::string(m_err).find("HTTP下载文件失败：链接file:///etc/passwd无法访问")) << m_err;
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started()) << server.StartError();
    server.Script({LoopbackHttpServer::Reply(404, "")});
    const std::string port = std::to_string(server.Port());
    EXPECT_EQ("(failed)", Download("http://user:topsecret@127.0.0.1:" + port + "/x"));
    EXPECT_EQ("HTTP下载文件失败：访问http://***@127.0.0.1:" + port + "/x出错，状态码404", std::string(m_err));
    // The user information never goes to the server either.
    EXPECT_EQ(std::string::npos, server.LastRequest().find("topsecret"));
    for (const auto& entry : Logs()) EXPECT_EQ(std::string::npos, entry.text.find("topsecret"));
}

TEST_F(BaseBankServicesTest, DownloadIntoAnUnwritableFileFails) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started()) << server.StartError();
    server.Script({LoopbackHttpServer::Reply(200, "body")});
    const std::string file = m_dir + "/no-such-folder/r.pdf";
    EXPECT_EQ("(failed)", Download(Url(server, "/r"), file));
    EXPECT_EQ("HTTP下载文件失败：写入文件(" + file + ")失败", std::string(m_err));
    std::string content = "stale";
    EXPECT_FALSE(m_bank->HttpDownloadText(Url(server, "/r"), file, content, m_err, sizeof m_err));
    EXPECT_EQ("HTTP下载文件失败：写入文件(" + file + ")失败", std::string(m_err));
}

TEST_F(BaseBankServicesTest, DownloadOverHttpsVerifiesTheServer) {
    HttpsTestPeers peers;
    ASSERT_EQ("", peers.Error());
    std::unique_ptr<LoopbackHttpServer> trusted = peers.Server({"127.0.0.1"});
    std::unique_ptr<LoopbackHttpServer> unknown = peers.Server({"127.0.0.1"}, false);
    ASSERT_TRUE(trusted && unknown) << peers.Error();
    trusted->Script({LoopbackHttpServer::Reply(200, "secure body")});
    unknown->Script({LoopbackHttpServer::Reply(200, "must not arrive")});
    m_caFile.Set(peers.CaFile().c_str());
    EXPECT_EQ("secure body", Download(Url(*trusted, "/s", "https"))) << m_err;
    const std::string url = Url(*unknown, "/s", "https");
    EXPECT_EQ("(failed)", Download(url));
    EXPECT_EQ(0u, std::string(m_err).find("HTTP下载文件失败：链接" + url + "无法访问，原因：")) << m_err;
    EXPECT_TRUE(unknown->Requests().empty());
    // A redirect from https to an unknown authority fails the same way.
    trusted->Script({Redirect("302", url)});
    EXPECT_EQ("(failed)", Download(Url(*trusted, "/r", "https")));
    EXPECT_NE(std::string::npos, std::string(m_err).find("无法访问")) << m_err;
}

TEST_F(BaseBankServicesTest, DownloadFromHttpsNeverFollowsARedirectToHttp) {
    HttpsTestPeers peers;
    ASSERT_EQ("", peers.Error());
    std::unique_ptr<LoopbackHttpServer> secure = peers.Server({"127.0.0.1"});
    ASSERT_TRUE(secure) << peers.Error();
    LoopbackHttpServer plain;
    ASSERT_TRUE(plain.Started()) << plain.StartError();
    m_caFile.Set(peers.CaFile().c_str());
    const std::string file = m_dir + "/receipt.pdf";
    const std::string start = Url(*secure, "/r", "https");
    const std::string leak = Url(plain, "/leak");
    const std::string expected = "HTTP下载文件失败：访问" + start + "出错，重定向地址" + leak + "不是https地址";
    // Straight to http, and after a first hop within https: refused before anything is asked
    // in the clear, nothing written.
    const std::vector<std::vector<LoopbackHttpServer::Answer>> scripts = {
        {Redirect("302", leak)}, {Redirect("302", Url(*secure, "/hop", "https")), Redirect("301", leak)}};
    for (const auto& script : scripts) {
        SCOPED_TRACE(script.size());
        secure->Script(script);
        EXPECT_EQ("(failed)", Download(start, file));
        EXPECT_EQ(expected, std::string(m_err));
        EXPECT_FALSE(LogsWith(expected).empty());
        EXPECT_TRUE(plain.Requests().empty());
        EXPECT_EQ("", ReadFileBytes(file));
    }
    // From http to https stays allowed.
    plain.Script({Redirect("302", Url(*secure, "/s", "https"))});
    secure->Script({LoopbackHttpServer::Reply(200, "secure body")});
    EXPECT_EQ("secure body", Download(Url(plain, "/a"), file)) << m_err;
    EXPECT_EQ("secure body", ReadFileBytes(file));
}

TEST_F(BaseBankServicesTest, DownloadGoesThroughTheProxyOfTheEnvironment) {
    LoopbackHttpServer proxy;
    ASSERT_TRUE(proxy.Started()) << proxy.StartError();
    proxy.Script({LoopbackHttpServer::Reply(200, "via proxy")});
    m_httpProxy.Set(("http://127.0.0.1:" + std::to_string(proxy.Port())).c_str());
    EXPECT_EQ("via proxy", Download("http://bank.example.invalid/files/a.txt")) << m_err;
    EXPECT_EQ(0u, proxy.LastRequest().find("GET http://bank.example.invalid/files/a.txt HTTP/1.1\r\n"))
        << proxy.LastRequest();
}

TEST_F(BaseBankServicesTest, TextDownloadSendsNoAcceptHeadersAndLogsItsFailures) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started()) << server.StartError();
    server.Script({LoopbackHttpServer::Reply(200, "文本内容"), LoopbackHttpServer::Reply(403, "no")});
    std::string content;
    const std::string file = m_dir + "/t.txt";
    ASSERT_TRUE(m_bank->HttpDownloadText(Url(server, "/t"), file, content, m_err, sizeof m_err)) << m_err;
    EXPECT_EQ("文本内容", content);
    EXPECT_EQ("文本内容", ReadFileBytes(file));
    EXPECT_EQ("GET /t HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\nUser-Agent: download\r\n\r\n",
              server.LastRequest());
    EXPECT_FALSE(m_bank->HttpDownloadText(Url(server, "/t"), "", content, m_err, sizeof m_err));
    EXPECT_EQ("HTTP下载文件失败：访问" + Url(server, "/t") + "出错，状态码403", std::string(m_err));
    EXPECT_FALSE(LogsWith("下载文件失败").empty());
    EXPECT_FALSE(m_bank->HttpDownloadText("http://127.0.0.1:1/none", "", content, m_err, sizeof m_err));
    EXPECT_FALSE(LogsWith("链接无法访问").empty());
}

TEST(ParseHttpHeaderTest, KeepsOnlyLinesOfExactlyNameAndValue) {
    std::map<std::string, std::string> headers{{"Old", "kept"}};
    CBaseBank::ParseHttpHeader(
        "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Type: application/json\r\n"
        "X-Charset: text/html; charset=GBK\r\nDate: Sun, 27 Dec 2026 00:00:00 GMT\r\n\n\rContent-Length:12\r\n"
        "Location: http://x/y\r\n  Lead: blank\r\nX-Empty:\r\n",
        headers);
    const std::map<std::string, std::string> expected{
        {"Old", "kept"}, {"Content-Type", "application/json"}, {"Content-Length", "12"}};
    EXPECT_EQ(expected, headers);
}

// ---- signing ----

class SignMessageNodeTest : public BaseBankServicesTest {
protected:
    void SetUp() override {
        BaseBankServicesTest::SetUp();
        ASSERT_NE(0, m_signer.Port()) << m_signer.Error();
        m_signer.Answer(SignServerPeer::Mode::kWhole, "<msg><signed_data>SIG==</signed_data></msg>");
    }
    bool SignWith(const std::string& params, std::string& message) {
        SigningBank bank;
        EXPECT_EQ(0, Init(bank, "BNKTYP=SGB ;BNKVER=A ;SERVIP=127.0.0.1 ;SIGNIP=127.0.0.1 ;SIGNPT=" +
                                    std::to_string(m_signer.Port()) + " ;" + params))
            << m_err;
        m_err[0] = '\0';
        return bank.SignMessageNode(message, m_err, sizeof m_err);
    }
    SignServerPeer m_signer;
};

struct SignCase {
    const char* name;
    const char* params;
    std::string message;
    bool result;
    std::string expectedMessage;  // the message afterwards
    std::string signedData;       // what the signing server got to sign; "-" when it was not asked
    const char* text;
};

const std::string kBody = "<req><body><a>1</a></body><sign/></req>";

const SignCase kSignCases[] = {
    {"EmptyElement", "SIGNOD=<body>|</body> ;RESNOD=<sign>|</sign>", kBody, true,
     "<req><body><a>1</a></body><sign>SIG==</sign></req>", "<a>1</a>", ""},
    {"StartAndEndTag", "SIGNOD=<body>|</body> ;RESNOD=<sign>|</sign> ;LABNOD=true",
     "<req><body>x</body><sign></sign><sign></sign></req>", true,
     "<req><body>x</body><sign>SIG==</sign><sign>SIG==</sign></req>", "<body>x</body>", ""},
    {"LabnodUpperCaseLeavesTags", "SIGNOD=<body>|</body> ;RESNOD=<sign>|</sign> ;LABNOD=TRUE", kBody, true,
     "<req><body><a>1</a></body><sign>SIG==</sign></req>", "<a>1</a>", ""},
    {"EndBeforeStartSignsNothing", "SIGNOD=</body>|<body> ;RESNOD=<sign>|</sign>", kBody, true,
     "<req><body><a>1</a></body><sign>SIG==</sign></req>", "", ""},
    {"NoPlaceForTheSignature", "SIGNOD=<body>|</body> ;RESNOD=<mac>|</mac>", kBody, false, kBody, "-",
     "签名位置<mac>不存在"},
    {"ResnodOfOnePiece", "SIGNOD=<body>|</body> ;RESNOD=<sign>", kBody, false, kBody, "-", "RESNOD参数格式不正确！"},
    {"ResnodEmptyPieceDropped", "SIGNOD=<body>|</body> ;RESNOD=<sign>||", kBody, false, kBody, "-",
     "RESNOD参数格式不正确！"},
    {"SignodOfThreePieces", "SIGNOD=<a>|</a>|<b> ;RESNOD=<sign>|</sign>", kBody, false, kBody, "-",
     "SIGNOD参数格式不正确！"},
};

void PrintTo(const SignCase& c, std::ostream* os) { *os << c.name; }

class SignCaseTest : public SignMessageNodeTest, public ::testing::WithParamInterface<SignCase> {};

TEST_P(SignCaseTest, SignsThePartAndFillsThePlace) {
    const SignCase& c = GetParam();
    std::string message = c.message;
    EXPECT_EQ(c.result, SignWith(c.params, message)) << m_err;
    EXPECT_EQ(c.expectedMessage, message);
    EXPECT_STREQ(c.text, m_err);
    const std::vector<std::string> requests = m_signer.Requests();
    if (c.signedData == "-") {
        EXPECT_TRUE(requests.empty());
    } else {
        ASSERT_EQ(1u, requests.size());
        EXPECT_EQ(BuildSignServerRequest(1, c.signedData, ""), requests[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(, SignCaseTest, ::testing::ValuesIn(kSignCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignMessageNodeTest, EmptySignatureNeverLeavesTheMessageUnsigned) {
    m_signer.Answer(SignServerPeer::Mode::kWhole, "<msg><signed_data></signed_data></msg>");
    std::string message = kBody;
    EXPECT_FALSE(SignWith("SIGNOD=<body>|</body> ;RESNOD=<sign>|</sign>", message));
    EXPECT_STREQ("签名结果缺失", m_err);  // the signer's own reason
    EXPECT_EQ(kBody, message);
    // The base adapter signs nothing, so it never claims a signed message.
    ASSERT_EQ(0, Init(*m_bank, "BNKTYP=RCB ;BNKVER=A ;SERVIP=127.0.0.1 ;SIGNOD=<body>|</body> ;RESNOD=<sign>|</sign>"));
    EXPECT_FALSE(m_bank->SignMessageNode(message, m_err, sizeof m_err));
    EXPECT_STREQ("签名失败，签名数据为空！", m_err);
    EXPECT_EQ(kBody, message);
}

// ---- receipts ----

const std::string kReceiptRequest =
    "<SDKDATA><KPXDATA><PRJCOD>P01</PRJCOD><ACTNBR>6222001</ACTNBR><BNKTYP>ICB</BNKTYP><ISTNBR>R-9</ISTNBR>"
    "<BUZDAT>2026-12-20</BUZDAT><ACTNAM>某某公司</ACTNAM><BUZAMT>12.34</BUZAMT><NARTXT>a\"b\\c</NARTXT>"
    "</KPXDATA></SDKDATA>";

class ReceiptTest : public BaseBankServicesTest {
protected:
    void SetUp() override {
        BaseBankServicesTest::SetUp();
        SetConfig("ExtInfo.elePath", m_dir + "/centre/");
        m_receipt = m_dir + "/download/回单-1.pdf";
        ASSERT_TRUE(CreateDirectoriesFor(m_dir + "/download"));
        WriteFileBytes(m_receipt, std::string("%PDF\0bytes", 10));
    }
    static bool CreateDirectoriesFor(const std::string& path) { return mkdir(path.c_str(), 0700) == 0; }
    bool Archive(const std::string& request, std::string& id) {
        m_err[0] = '\0';
        return m_bank->ArchiveReceipt(request, m_receipt, id, m_err, sizeof m_err);
    }
    std::string m_receipt;
};

TEST_F(ReceiptTest, FilesTheReceiptWithItsSummaryUnderItsId) {
    std::string id;
    ASSERT_TRUE(Archive(kReceiptRequest, id)) << m_err;
    std::string expectedId;
    ASSERT_TRUE(Sha256Hex("P016222001ICBR-9", expectedId));
    EXPECT_EQ(expectedId, id);
    const std::string folder = m_dir + "/centre/Ele/2026-12-20/RCB_A/6222001/";
    EXPECT_EQ(std::string("%PDF\0bytes", 10), ReadFileBytes(folder + "回单-1.pdf"));
    const std::string summary = ReadFileBytes(folder + "回单-1.pdf.summary");
    EXPECT_EQ(0u, summary.find("{\n   \"bank_code\" : \"ICB\",\n   \"bank_type\" : \"RCB\",\n   \"bank_ver\" : \"A\",\n"))
        << summary;
    EXPECT_NE(std::string::npos, summary.find("   \"id\" : \"" + id + "\",\n"));
    EXPECT_NE(std::string::npos, summary.find("   \"nar_txt\" : \"a\\\"b\\\\c\",\n"));
    EXPECT_NE(std::string::npos, summary.find("   \"pay_account_name\" : \"某某公司\",\n"));
    EXPECT_NE(std::string::npos, summary.find("   \"trade_amount\" : \"12.34\",\n"));
    EXPECT_NE(std::string::npos, summary.find("   \"use_for\" : \"\"\n}\n"));
    EXPECT_FALSE(testsupport::ReadFileBytes(folder + "回单-1.pdf.temp").size());

    std::string answer;
    CBaseBank::BuildReceiptAnswer(answer, id, "");
    EXPECT_EQ("<KPXDATA><RETCOD>0</RETCOD>\r\n<RCPTID>" + id + "</RCPTID>\r\n</KPXDATA>", answer);

    // Filed again: both files replaced, each replacement logged.
    WriteFileBytes(m_receipt, "second");
    ASSERT_TRUE(Archive(kReceiptRequest, id)) << m_err;
    EXPECT_EQ("second", ReadFileBytes(folder + "回单-1.pdf"));
    EXPECT_EQ(2u, LogsWith("重复文件，删除").size());
}

// Each filing writes a temporary file of its own: two threads filing one receipt at once leave
// one whole file (either one's bytes), one whole summary and no temporary file.
TEST_F(ReceiptTest, TwoThreadsFilingOneReceiptLeaveOneWholeFile) {
    const std::string bytes[2] = {std::string(4 << 20, 'a'), std::string(4 << 20, 'b')};
    std::string sources[2];
    for (int i = 0; i < 2; ++i) {
        const std::string folder = m_dir + "/download/" + std::to_string(i);
        ASSERT_TRUE(CreateDirectoriesFor(folder));
        sources[i] = folder + "/r.pdf";  // one receipt name, two contents
        WriteFileBytes(sources[i], bytes[i]);
    }
    const std::string folder = m_dir + "/centre/Ele/2026-12-20/RCB_A/6222001";
    for (int round = 0; round < 5; ++round) {
        std::promise<void> go;
        const std::shared_future<void> started = go.get_future().share();
        std::string errors[2];
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i) {
            threads.emplace_back([&, i] {
                CBaseBank bank(4);
                char err[512] = {0};
                if (bank.Init("BNKTYP=RCB ;BNKVER=A ;SERVIP=127.0.0.1", ScHandle(), 0, 0, err, sizeof err) == 0) {
                    started.wait();
                    std::string id;
                    if (!bank.ArchiveReceipt(kReceiptRequest, sources[i], id, err, sizeof err)) errors[i] = err;
                } else {
                    errors[i] = err;
                }
                bank.Release();
            });
        }
        go.set_value();
        for (std::thread& t : threads) t.join();
        EXPECT_EQ("", errors[0] + errors[1]);
        const std::string filed = ReadFileBytes(folder + "/r.pdf");
        EXPECT_TRUE(filed == bytes[0] || filed == bytes[1]) << "round " << round << ": " << filed.size() << " bytes";
        EXPECT_NE(std::string::npos, ReadFileBytes(folder + "/r.pdf.summary").find("\"use_for\" : \"\"\n}\n"));
        std::vector<std::string> left;
        ListFiles(folder, left, false);
        std::sort(left.begin(), left.end());
        EXPECT_EQ((std::vector<std::string>{folder + "/r.pdf", folder + "/r.pdf.summary"}), left);
    }
}

// A file or link already standing under the old fixed temporary names is no part of a filing.
TEST_F(ReceiptTest, PlantedTemporaryNamesAreNeverWrittenThrough) {
    const std::string folder = m_dir + "/centre/Ele/2026-12-20/RCB_A/6222001/";
    ASSERT_TRUE(CreateDirectories(folder.c_str()));
    const std::string outside = m_dir + "/outside.txt";
    WriteFileBytes(outside, "outside");
    ASSERT_EQ(0, symlink(outside.c_str(), (folder + "回单-1.pdf.temp").c_str()));
    WriteFileBytes(folder + "回单-1.pdf.summary.temp", "another writer's half");
    std::string id;
    ASSERT_TRUE(Archive(kReceiptRequest, id)) << m_err;
    EXPECT_EQ("outside", ReadFileBytes(outside));
    EXPECT_EQ("another writer's half", ReadFileBytes(folder + "回单-1.pdf.summary.temp"));
    EXPECT_EQ(std::string("%PDF\0bytes", 10), ReadFileBytes(folder + "回单-1.pdf"));
    EXPECT_NE(std::string::npos, ReadFileBytes(folder + "回单-1.pdf.summary").find("\"id\" : \"" + id + "\""));
}

TEST_F(ReceiptTest, WithoutADateItIsFiledUnderTodayAndTheSummaryKeepsItEmpty) {
    std::string request = kReceiptRequest;
    request.replace(request.find("<BUZDAT>2026-12-20</BUZDAT>"), 27, "<BUZDAT> </BUZDAT>");
    std::string id;
    ASSERT_TRUE(Archive(request, id)) << m_err;
    const std::string summary = ReadFileBytes(m_dir + "/centre/Ele/2026-12-21/RCB_A/6222001/回单-1.pdf.summary");
    EXPECT_NE(std::string::npos, summary.find("\"trade_date\" : \" \"")) << summary;
    EXPECT_FALSE(LogsWith("摘要中交易日期为空，取当前日期").empty());
}

struct BadReceipt {
    const char* name;
    std::string from;
    std::string to;
    const char* textStart;
    std::string initText = std::string();  // not empty: the bank's Init text instead of the fixture's
};

const BadReceipt kBadReceipts[] = {
    {"AccountLeavesTheFolder", "<ACTNBR>6222001</ACTNBR>", "<ACTNBR>../../etc</ACTNBR>",
     "上送文件到回单中心失败：ACTNBR(../../etc)不能用作文件名"},
    {"AccountMissing", "<ACTNBR>6222001</ACTNBR>", "", "上送文件到回单中心失败：ACTNBR()不能用作文件名"},
    {"DateWithSeparator", "<BUZDAT>2026-12-20</BUZDAT>", "<BUZDAT>2026/12/20</BUZDAT>",
     "上送文件到回单中心失败：BUZDAT(2026/12/20)不能用作文件名"},
    {"DateDotDot", "<BUZDAT>2026-12-20</BUZDAT>", "<BUZDAT>..</BUZDAT>",
     "上送文件到回单中心失败：BUZDAT(..)不能用作文件名"},
    {"BankTypeWithFolder", "", "", "上送文件到回单中心失败：BNKTYP(RCB/../y)不能用作文件名:文件名[RCB/../y]不合法:含有路径分隔符",
     "BNKTYP=RCB/../y ;BNKVER=A ;SERVIP=127.0.0.1"},
    {"VersionWithFolder", "", "", "上送文件到回单中心失败：BNKVER(A/../y)不能用作文件名:文件名[A/../y]不合法:含有路径分隔符",
     "BNKTYP=RCB ;BNKVER=A/../y ;SERVIP=127.0.0.1"},
};

void PrintTo(const BadReceipt& c, std::ostream* os) { *os << c.name; }

class BadReceiptTest : public ReceiptTest, public ::testing::WithParamInterface<BadReceipt> {};

TEST_P(BadReceiptTest, RefusesNamesThatAreNoPlainComponent) {
    if (!GetParam().initText.empty()) {
        m_bank = std::make_unique<CBaseBank>(4);
        ASSERT_EQ(0, Init(*m_bank, GetParam().initText)) << m_err;
    }
    std::string request = kReceiptRequest;
    if (!GetParam().from.empty()) {
        request.replace(request.find(GetParam().from), GetParam().from.size(), GetParam().to);
    }
    std::string id = "stale";
    EXPECT_FALSE(Archive(request, id));
    EXPECT_EQ("", id);
    EXPECT_EQ(0u, std::string(m_err).find(GetParam().textStart)) << m_err;
    struct stat st{};
    EXPECT_NE(0, stat((m_dir + "/centre/Ele").c_str(), &st));
}

INSTANTIATE_TEST_SUITE_P(, BadReceiptTest, ::testing::ValuesIn(kBadReceipts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReceiptTest, FailuresOfTheCentreAreNamedAndTheAnswerEscapesThem) {
    std::string id;
    SetConfig("ExtInfo.elePath", "");
    EXPECT_FALSE(Archive(kReceiptRequest, id));
    EXPECT_STREQ("上送文件到回单中心失败：回单中心的文件保存路径没有配置", m_err);
    SetConfig("ExtInfo.elePath", m_dir + "/centre");
    m_receipt = m_dir + "/download/missing.pdf";
    EXPECT_FALSE(Archive(kReceiptRequest, id));
    const std::string folder = m_dir + "/centre/Ele/2026-12-20/RCB_A/6222001";
    EXPECT_EQ("上送文件到回单中心失败：拷贝文件(" + m_receipt + ")到(" + folder + "/missing.pdf.temp)失败",
              std::string(m_err));
    // The folder where the receipt must go is taken by a folder of the same name.
    m_receipt = m_dir + "/download/回单-1.pdf";
    ASSERT_EQ(0, mkdir((folder + "/回单-1.pdf").c_str(), 0700));
    EXPECT_FALSE(Archive(kReceiptRequest, id));
    EXPECT_EQ("上送文件到回单中心失败：重命名文件(" + folder + "/回单-1.pdf)失败", std::string(m_err));

    std::string answer;
    CBaseBank::BuildReceiptAnswer(answer, "", "路径<a&b>");
    EXPECT_EQ("<KPXDATA><RETCOD>1</RETCOD>\r\n<ERRMSG>路径&lt;a&amp;b&gt;</ERRMSG>\r\n</KPXDATA>", answer);
}

}  // namespace
