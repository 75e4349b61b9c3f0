// The SFTP file-exchange members through the exported functions against the program's sshd:
// Login downloads the key pair from the sample back end and registers the login, a Request's
// files reach the server after the member's conversion (one refused by the server), and
// GetNewNotice hands the bank's file over as the notice file answer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "SftpBankTest.h"
#include "banks/files/sftp/CHscBank.h"
#include "foundation/Base64.h"
#include "foundation/Encoding.h"
#include "foundation/FileUtils.h"
#include "norvabank.h"
#include "peers/TcpRelay.h"
#include "platform/DynamicLibrary.h"
#include "support/TestSupport.h"
#include "tools/LogReader.h"

namespace {

using testsupport::HostLibraryPath;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

enum Content { kUtf8, kAsIs, kDecoded };

struct Member {
    const char* name;
    const char* bankType;
    const char* version;
    const char* nonBlock;
    std::vector<std::string> backEnd;  // exchanges Login makes, in order
    const char* declaration;           // "" when the host gets the connector's reply itself
    Content content;
    bool deletesRemote;
    bool bareName;
    bool twice;
};

const char kIso[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
const char kGbk[] = "<?xml version=\"1.0\" encoding=\"GBK\"?>";
const std::vector<std::string> kKeysSave = {"DCQYCSUM", "DCLGNPCK"};

const Member kMembers[] = {
    {"HscNonBlocking", "HSC", "A", "true", kKeysSave, kIso, kUtf8, false, false, false},
    {"HscBlocking", "HSC", "A", "", kKeysSave, kIso, kUtf8, false, false, false},
    {"Anb", "ANB", "N", "", kKeysSave, "<?xml version=\"1.0\" encoding=\"utf-8\"?>", kAsIs, true, false, false},
    {"Bnp", "BNP", "N", "", {"LGNCHECK", "DCQYCSUM"}, "", kAsIs, false, true, false},
    {"Cit", "CIT", "N", "", {"DCQYCSUM"}, kGbk, kUtf8, true, false, false},
    {"Dbs", "DBS", "N", "", {"DCQYCSUM"}, kGbk, kAsIs, false, false, false},
    {"Has", "HAS", "N", "", {"LGNCHECK", "DCLGNPCK"}, kIso, kAsIs, false, false, false},
    {"Jpm", "JPM", "N", "true", kKeysSave, kIso, kUtf8, true, false, false},
    {"Scbb", "SCB", "B", "", kKeysSave, kIso, kDecoded, true, false, false},
    {"Uob", "UOB", "N", "", kKeysSave, kIso, kDecoded, true, false, true},
};

std::string Ok(const std::string& code, const std::string& entries = std::string()) {
    return "[" + code + "]\nSYCOMRETZ.ERRCOD=0000000\n" + entries;
}

std::string Info(const std::string& errMsg, const std::string& retCod, const std::string& name) {
    return "\r\n    <INFO>\r\n        <ERRMSG>" + errMsg + "</ERRMSG>\r\n        <RETCOD>" + retCod +
           "</RETCOD>\r\n        <FILENAME>" + name + "</FILENAME>\r\n    </INFO>";
}

std::string NoticeAnswer(const std::vector<std::pair<std::string, std::string>>& files, bool more) {
    std::string xml = std::string(kIso) + "<elXmlIniPlus><Section SectionName=\"BNKFILDAT\">";
    for (const auto& file : files) {
        xml += "<elXmlProperty><Attribute key=\"FILCNT\" value=\"" + file.second +
               "\"/><Attribute key=\"FILNAM\" value=\"" + file.first + "\"/></elXmlProperty>";
    }
    xml += "</Section>";
    if (more) xml += "<Section SectionName=\"LocalMore\"><elXmlProperty><Attribute key=\"CONFLG\" value=\"Y\"/></elXmlProperty></Section>";
    return xml + "</elXmlIniPlus>";
}

class SftpFileBankTest : public sftptest::SftpBankTest {
protected:
    static platform::DynamicLibrary& Library(const char* name) {
        static auto* qvcom = testsupport::OpenHostLibrary("QVCom.so").release();
        return std::string(name) == "sc.so" ? Sc() : *qvcom;
    }
    template <class Fn>
    static Fn Hook(const char* library, const char* name) {
        return reinterpret_cast<Fn>(Library(library).Symbol(name));
    }

    std::string Config() const override {
        return "BaseInfo.AppName=SftpFileBank\nLoginInfo.CorpID=P0001\nLocalFile.RootDir=" + m_root +
               "/\nExtInfo.logPath=" + m_local.PathOf("logs/") + "\n";
    }
    void SetUp() override {
        SftpBankTest::SetUp();
        if (HasFatalFailure()) return;
        m_script.Set(m_local.PathOf("qvcom.script").c_str());
        ScriptBackEnd("");
    }
    void TearDown() override {
        SftpBankTest::TearDown();
        Hook<void (*)()>("QVCom.so", "sample_qvcom_reset")();
    }

    void ScriptBackEnd(const std::string& script) {
        WriteFileBytes(m_local.PathOf("qvcom.script"), script);
        Hook<void (*)()>("QVCom.so", "sample_qvcom_reset")();
    }
    std::string KeyScript() const {
        return Ok("DCQYCSUM", "DCQYCSUMZ.PRJPUB=" + Base64Encode(ReadFileBytes(Peer().PhraseKeyPublic())) +
                                  "\nDCQYCSUMZ.PRJPRI=" + Base64Encode(ReadFileBytes(Peer().PhraseKeyPrivate())) + "\n");
    }
    std::string FullScript() const {
        return KeyScript() + Ok("LGNCHECK", "LGNCHECKZ.RETCOD=0\n") + Ok("DCLGNPCK", "DCLGNPCKZ.MSGDAT=\n");
    }
    int Calls() { return Hook<int (*)(int)>("QVCom.so", "sample_qvcom_calls")(3); }
    std::string LastDocument() {
        auto hook = Hook<int (*)(int, char*, int)>("QVCom.so", "sample_qvcom_last_document");
        std::vector<char> buffer(static_cast<std::size_t>(std::max(0, hook(3, nullptr, 0))) + 1);
        hook(3, buffer.data(), static_cast<int>(buffer.size()));
        return buffer.data();
    }

    std::string InitText(const Member& m, const std::string& more = std::string()) {
        const testpeer::SshUser& user = Peer().KeyAndPasswordUser();
        std::string text = std::string("BNKTYP=") + m.bankType + " ;BNKVER=" + m.version +
                           " ;SERVIP=127.0.0.1 ;SENDPT=" + Peer().PortText() + " ;LGNNAM=" + user.name +
                           " ;ICCPWD=" + user.password + " ;LGNPWD=" + Peer().PassPhrase() + " ;" +
                           SftpItems(user, "3") + " ;SFTPPW=" + user.password + " ;SFTPCP=" + Peer().PassPhrase() +
                           " ;FLPATH=" + m_local.PathOf("out") + " ;UPPATH=up-" + m.name + " ;DLPATH=down-" +
                           m.name + " ;SFTPOT=20";
        if (*m.nonBlock) text += std::string(" ;NONBLK=") + m.nonBlock;
        if (!more.empty()) text += " ;" + more;
        return text;
    }
    int InitBank(const Member& m, const std::string& more = std::string()) {
        m_err[0] = '\0';
        return ::Init(InitText(m, more).c_str(), Sc().Handle(), 0, 0, m_err, sizeof m_err);
    }
    std::string Poll(int expected = 0) {
        char* out = nullptr;
        m_err[0] = '\0';
        EXPECT_EQ(expected, ::GetNewNotice("", &out, m_err, sizeof m_err)) << m_err;
        const std::string answer = out ? out : "(null)";
        if (out) ::FreeBuffer(out);
        return answer;
    }
    std::string Send(const std::string& message, int* result = nullptr) {
        char* out = nullptr;
        m_err[0] = '\0';
        const int rc = ::Request("TRSCOD=SNDFIL", message.c_str(), &out, m_err, sizeof m_err);
        if (result) *result = rc;
        const std::string answer = out ? out : "(null)";
        if (out) ::FreeBuffer(out);
        return answer;
    }
    std::string DownloadFolder(const Member& m) const { return m_root + "/Data/" + m.bankType; }

    testsupport::ScopedEnv m_script{"NORVABANK_SAMPLE_QVCOM_SCRIPT", nullptr};
};

TEST_F(SftpFileBankTest, EachMemberLogsInSendsFilesAndHandsOverTheBanksFile) {
    const testpeer::SshUser& user = Peer().KeyAndPasswordUser();
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        ScriptBackEnd(FullScript());
        DeleteDirectory(m_root, true);
        if (m.backEnd.front() != "DCQYCSUM" && m.backEnd.back() != "DCQYCSUM") WriteKeys(m.bankType);
        const std::string up = RemoteFolder(user, std::string("up-") + m.name);
        const std::string down = RemoteFolder(user, std::string("down-") + m.name);
        ASSERT_EQ(0, InitBank(m)) << m_err;

        ASSERT_EQ(0, ::Login(("BNKTYP=" + std::string(m.bankType) + " ;BNKVER=" + m.version +
                              " ;LGNNAM=op ;LGNPWD=secret").c_str(), m_err, sizeof m_err))
            << m_err;
        EXPECT_EQ(static_cast<int>(m.backEnd.size()), Calls());
        EXPECT_EQ(ReadFileBytes(Peer().PhraseKeyPrivate()), ReadFileBytes(KeyFolder(m.bankType) + "/privatekey.ppk"));
        EXPECT_EQ(ReadFileBytes(Peer().PhraseKeyPublic()), ReadFileBytes(KeyFolder(m.bankType) + "/authorized_keys"));
        struct stat st;
        ASSERT_EQ(0, stat((KeyFolder(m.bankType) + "/privatekey.ppk").c_str(), &st));
        if (m.backEnd.back() == "DCQYCSUM" || m.backEnd.front() == "DCQYCSUM") {
            EXPECT_EQ(0600u, st.st_mode & 0777);
        }
        const std::string last = LastDocument();
        if (m.backEnd.back() == "DCLGNPCK") {
            EXPECT_NE(std::string::npos, last.find("key=\"BNKBAK\" value=\"SAVE\"")) << last;
        } else {
            EXPECT_NE(std::string::npos, last.find("key=\"CRTTYP\" value=\"SSH2\"")) << last;
        }

        // One file the server takes, one whose name is a folder of root's there.
        ASSERT_EQ(0, mkdir((user.home + "/" + up + "/ro.txt").c_str(), 0755));
        const std::string text = "付款明细 & <1024.00>\r\n";
        const std::string bytes = std::string("H|\0|\x01", 5) + "付款";
        int rc = -1;
        if (!*m.declaration) {
            WriteFileBytes(m_local.PathOf("out/a.txt"), text);
            const std::string request = std::string(kIso) + "<elXmlIniPlus><Section SectionName=\"SENDDATA\">"
                                        "<elXmlProperty><Attribute key=\"FileName\" value=\"a.txt\"/></elXmlProperty>"
                                        "</Section></elXmlIniPlus>";
            const std::string answer = Send(request, &rc);
            ASSERT_EQ(0, rc) << m_err;
            EXPECT_EQ(std::string(kIso) + "<elXmlIniPlus><Section SectionName=\"RESPONSE\"><elXmlProperty>"
                      "<Attribute key=\"ErrMsg\" value=\"文件上传成功\"/><Attribute key=\"FileName\" value=\"a.txt\"/>"
                      "<Attribute key=\"RetCod\" value=\"0\"/></elXmlProperty></Section></elXmlIniPlus>",
                      answer);
            EXPECT_EQ(text, ServerFile(user, up + "/a.txt"));
        } else {
            const std::string sent = m.content == kDecoded ? Base64Encode(bytes) : text;
            const std::string answer = Send("<KPXDATA><FILENAME>a.txt</FILENAME><FILECONT>" + sent +
                                                "</FILECONT></KPXDATA><KPXDATA><FILENAME>ro.txt</FILENAME>"
                                                "<FILECONT>" + std::string(m.content == kDecoded ? "eA==" : "x") +
                                                "</FILECONT></KPXDATA>",
                                            &rc);
            ASSERT_EQ(0, rc) << m_err;
            std::string expectedFile = m.content == kDecoded ? bytes : text;
            if (m.content == kUtf8) AnsiToUtf8(expectedFile);
            EXPECT_EQ(expectedFile, ServerFile(user, up + "/a.txt"));
            const std::size_t at = answer.rfind("<ERRMSG>") + 8;
            const std::string refusal = answer.substr(at, answer.find("</ERRMSG>", at) - at);
            EXPECT_FALSE(refusal.empty());
            EXPECT_EQ(std::string(m.declaration) + "\r\n<BNKFTPPGK>" + Info("文件上传成功", "0", "a.txt") +
                          Info(refusal, "2", "ro.txt") + "\r\n</BNKFTPPGK>",
                      answer);
            // The refused file waits in FLPATH; the next request of that name replaces it.
            EXPECT_TRUE(FileExists(m_local.PathOf("out/ro.txt")));
            unlink(m_local.PathOf("out/ro.txt").c_str());
        }

        const std::string notice = std::string("回单\0\r\n", 7) + std::string(3000, 'n');
        PutServerFile(user, down + "/n1.txt", notice);
        const std::string path = DownloadFolder(m) + "/n1.txt";
        const std::string content = m.twice ? Base64Encode(Base64Encode(notice)) : Base64Encode(notice);
        EXPECT_EQ(NoticeAnswer({{m.bareName ? "n1.txt" : path, content}}, false), Poll());
        EXPECT_FALSE(FileExists(path));
        EXPECT_EQ(!m.deletesRemote, ServerHas(user, down + "/n1.txt"));
        if (m.deletesRemote) {
            EXPECT_EQ("(null)", Poll());
        }
        ::Release();
    }
}

const Member& Hsc() { return kMembers[1]; }
const Member& Bnp() { return kMembers[3]; }

struct BadRequest {
    const char* name;
    const Member* member;
    std::string message;
    std::string error;  // after "预处理业务报文失败:"; empty: the name check's refusal of refused
    std::string refused = std::string();
};

std::string Block(const std::string& name, const std::string& content) {
    return "<KPXDATA><FILENAME>" + name + "</FILENAME><FILECONT>" + content + "</FILECONT></KPXDATA>";
}

TEST_F(SftpFileBankTest, RequestsWithBadNamesOrContentFailAndLeaveNoFile) {
    const BadRequest cases[] = {
        {"DotDot", &Hsc(), Block("ok.txt", "1") + Block("../x", "2"), "", "../x"},
        {"Backslash", &Hsc(), Block("a\\b", "2"), "", "a\\b"},
        {"Absolute", &Hsc(), Block("/etc/x", "2"), "", "/etc/x"},
        {"Drive", &Hsc(), Block("C:x", "2"), "", "C:x"},
        {"Empty", &Hsc(), Block("", "2"), "写文件失败!"},
        {"ScbbNotBase64", &kMembers[8], Block("ok.txt", "AAAA") + Block("b.txt", "@@@"),
         "处理发送报文错误 FILECONT不是有效的Base64"},
        {"UobNotBase64", &kMembers[9], Block("b.txt", "QUJD="), "处理发送报文错误 FILECONT不是有效的Base64"},
    };
    for (const BadRequest& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, InitBank(*c.member)) << m_err;
        int rc = 0;
        EXPECT_EQ("(null)", Send(c.message, &rc));
        EXPECT_EQ(1, rc);
        const std::string error = m_err;
        EXPECT_EQ(0u, error.find("预处理业务报文失败:")) << error;
        std::string expected = c.error;
        if (expected.empty()) {
            EXPECT_FALSE(IsPlainFileName(c.refused, &expected));
        }
        EXPECT_EQ("预处理业务报文失败:" + expected, error);
        std::vector<std::string> left;
        ListFiles(m_local.PathOf("out"), left, true);
        EXPECT_TRUE(left.empty()) << left.front();
        ::Release();
    }
}

TEST_F(SftpFileBankTest, ReplyCutOffMidDocumentIsNoAnswer) {
    struct Probe : Norvabank::CHscBank {
        Probe() : CHscBank(5) {}
        using CHscBank::PostRequestRevDataHandle;
    } probe;
    const std::string whole = std::string(kIso) + "<elXmlIniPlus><Section SectionName=\"RESPONSE\"><elXmlProperty>"
                              "<Attribute key=\"ErrMsg\" value=\"a&amp;b&lt;c\"/><Attribute key=\"FileName\" "
                              "value=\"f&amp;.txt\"/><Attribute key=\"RetCod\" value=\"2\"/></elXmlProperty>"
                              "</Section></elXmlIniPlus>";
    char* out = nullptr;
    ASSERT_TRUE(probe.PostRequestRevDataHandle(whole, &out, m_err, sizeof m_err)) << m_err;
    // ERRMSG and FILENAME escaped, RETCOD as it is.
    EXPECT_EQ(std::string(kIso) + "\r\n<BNKFTPPGK>" + Info("a&amp;b&lt;c", "2", "f&amp;.txt") + "\r\n</BNKFTPPGK>",
              std::string(out));
    delete[] out;
    for (std::size_t cut : {whole.size() - 1, whole.size() / 2, std::size_t(30)}) {
        out = nullptr;
        EXPECT_FALSE(probe.PostRequestRevDataHandle(whole.substr(0, cut), &out, m_err, sizeof m_err));
        EXPECT_EQ(nullptr, out);
        EXPECT_EQ(std::string("处理返回报文错误"), m_err);
    }
}

struct BadKeys {
    const char* name;
    const Member* member;
    std::string script;
    std::string error;
};

TEST_F(SftpFileBankTest, EmptyOrUndecodableKeysAndRefusedChecksWriteNothing) {
    const std::string check = Ok("LGNCHECK", "LGNCHECKZ.RETCOD=0\n");
    const BadKeys cases[] = {
        {"EmptyPublic", &Hsc(), Ok("DCQYCSUM", "DCQYCSUMZ.PRJPUB=\nDCQYCSUMZ.PRJPRI=QUJD\n"),
         "登录校验失败：下载密钥内容为空！"},
        {"NotBase64", &kMembers[4], Ok("DCQYCSUM", "DCQYCSUMZ.PRJPUB=QUJD\nDCQYCSUMZ.PRJPRI=%%%%\n"),
         "登录校验失败：下载密钥内容为空！"},
        {"NoAnswerSection", &kMembers[5], Ok("DCQYCSUM", "!section=OTHERZ\n"), "登录校验失败：下载密钥内容为空！"},
        {"CheckWithoutRetcod", &kMembers[3], Ok("LGNCHECK", "LGNCHECKZ.ERRMSG=未开通\n"), "登录校验失败：未开通"},
        {"CheckRefused", &kMembers[6], Ok("LGNCHECK", "LGNCHECKZ.RETCOD=1\nLGNCHECKZ.ERRMSG=停用\n"),
         "登录校验失败：停用"},
        {"BackEndFails", &Hsc(), "[DCQYCSUM]\nSYCOMRETZ.ERRCOD=E000001\nSYCOMRETZ.ERRMSG=拒绝\n",
         "发送登录校验失败：E000001 拒绝:"},
    };
    for (const BadKeys& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteDirectory(m_root, true);
        ScriptBackEnd(c.script);
        ASSERT_EQ(0, InitBank(*c.member)) << m_err;
        EXPECT_EQ(1, ::Login("LGNNAM=op ;LGNPWD=secret", m_err, sizeof m_err));
        EXPECT_EQ(c.error, std::string(m_err));
        EXPECT_FALSE(FileExists(KeyFolder(c.member->bankType) + "/authorized_keys"));
        EXPECT_FALSE(FileExists(KeyFolder(c.member->bankType) + "/privatekey.ppk"));
        ::Release();
    }
}

TEST_F(SftpFileBankTest, LocalFilesAreHandedOverWithinTheLimits) {
    const testpeer::SshUser& user = Peer().KeyAndPasswordUser();
    RemoteFolder(user, "down-HscBlocking");
    WriteKeys(Hsc().bankType);
    const std::string folder = DownloadFolder(Hsc());
    ASSERT_TRUE(CreateDirectories((folder + "/sub").c_str()));
    auto put = [&](const std::string& name, std::size_t size) {
        WriteFileBytes(folder + "/" + name, std::string(size, 'a'));
        return folder + "/" + name;
    };

    // MAXFIL 12: 9 bytes (12 as Base64) go, 10 bytes (13) go to the error folder.
    const std::string nine = put("nine.txt", 9);
    const std::string ten = put("sub/ten.txt", 10);
    ASSERT_EQ(0, mkfifo((folder + "/pipe").c_str(), 0600));
    ASSERT_EQ(0, InitBank(Hsc(), "MAXFIL=12")) << m_err;
    EXPECT_EQ(NoticeAnswer({{nine, Base64Encode(std::string(9, 'a'))}}, false), Poll());
    EXPECT_FALSE(FileExists(ten));
    EXPECT_EQ(std::string(10, 'a'), ReadFileBytes(m_root + "/Data/error/ten.txt"));
    // The FIFO is neither read nor moved.
    EXPECT_TRUE(FileExists(folder + "/pipe"));
    ::Release();
    unlink((folder + "/pipe").c_str());

    // MAXXML passed by the second file: one handed over, LocalMore, the other next time.
    const std::string a = put("a.txt", 30), b = put("b.txt", 30);
    ASSERT_EQ(0, InitBank(Hsc(), "MAXXML=0x40 ;ORIFIL=true")) << m_err;
    ASSERT_TRUE(CreateDirectories((m_root + "/Data/Save/HSC").c_str()));
    WriteFileBytes(m_root + "/Data/Save/HSC/a.txt", "old");
    WriteFileBytes(m_root + "/Data/Save/HSC/b.txt", "old");
    std::vector<std::string> listed;
    ListFiles(folder, listed, true);
    ASSERT_EQ(2u, listed.size());
    const std::string first = GetFileNameFromPath(listed[0]), second = GetFileNameFromPath(listed[1]);
    EXPECT_EQ(NoticeAnswer({{listed[0], Base64Encode(std::string(30, 'a'))}}, true), Poll());
    EXPECT_EQ(NoticeAnswer({{listed[1], Base64Encode(std::string(30, 'a'))}}, false), Poll());
    // The Save folder never loses a copy.
    EXPECT_EQ("old", ReadFileBytes(m_root + "/Data/Save/HSC/" + first));
    EXPECT_EQ(std::string(30, 'a'), ReadFileBytes(m_root + "/Data/Save/HSC/" + first + ".1"));
    EXPECT_EQ(std::string(30, 'a'), ReadFileBytes(m_root + "/Data/Save/HSC/" + second + ".1"));
    EXPECT_EQ("(null)", Poll());
    ::Release();

    // A Save folder that cannot be made keeps the file for the next call.
    const std::string kept = put("kept.txt", 5);
    DeleteDirectory(m_root + "/Data/Save", true);
    WriteFileBytes(m_root + "/Data/Save", "not a folder");
    ASSERT_EQ(0, InitBank(Hsc(), "ORIFIL=true")) << m_err;
    EXPECT_EQ("(null)", Poll());
    EXPECT_EQ("aaaaa", ReadFileBytes(kept));
    ::Release();
    unlink((m_root + "/Data/Save").c_str());
    ASSERT_EQ(0, InitBank(Hsc(), "ORIFIL=true")) << m_err;
    EXPECT_EQ(NoticeAnswer({{kept, Base64Encode("aaaaa")}}, false), Poll());
    EXPECT_EQ("aaaaa", ReadFileBytes(m_root + "/Data/Save/HSC/kept.txt"));
    ::Release();

    // Hexadecimal MAXXML is read as such.
    put("c.txt", 3);
    ASSERT_EQ(0, InitBank(Hsc(), "MAXXML=0x1400000")) << m_err;
    EXPECT_NE("(null)", Poll());
    ::Release();
}

// BNP makes its error and Save folders before it touches a file: while either cannot be
// made, every file waits in the download folder.
TEST_F(SftpFileBankTest, BnpKeepsEveryFileUntilItsFoldersCanBeMade) {
    RemoteFolder(Peer().KeyAndPasswordUser(), "down-Bnp");
    WriteKeys(Bnp().bankType);
    const std::string folder = DownloadFolder(Bnp());
    ASSERT_TRUE(CreateDirectories(folder.c_str()));
    WriteFileBytes(folder + "/f.txt", "bnp file");
    for (const char* blocked : {"Data/error", "Data/SAVE"}) {
        SCOPED_TRACE(blocked);
        ASSERT_TRUE(CreateDirectories((m_root + "/" + blocked).c_str()));
        WriteFileBytes(m_root + "/" + blocked + "/BNP", "not a folder");
        ASSERT_EQ(0, InitBank(Bnp())) << m_err;
        EXPECT_EQ("(null)", Poll());
        EXPECT_EQ("bnp file", ReadFileBytes(folder + "/f.txt"));
        ::Release();
        unlink((m_root + "/" + blocked + "/BNP").c_str());
    }
    ASSERT_EQ(0, InitBank(Bnp())) << m_err;
    EXPECT_EQ(NoticeAnswer({{"f.txt", Base64Encode("bnp file")}}, false), Poll());
    EXPECT_FALSE(FileExists(folder + "/f.txt"));
}

TEST_F(SftpFileBankTest, NoRootFolderFailsLoginAndPoll) {
    WriteFileBytes(m_local.PathOf("sc.conf"), "BaseInfo.AppName=SftpFileBank\nLoginInfo.CorpID=P0001\n"
                                              "Module.Application.QVCom=" + HostLibraryPath("QVCom.so") + "\n");
    Hook<int (*)()>("sc.so", "sample_sc_reload")();
    ScriptBackEnd(FullScript());
    ASSERT_EQ(0, InitBank(Hsc())) << m_err;
    EXPECT_EQ(1, ::Login("LGNNAM=op", m_err, sizeof m_err));
    EXPECT_EQ(std::string("发送登录校验失败：本地根目录LocalFile.RootDir未配置"), m_err);
    EXPECT_EQ("(null)", Poll(1));
    EXPECT_EQ(std::string("本地根目录LocalFile.RootDir未配置"), m_err);
}

TEST_F(SftpFileBankTest, SessionCutDuringTheDownloadHandsOverNoPartialFile) {
    const testpeer::SshUser& user = Peer().KeyAndPasswordUser();
    const std::string down = RemoteFolder(user, "down-HscBlocking");
    const std::string bytes = testsupport::PseudoRandomBytes(3 * 1024 * 1024, 7);
    PutServerFile(user, down + "/big.dat", bytes);
    WriteKeys(Hsc().bankType);
    const std::string whole = NoticeAnswer({{DownloadFolder(Hsc()) + "/big.dat", Base64Encode(bytes)}}, false);
    int cut = 0;
    for (std::size_t after : {3000u, 9000u, 14000u, 20000u}) {
        SCOPED_TRACE(after);
        testpeer::TcpRelay relay(Peer().Port());
        TrustPort(relay.Port());
        relay.SetFault(1, after, testpeer::TcpRelay::Fault::Cut);
        ASSERT_EQ(0, InitBank(Hsc(), "SFTPPT=" + std::to_string(relay.Port()) + " ;MAXFIL=0x7fffffff")) << m_err;
        const std::string answer = Poll();
        if (answer == "(null)") {
            ++cut;
        } else {
            EXPECT_EQ(whole, answer);
        }
        std::vector<std::string> left;
        ListFiles(DownloadFolder(Hsc()), left, true);
        EXPECT_TRUE(left.empty()) << left.front();
        ::Release();
    }
    EXPECT_GT(cut, 0);
    // The cuts late in the session fall inside the transfer; without the fault the whole file comes.
    ASSERT_EQ(0, InitBank(Hsc(), "MAXFIL=0x7fffffff")) << m_err;
    EXPECT_EQ(whole, Poll());
}

TEST_F(SftpFileBankTest, TwoThreadsOfOneBankTypeHandEachFileOverOnce) {
    RemoteFolder(Peer().KeyAndPasswordUser(), "down-HscBlocking");
    WriteKeys(Hsc().bankType);
    const std::string folder = DownloadFolder(Hsc());
    ASSERT_TRUE(CreateDirectories(folder.c_str()));
    constexpr int kFiles = 24;
    for (int i = 0; i < kFiles; ++i) WriteFileBytes(folder + "/f" + std::to_string(i), std::string(40, 'a' + i % 26));
    std::mutex lock;
    std::map<std::string, int> handed;
    auto poller = [&] {
        char err[512] = {};
        const std::string init = InitText(Hsc(), "MAXXML=1");
        if (::Init(init.c_str(), Sc().Handle(), 0, 0, err, sizeof err) != 0) return;
        for (int round = 0; round < kFiles + 2; ++round) {
            char* out = nullptr;
            ::GetNewNotice("", &out, err, sizeof err);
            if (!out) break;
            const std::string answer = out;
            ::FreeBuffer(out);
            std::lock_guard<std::mutex> guard(lock);
            for (std::size_t at = answer.find("key=\"FILNAM\" value=\""); at != std::string::npos;
                 at = answer.find("key=\"FILNAM\" value=\"", at + 1)) {
                const std::size_t start = at + 21;
                ++handed[answer.substr(start, answer.find('"', start) - start)];
            }
        }
        ::Release();
    };
    std::thread first(poller), second(poller);
    first.join();
    second.join();
    EXPECT_EQ(static_cast<std::size_t>(kFiles), handed.size());
    for (const auto& entry : handed) EXPECT_EQ(1, entry.second) << entry.first;
}

TEST_F(SftpFileBankTest, LogsShowNoFileContentNoKeyAndNoPassword) {
    testsupport::ScopedEnv logKey{"NORVABANK_LOG_KEY", "20261221"};
    testsupport::FakeClock clock{testsupport::LocalUnixMillis(2026, 12, 21, 10)};
    testsupport::ScopedClock useClock{clock};
    ScriptBackEnd(FullScript());
    ASSERT_EQ(0, InitBank(Hsc())) << m_err;
    ASSERT_EQ(0, ::Login("LGNNAM=op ;LGNPWD=Login-Secret-77", m_err, sizeof m_err)) << m_err;
    int rc = 0;
    Send(Block("pay.txt", "Content-Secret-4242") + Block("../x", "y"), &rc);
    EXPECT_EQ(1, rc);
    std::vector<LogEntry> entries;
    std::string error;
    ASSERT_TRUE(ReadLogFolder(m_local.PathOf("logs/2026/20261221/"), "20261221", entries, &error)) << error;
    std::string all;
    for (const LogEntry& entry : entries) all += entry.text;
    EXPECT_NE(std::string::npos, all.find("文件内容日志中不显示(19字节)")) << all;
    for (const std::string& secret :
         {std::string("Content-Secret-4242"), std::string("Login-Secret-77"), Peer().KeyAndPasswordUser().password,
          Base64Encode(ReadFileBytes(Peer().PhraseKeyPrivate())).substr(0, 40), std::string("BEGIN OPENSSH")}) {
        EXPECT_EQ(std::string::npos, all.find(secret)) << secret;
    }
}

}  // namespace
