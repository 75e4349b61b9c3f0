#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "HttpTestSupport.h"
#include "channels/CHttpConnect.h"
#include "foundation/FileUtils.h"
#include "support/ClosedPort.h"

namespace {

using httptest::HttpChannelTest;
using ::testing::HasSubstr;
using ::testing::Not;

// Downloads log their failures, so the thread has an adapter with its log.
class HttpDownloadTest : public HttpChannelTest {
protected:
    void SetUp() override {
        HttpChannelTest::SetUp();
        ASSERT_EQ(0, InitBank(m_bank, "BNKTYP=HDL ;BNKVER=A ;SERVIP=127.0.0.1")) << m_err;
    }
    bool Download(const std::string& url, const std::string& localFile, std::string* content) {
        m_err[0] = '\0';
        return m_connect.DownLoadFile(url, localFile, *content, m_err, sizeof m_err);
    }
    std::string Url(const LoopbackHttpServer& server, const std::string& path, const char* scheme = "http") {
        return std::string(scheme) + "://" + HostPort(server) + path;
    }

    CBaseBank m_bank{2};
    CHttpConnect m_connect;
};

TEST_F(HttpDownloadTest, FetchesTheUrlIntoContentAndTheFile) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started()) << server.StartError();
    const std::string bytes("line1\r\n\0\xff" "end", 12);
    server.Script({LoopbackHttpServer::Reply(200, bytes, "application/octet-stream")});
    const std::string file = m_dir + "/receipt.bin";
    std::string content = "stale";
    ASSERT_TRUE(Download(Url(server, "/files/回单 1.pdf?day=20261221#page"), file, &content)) << m_err;
    EXPECT_EQ(bytes, content);
    std::string written;
    ASSERT_TRUE(ReadWholeFile(file, written, "rb"));
    EXPECT_EQ(bytes, written);
    // No agent; the connector's header block; the query goes along, the fragment does not.
    EXPECT_EQ("GET /files/%BB%D8%B5%A5%201.pdf?day=20261221 HTTP/1.1\r\nHost: " + HostPort(server) +
                  "\r\nContent-Type: application/xml\r\nConnection: close\r\n\r\n",
              server.LastRequest());

    // Without a file name nothing is written.
    server.Script({LoopbackHttpServer::Reply(200, "second")});
    ASSERT_TRUE(Download(Url(server, ""), "", &content)) << m_err;
    EXPECT_EQ("second", content);
    EXPECT_THAT(server.LastRequest(), testing::StartsWith("GET / HTTP/1.1\r\n"));
}

TEST_F(HttpDownloadTest, ErrorPagesAndUnwritableFilesAreFailures) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started()) << server.StartError();
    server.Script({LoopbackHttpServer::Reply(404, "<html>no such file</html>")});
    const std::string file = m_dir + "/page.html";
    std::string content;
    EXPECT_FALSE(Download(Url(server, "/gone"), file, &content));
    EXPECT_STREQ("HTTP下载文件失败：对端返回失败，状态码404: Not Found", m_err);
    EXPECT_EQ("<html>no such file</html>", content);
    EXPECT_FALSE(FileExists(file));

    server.Script({LoopbackHttpServer::Reply(200, "data")});
    const std::string unwritable = m_dir + "/no/such/folder/f.txt";
    EXPECT_FALSE(Download(Url(server, "/f"), unwritable, &content));
    EXPECT_EQ("HTTP下载文件失败：写入文件(" + unwritable + ")失败", std::string(m_err));
    EXPECT_EQ("data", content);
}

// A link planted at the local file's name is replaced by the download, never written through.
TEST_F(HttpDownloadTest, ALinkAtTheLocalFilesNameIsReplaced) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started()) << server.StartError();
    server.Script({LoopbackHttpServer::Reply(200, "receipt")});
    const std::string victim = m_dir + "/victim.dat";
    const std::string file = m_dir + "/receipt.pdf";
    ASSERT_TRUE(WriteWholeFile(victim, "victim", "wb"));
    ASSERT_EQ(0, symlink(victim.c_str(), file.c_str()));
    std::string content;
    ASSERT_TRUE(Download(Url(server, "/f"), file, &content)) << m_err;
    std::string written;
    EXPECT_TRUE(ReadWholeFile(file, written, "rb"));
    EXPECT_EQ("receipt", written);
    EXPECT_TRUE(ReadWholeFile(victim, written, "rb"));
    EXPECT_EQ("victim", written);
}

TEST_F(HttpDownloadTest, SchemeIsReadWithoutRegardToCase) {
    HttpsTestPeers peers;
    ASSERT_EQ("", peers.Error());
    auto secure = peers.Server({"127.0.0.1"});
    ASSERT_TRUE(secure) << peers.Error();
    secure->Script({LoopbackHttpServer::Reply(200, "secret file")});
    ScopedEnvironment ca("NORVABANK_CA_FILE", peers.CaFile().c_str());
    for (const char* scheme : {"https", "HTTPS", "Https"}) {
        std::string content;
        EXPECT_TRUE(Download(Url(*secure, "/f", scheme), "", &content)) << scheme << ": " << m_err;
        EXPECT_EQ("secret file", content) << scheme;
    }
    EXPECT_EQ(3u, secure->Requests().size());
    EXPECT_EQ(0, secure->FailedHandshakes());
}

TEST_F(HttpDownloadTest, CredentialsInTheUrlAreNeitherSentNorShown) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started()) << server.StartError();
    server.Script({LoopbackHttpServer::Reply(200, "ok")});
    std::string content;
    ASSERT_TRUE(Download("http://operator:s3cret@" + HostPort(server) + "/f", "", &content)) << m_err;
    EXPECT_THAT(server.LastRequest(), Not(HasSubstr("s3cret")));
    EXPECT_THAT(server.LastRequest(), Not(HasSubstr("Authorization")));

    EXPECT_FALSE(Download("ftp://operator:s3cret@bank.example/f\r\nX", "", &content));
    EXPECT_STREQ("HTTP下载文件失败：解析URL(ftp://***@bank.example/f%0D%0AX)失败", m_err);
    EXPECT_FALSE(Download("http://operator:s3cret@127.0.0.1:" + std::to_string(testsupport::ClosedPort()) + "/f", "",
                          &content));
    EXPECT_STREQ("HTTP下载文件失败：发送HTTP请求失败", m_err);
    const auto lines = LogsWith("[DownLoadFile]: HTTP下载文件失败：");
    ASSERT_EQ(2u, lines.size());
    for (const std::string& line : lines) EXPECT_THAT(line, Not(HasSubstr("s3cret")));
    // The log keeps why the step failed.
    EXPECT_THAT(lines[0], HasSubstr("，原因：URL含有回车、换行或控制字符"));
    EXPECT_THAT(lines[1], HasSubstr("，原因：错误码:7, "));
}

struct DownloadFailure {
    const char* name;
    std::string url;  // "%PORT%" is the server's port
    LoopbackHttpServer::Answer answer;
    std::string text;
};

TEST_F(HttpDownloadTest, EachStepFailsWithItsOwnText) {
    const DownloadFailure cases[] = {
        {"NotAUrl", "bank.example/f", {}, "HTTP下载文件失败：解析URL(bank.example/f)失败"},
        {"PortOutOfRange", "http://127.0.0.1:70000/f", {}, "HTTP下载文件失败：解析URL(http://127.0.0.1:70000/f)失败"},
        {"HostNotAName", "http://bank example/f", {}, "HTTP下载文件失败：创建HTTP连接失败"},
        {"NobodyListens", "http://127.0.0.1:" + std::to_string(testsupport::ClosedPort()) + "/f", {},
         "HTTP下载文件失败：发送HTTP请求失败"},
        {"HangsUp", "http://127.0.0.1:%PORT%/f", httptest::HangUp(), "HTTP下载文件失败：接收HTTP应答失败"},
        {"BodyCutShort", "http://127.0.0.1:%PORT%/f",
         httptest::RawAnswer("HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\npart"), "HTTP下载文件失败：接收HTTP数据出错"},
    };
    for (const DownloadFailure& c : cases) {
        LoopbackHttpServer server;
        ASSERT_TRUE(server.Started()) << server.StartError();
        server.Script({c.answer});
        std::string url = c.url;
        const std::size_t at = url.find("%PORT%");
        if (at != std::string::npos) url.replace(at, 6, std::to_string(server.Port()));
        std::string content;
        EXPECT_FALSE(Download(url, m_dir + "/f", &content)) << c.name;
        EXPECT_EQ(c.text, std::string(m_err)) << c.name;
        EXPECT_FALSE(FileExists(m_dir + "/f")) << c.name;
    }
    EXPECT_EQ(sizeof cases / sizeof cases[0], LogsWith("[DownLoadFile]: HTTP下载文件失败：").size());
}

TEST_F(HttpDownloadTest, HeaderFieldsWithLineEndsAreRefusedBeforeSending) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started()) << server.StartError();
    std::string content;
    m_connect.SetAccept("*/*\r\nX-Injected: 1");
    EXPECT_FALSE(Download(Url(server, "/f"), "", &content));
    EXPECT_STREQ("HTTP下载文件失败：发送HTTP请求失败", m_err);
    m_connect.SetAccept("");
    m_connect.SetHeader("X-A: 1\r\n\r\nGET /evil HTTP/1.1");
    EXPECT_FALSE(Download(Url(server, "/f"), "", &content));
    EXPECT_STREQ("HTTP下载文件失败：发送HTTP请求失败", m_err);
    EXPECT_EQ(0, server.Connections());
    const auto lines = LogsWith("[DownLoadFile]: ");
    ASSERT_EQ(2u, lines.size());
    EXPECT_THAT(lines[0], HasSubstr("参数ACCEPT含有回车、换行或控制字符"));
    EXPECT_THAT(lines[1], HasSubstr("请求头第4行不是\"名称: 值\"的形式"));
}

TEST_F(HttpDownloadTest, ServerAskingForAClientCertificateFailsTheSendStep) {
    HttpsTestPeers peers;
    ASSERT_EQ("", peers.Error());
    auto asking = peers.Server({"127.0.0.1"}, true, LoopbackHttpServer::ClientCertificate::kRequest);
    ASSERT_TRUE(asking) << peers.Error();
    ScopedEnvironment ca("NORVABANK_CA_FILE", peers.CaFile().c_str());
    std::string content;
    EXPECT_FALSE(Download(Url(*asking, "/f", "https"), "", &content));
    EXPECT_STREQ("HTTP下载文件失败：发送HTTP请求失败", m_err);
    EXPECT_TRUE(asking->Requests().empty());
}

TEST_F(HttpDownloadTest, LongFailureTextsAreCutBeforeTheFrame) {
    const std::string url = "ftp://bank.example/" + std::string(600, 'a');
    std::string content;
    EXPECT_FALSE(Download(url, "", &content));
    const std::string step = "解析URL(" + url + ")失败";
    EXPECT_EQ("HTTP下载文件失败：" + step.substr(0, 511), std::string(m_err));
    char small[16];
    EXPECT_FALSE(m_connect.DownLoadFile(url, "", content, small, sizeof small));
    EXPECT_STREQ("HTTP下载文件失", small);  // 15 bytes hold no half character
}

}  // namespace
