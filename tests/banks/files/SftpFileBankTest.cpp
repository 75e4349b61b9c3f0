// The SFTP file-exchange members through the exported functions against the program's sshd:
// Login downloads the key pair from the sample back end and registers the login, a Request's
// files reach the server after the member's conversion (one refused by the server), and
// GetNewNotice hands the bank's file over as the notice file answer; and the same under faults.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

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
#include "foundation/QVString.h"
#include "norvabank.h"
#include "peers/TcpRelay.h"
#include "platform/DynamicLibrary.h"
#include "support/TestSupport.h"
#include "tools/LogReader.h"

namespace {

using testsupport::HostLibraryPath;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// How a request's FILECONT is expected to reach the server: kUtf8 passed through AnsiToUtf8, kAsIs
// byte for byte, kDecoded sent as Base64 and stored as the bytes it decodes to. The first test
// derives both what it sends and what it expects from this value.
enum Content { kUtf8, kAsIs, kDecoded };

// One adapter under test and what the host and the server see of it. The tests are driven by these
// rows, so a member that behaves differently is described here rather than by a branch on its
// name.
struct Member {
    // Also the suffix of the remote folders, "up-" and "down-", so two rows of one bank type still
    // have separate folders on the server.
    const char* name;
    const char* bankType;
    const char* version;
    // Value of the NONBLK item; an empty string leaves the item out of the init text, which gives
    // the blocking connector.
    const char* nonBlock;
    std::vector<std::string> backEnd;  // exchanges Login makes, in order
    const char* declaration;           // "" when the host gets the connector's reply itself
    Content content;
    // True when a file handed to the host is gone from the server afterwards, so that a second
    // poll finds nothing.
    bool deletesRemote;
    // FILNAM in the notice answer is the file name alone instead of the full local path.
    bool bareName;
    // The notice content is Base64 of Base64 rather than encoded once.
    bool twice;
};

// Compared byte for byte at the start of the answers, so spacing and quotes count.
const char kIso[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
const char kGbk[] = "<?xml version=\"1.0\" encoding=\"GBK\"?>";
// The exchanges of a Login that first downloads the key pair with DCQYCSUM and then sends
// DCLGNPCK, whose document carries BNKBAK=SAVE.
const std::vector<std::string> kKeysSave = {"DCQYCSUM", "DCLGNPCK"};

// Other tests pick rows by position: Hsc() is 1, Bnp() is 3, and the case tables use 4, 5, 6, 8
// and 9 directly. Append new rows at the end, or adjust those indexes too.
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

// One section of the back-end script with a successful return code. Sections are joined by plain
// concatenation, so entries must end in a line break or the next section header would run into the
// last value.
std::string Ok(const std::string& code, const std::string& entries = std::string()) {
    return "[" + code + "]\nSYCOMRETZ.ERRCOD=0000000\n" + entries;
}

// One file's result as the members write it, line breaks and indentation included. Values go in as
// given, so a caller expecting escaped text passes it already escaped. The arguments come in the
// order ERRMSG, RETCOD, FILENAME.
std::string Info(const std::string& errMsg, const std::string& retCod, const std::string& name) {
    return "\r\n    <INFO>\r\n        <ERRMSG>" + errMsg + "</ERRMSG>\r\n        <RETCOD>" + retCod +
           "</RETCOD>\r\n        <FILENAME>" + name + "</FILENAME>\r\n    </INFO>";
}

// The exact answer of GetNewNotice for the given pairs of name and encoded content. The content
// goes to FILCNT and the name to FILNAM; with more set, the LocalMore section follows, which tells
// the host that further files wait locally.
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

// Fixture for the file members: it points the sample back end at a script file, builds init texts
// from a Member row and wraps Init, Request and GetNewNotice. The usual order in a test is
// ScriptBackEnd, InitBank, Login or WriteKeys, then Poll or Send, then Release before another
// InitBank.
class SftpFileBankTest : public sftptest::SftpBankTest {
protected:
    // The handle is released from its owner and kept for the whole process, so symbols taken from
    // it stay valid between tests. A name other than "sc.so" gives QVCom.so.
    static platform::DynamicLibrary& Library(const char* name) {
        static auto* qvcom = testsupport::OpenHostLibrary("QVCom.so").release();
        return std::string(name) == "sc.so" ? Sc() : *qvcom;
    }
    template <class Fn>
    static Fn Hook(const char* library, const char* name) {
        // Nothing checks the cast: Fn has to match the exported function's real signature, or the
        // call is undefined.
        return reinterpret_cast<Fn>(Library(library).Symbol(name));
    }

    std::string Config() const override {
        // m_root carries no trailing slash while the configured root folder needs its own, hence
        // the "/" at the start of the next piece. The base sets m_root before it calls this
        // method.
        return "BaseInfo.AppName=SftpFileBank\nLoginInfo.CorpID=P0001\nLocalFile.RootDir=" + m_root +
               "/\nExtInfo.logPath=" + m_local.PathOf("logs/") + "\n";
    }
    void SetUp() override {
        SftpBankTest::SetUp();
        // A failed ASSERT in the base leaves just the base's SetUp; without this check the rest
        // would run on a half-built fixture.
        if (HasFatalFailure()) return;
        // The variable is set before ScriptBackEnd resets the library, so that the reset already
        // meets the path of this test's script.
        m_script.Set(m_local.PathOf("qvcom.script").c_str());
        ScriptBackEnd("");
    }
    void TearDown() override {
        // The base releases the thread's bank first, while the back end it may still use is in its
        // scripted state; the sample library is reset after that.
        SftpBankTest::TearDown();
        Hook<void (*)()>("QVCom.so", "sample_qvcom_reset")();
    }

    // Replaces the script and starts the sample back end afresh. The file is written before the
    // reset, so the restarted library meets the new text. Call it before a Login whose exchanges
    // are to be counted.
    void ScriptBackEnd(const std::string& script) {
        WriteFileBytes(m_local.PathOf("qvcom.script"), script);
        Hook<void (*)()>("QVCom.so", "sample_qvcom_reset")();
    }
    // Base64 lets a key of several lines stand as one value of the line-based script. Login is
    // expected to decode both values and store the original bytes.
    std::string KeyScript() const {
        return Ok("DCQYCSUM", "DCQYCSUMZ.PRJPUB=" + Base64Encode(ReadFileBytes(Peer().PhraseKeyPublic())) +
                                  "\nDCQYCSUMZ.PRJPRI=" + Base64Encode(ReadFileBytes(Peer().PhraseKeyPrivate())) + "\n");
    }
    // Answers for the three exchanges named in kMembers, so one script serves each row whichever
    // of them its Login makes.
    std::string FullScript() const {
        return KeyScript() + Ok("LGNCHECK", "LGNCHECKZ.RETCOD=0\n") + Ok("DCLGNPCK", "DCLGNPCKZ.MSGDAT=\n");
    }
    // Exchanges since the last ScriptBackEnd; the first test compares this with the length of a
    // row's backEnd list.
    int Calls() { return Hook<int (*)(int)>("QVCom.so", "sample_qvcom_calls")(3); }
    std::string LastDocument() {
        auto hook = Hook<int (*)(int, char*, int)>("QVCom.so", "sample_qvcom_last_document");
        // The first call passes no buffer and just asks for the length. A negative result is
        // raised to 0, and the extra byte holds the terminating NUL, so without a document the
        // zero-filled buffer reads as an empty string.
        std::vector<char> buffer(static_cast<std::size_t>(std::max(0, hook(3, nullptr, 0))) + 1);
        hook(3, buffer.data(), static_cast<int>(buffer.size()));
        return buffer.data();
    }

    // The complete init text for a row, reaching the server as the user who needs both key and
    // password. The items of more go last and replace an earlier item of the same key: "SFTPPT="
    // with a relay's port sends the session through the relay although SftpItems already gave the
    // server's port.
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
        // Cleared first so that a message printed by a failing assertion comes from this call and
        // not from an earlier one.
        m_err[0] = '\0';
        return ::Init(InitText(m, more).c_str(), Sc().Handle(), 0, 0, m_err, sizeof m_err);
    }
    // Fetches the next notice and gives it back as a string, freeing the library's buffer after
    // the copy. A null buffer becomes "(null)", which keeps "nothing to hand over" apart from an
    // empty answer. m_err stays filled for the caller to examine.
    std::string Poll(int expected = 0) {
        char* out = nullptr;
        m_err[0] = '\0';
        // EXPECT rather than ASSERT, since an ASSERT cannot be used in a function that returns a
        // value. Expected is 0 even for many failed downloads; those show in m_err and in the
        // missing answer.
        EXPECT_EQ(expected, ::GetNewNotice("", &out, m_err, sizeof m_err)) << m_err;
        const std::string answer = out ? out : "(null)";
        if (out) ::FreeBuffer(out);
        return answer;
    }
    // Sends one file request and returns the answer under the same "(null)" convention as Poll.
    // The return code goes to result unchecked, because a file the bank refused still gives 0 and
    // is told by its RETCOD.
    std::string Send(const std::string& message, int* result = nullptr) {
        char* out = nullptr;
        m_err[0] = '\0';
        const int rc = ::Request("TRSCOD=SNDFIL", message.c_str(), &out, m_err, sizeof m_err);
        if (result) *result = rc;
        const std::string answer = out ? out : "(null)";
        if (out) ::FreeBuffer(out);
        return answer;
    }
    // Named by bank type and not by row, so HscBlocking and HscNonBlocking share one download
    // folder.
    std::string DownloadFolder(const Member& m) const { return m_root + "/Data/" + m.bankType; }

    testsupport::ScopedEnv m_script{"NORVABANK_SAMPLE_QVCOM_SCRIPT", nullptr};
};

TEST_F(SftpFileBankTest, EachMemberLogsInSendsFilesAndHandsOverTheBanksFile) {
    const testpeer::SshUser& user = Peer().KeyAndPasswordUser();
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        ScriptBackEnd(FullScript());
        // An empty root makes sure the key files compared below were written for this row and not
        // left by the one before.
        DeleteDirectory(m_root, true);
        // True for HAS alone, whose exchanges are LGNCHECK and DCLGNPCK: its Login downloads no
        // keys, so the test has to put them in place before the first connection.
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
        // The mode is checked where Login wrote the private key. For HAS the test wrote the file
        // itself, so its mode says nothing about the member.
        if (m.backEnd.back() == "DCQYCSUM" || m.backEnd.front() == "DCQYCSUM") {
            EXPECT_EQ(0600u, st.st_mode & 0777);
        }
        const std::string last = LastDocument();
        // The last document shows that the exchanges came in the expected order: a row ending in
        // DCLGNPCK must have asked for a save, one ending in DCQYCSUM must have asked for the SSH2
        // keys.
        if (m.backEnd.back() == "DCLGNPCK") {
            EXPECT_NE(std::string::npos, last.find("key=\"BNKBAK\" value=\"SAVE\"")) << last;
        } else {
            EXPECT_NE(std::string::npos, last.find("key=\"CRTTYP\" value=\"SSH2\"")) << last;
        }

        // One file the server takes, one whose name is a folder of root's there.
        ASSERT_EQ(0, mkdir((user.home + "/" + up + "/ro.txt").c_str(), 0755));
        // Holds a bare & and < although it travels between tags: the members have to take FILECONT
        // literally, without unescaping it or stopping at the <.
        const std::string text = "付款明细 & <1024.00>\r\n";
        // The explicit length 5 keeps the NUL and the \x01 after it; built from the bare literal,
        // the string would end after "H|". Such bytes can reach a member only as Base64.
        const std::string bytes = std::string("H|\0|\x01", 5) + "付款";
        int rc = -1;
        // BNP: the host has placed the file in FLPATH itself and the request just names it. The
        // connector's report comes back unchanged, with attributes instead of the ERRMSG blocks of
        // the other members.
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
            // A decoding member gets the bytes as Base64 and must store them decoded; the others
            // get the text directly. The second file follows the same rule: "eA==" is Base64 of
            // "x".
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
            // The last ERRMSG belongs to ro.txt; 8 is the length of "<ERRMSG>". The refusal's
            // wording is not fixed by the test, so it is taken from the answer, required to be
            // non-empty, and put into the expected text.
            const std::size_t at = answer.rfind("<ERRMSG>") + 8;
            const std::string refusal = answer.substr(at, answer.find("</ERRMSG>", at) - at);
            EXPECT_FALSE(refusal.empty());
            EXPECT_EQ(std::string(m.declaration) + "\r\n<BNKFTPPGK>" + Info("文件上传成功", "0", "a.txt") +
                          Info(refusal, "2", "ro.txt") + "\r\n</BNKFTPPGK>",
                      answer);
            // The refused file waits in FLPATH; the next request of that name replaces it.
            EXPECT_TRUE(FileExists(m_local.PathOf("out/ro.txt")));
            // FLPATH is shared by all rows of the loop; removing the refused file keeps it from
            // being around for the next one.
            unlink(m_local.PathOf("out/ro.txt").c_str());
        }

        // The NUL near the start and the long tail show that a notice is carried by its length and
        // not as a C string.
        const std::string notice = std::string("回单\0\r\n", 7) + std::string(3000, 'n');
        PutServerFile(user, down + "/n1.txt", notice);
        const std::string path = DownloadFolder(m) + "/n1.txt";
        const std::string content = m.twice ? Base64Encode(Base64Encode(notice)) : Base64Encode(notice);
        EXPECT_EQ(NoticeAnswer({{m.bareName ? "n1.txt" : path, content}}, false), Poll());
        // A file handed over has left the download folder, otherwise the next poll would hand it
        // over again.
        EXPECT_FALSE(FileExists(path));
        EXPECT_EQ(!m.deletesRemote, ServerHas(user, down + "/n1.txt"));
        // Where the member leaves the file on the server, another poll could fetch it once more,
        // so the empty second answer is required just of the members that delete.
        if (m.deletesRemote) {
            EXPECT_EQ("(null)", Poll());
        }
        ::Release();
    }
}

// The blocking HSC row, the default subject of the tests below.
const Member& Hsc() { return kMembers[1]; }
const Member& Bnp() { return kMembers[3]; }

// A request that must fail before anything is sent, with the member that receives it and the text
// expected in m_err.
struct BadRequest {
    const char* name;
    const Member* member;
    std::string message;
    std::string error;  // after "预处理业务报文失败:"; empty: the name check's refusal of refused
    std::string refused = std::string();
};

// One file of a request. Nothing is escaped, which lets the tests pass names and contents a
// careful host would never send.
std::string Block(const std::string& name, const std::string& content) {
    return "<KPXDATA><FILENAME>" + name + "</FILENAME><FILECONT>" + content + "</FILECONT></KPXDATA>";
}

TEST_F(SftpFileBankTest, RequestsWithBadNamesOrContentFailAndLeaveNoFile) {
    // DotDot and ScbbNotBase64 put a good file ahead of the bad one: the whole request must fail
    // and the good file must not stay behind in FLPATH. "AAAA" is valid Base64, while "QUJD=" is a
    // complete group with a stray padding sign.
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
        // For a refused name the reason is taken from IsPlainFileName itself, so the test demands
        // the helper's own text without fixing its wording. The call also proves that the helper
        // refuses the name.
        if (expected.empty()) {
            EXPECT_FALSE(IsPlainFileName(c.refused, &expected));
        }
        EXPECT_EQ("预处理业务报文失败:" + expected, error);
        // FLPATH must be empty again, including files prepared before the failing block.
        std::vector<std::string> left;
        ListFiles(m_local.PathOf("out"), left, true);
        EXPECT_TRUE(left.empty()) << left.front();
        ::Release();
    }
}

// A request's file replaces a link planted at its name in FLPATH: the link's target keeps its
// bytes and the bank gets the host's.
TEST_F(SftpFileBankTest, ARequestFileReplacesALinkAtItsName) {
    const testpeer::SshUser& user = Peer().KeyAndPasswordUser();
    const std::string up = RemoteFolder(user, "up-HscBlocking");
    // No Login runs in this test, so the key pair the connector reads is put in place by hand.
    WriteKeys(Hsc().bankType);
    const std::string victim = m_root + "/victim.dat";
    WriteFileBytes(victim, "victim");
    ASSERT_TRUE(CreateDirectories(m_local.PathOf("out").c_str()));
    ASSERT_EQ(0, symlink(victim.c_str(), m_local.PathOf("out/pay.txt").c_str()));
    ASSERT_EQ(0, InitBank(Hsc())) << m_err;
    int rc = -1;
    // Two blocks of one name within a request add up to a single file: "pay 1" and " pay 2" arrive
    // as "pay 1 pay 2". The link must therefore be replaced at the first block without the second
    // block wiping what the first one wrote.
    Send(Block("pay.txt", "pay 1") + Block("pay.txt", " pay 2"), &rc);
    EXPECT_EQ(0, rc) << m_err;
    EXPECT_EQ("victim", ReadFileBytes(victim));
    EXPECT_EQ("pay 1 pay 2", ServerFile(user, up + "/pay.txt"));
    ::Release();
}

TEST_F(SftpFileBankTest, ReplyCutOffMidDocumentIsNoAnswer) {
    // The using declaration makes the handler callable from the test, so a report can be passed in
    // directly, with no server and no Init.
    struct Probe : Norvabank::CHscBank {
        Probe() : CHscBank(5) {}
        using CHscBank::PostRequestRevDataHandle;
    } probe;
    // The attributes are escaped XML, so the handler reads a&b<c and has to escape it again for
    // its own answer. Copying without unescaping and unescaping without escaping would both show
    // in the comparison below.
    const std::string whole = std::string(kIso) + "<elXmlIniPlus><Section SectionName=\"RESPONSE\"><elXmlProperty>"
                              "<Attribute key=\"ErrMsg\" value=\"a&amp;b&lt;c\"/><Attribute key=\"FileName\" "
                              "value=\"f&amp;.txt\"/><Attribute key=\"RetCod\" value=\"2\"/></elXmlProperty>"
                              "</Section></elXmlIniPlus>";
    char* out = nullptr;
    ASSERT_TRUE(probe.PostRequestRevDataHandle(whole, &out, m_err, sizeof m_err)) << m_err;
    // ERRMSG, FILENAME and RETCOD escaped.
    EXPECT_EQ(std::string(kIso) + "\r\n<BNKFTPPGK>" + Info("a&amp;b&lt;c", "2", "f&amp;.txt") + "\r\n</BNKFTPPGK>",
              std::string(out));
    // Called directly, the handler leaves the caller an array to delete; there is no FreeBuffer in
    // this path.
    delete[] out;
    // Three depths of truncation: just the final ">" missing, the middle of the document, and 30
    // bytes, which ends inside the 43-byte XML declaration. Even the first must not pass for a
    // complete report.
    for (std::size_t cut : {whole.size() - 1, whole.size() / 2, std::size_t(30)}) {
        // Reset before each cut, so that the null check proves the handler set no buffer on
        // failure and not that an old pointer was overwritten.
        out = nullptr;
        EXPECT_FALSE(probe.PostRequestRevDataHandle(whole.substr(0, cut), &out, m_err, sizeof m_err));
        EXPECT_EQ(nullptr, out);
        EXPECT_EQ(std::string("处理返回报文错误"), m_err);
    }
}

// The report's values reach the answer escaped, the return code too, and a NUL, at which the
// host would cut its answer off, as "?".
TEST_F(SftpFileBankTest, ReportValuesCannotEndOrBreakTheAnswer) {
    struct Probe : Norvabank::CHscBank {
        Probe() : CHscBank(5) {}
        using CHscBank::PostRequestRevDataHandle;
    } probe;
    // The NUL is inserted as a one-character string because a literal would end there. The RetCod
    // value unescapes to "2</RETCOD>", which would close the element early if it were written to
    // the answer as it is.
    const std::string report = std::string(kIso) + "<elXmlIniPlus><Section SectionName=\"RESPONSE\"><elXmlProperty>"
                               "<Attribute key=\"ErrMsg\" value=\"a" + std::string(1, '\0') + "b\"/>"
                               "<Attribute key=\"FileName\" value=\"f.txt\"/><Attribute key=\"RetCod\" "
                               "value=\"2&lt;/RETCOD&gt;\"/></elXmlProperty></Section></elXmlIniPlus>";
    char* out = nullptr;
    ASSERT_TRUE(probe.PostRequestRevDataHandle(report, &out, m_err, sizeof m_err)) << m_err;
    EXPECT_EQ(std::string(kIso) + "\r\n<BNKFTPPGK>" + Info("a?b", "2&lt;/RETCOD&gt;", "f.txt") + "\r\n</BNKFTPPGK>",
              std::string(out));
    delete[] out;
}

// A back-end script under which Login must fail, and the complete text it must leave in m_err.
struct BadKeys {
    const char* name;
    const Member* member;
    std::string script;
    std::string error;
};

TEST_F(SftpFileBankTest, EmptyOrUndecodableKeysAndRefusedChecksWriteNothing) {
    const std::string check = Ok("LGNCHECK", "LGNCHECKZ.RETCOD=0\n");
    // EmptyPublic pairs an empty public key with a usable private one, NotBase64 the other way
    // round. Since neither file may exist afterwards, both keys have to be checked before the
    // first is written. An undecodable key counts as empty, and a check answer without RETCOD
    // counts as refused.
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
        // Without this, key files from an earlier case could make the checks at the end of the
        // loop fail for the wrong reason.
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
    // The remote folder exists but is empty, so what the polls hand over comes from the local
    // download folder alone. Files already lying there are handed over like fresh downloads.
    RemoteFolder(user, "down-HscBlocking");
    WriteKeys(Hsc().bankType);
    const std::string folder = DownloadFolder(Hsc());
    ASSERT_TRUE(CreateDirectories((folder + "/sub").c_str()));
    // Creates a file of the given size below the download folder and returns its full path, the
    // form in which HSC reports it in FILNAM.
    auto put = [&](const std::string& name, std::size_t size) {
        WriteFileBytes(folder + "/" + name, std::string(size, 'a'));
        return folder + "/" + name;
    };

    // MAXFIL 12: 9 bytes (12 as Base64) go, 10 bytes (13) go to the error folder.
    const std::string nine = put("nine.txt", 9);
    const std::string ten = put("sub/ten.txt", 10);
    // Opening a FIFO for reading waits for a writer, and there is none here: a poll that tried to
    // read it would hang instead of failing.
    ASSERT_EQ(0, mkfifo((folder + "/pipe").c_str(), 0600));
    WriteFileBytes(m_root + "/secret.pem", "PRIVATE");
    // The link sits in the download folder but leads outside it; following it would hand the host
    // a file that never came from the bank.
    ASSERT_EQ(0, symlink((m_root + "/secret.pem").c_str(), (folder + "/key.txt").c_str()));
    ASSERT_EQ(0, InitBank(Hsc(), "MAXFIL=12")) << m_err;
    EXPECT_EQ(NoticeAnswer({{nine, Base64Encode(std::string(9, 'a'))}}, false), Poll());
    EXPECT_FALSE(FileExists(ten));
    EXPECT_EQ(std::string(10, 'a'), ReadFileBytes(m_root + "/Data/error/ten.txt"));
    // The FIFO and the link to a file outside are neither read nor moved.
    EXPECT_TRUE(FileExists(folder + "/pipe"));
    EXPECT_EQ("PRIVATE", ReadFileBytes(folder + "/key.txt"));
    ::Release();
    // Both entries must go before the next part, which expects exactly two files in the listing.
    unlink((folder + "/pipe").c_str());
    unlink((folder + "/key.txt").c_str());

    // MAXXML passed by the second file: one handed over, LocalMore, the other next time.
    const std::string a = put("a.txt", 30), b = put("b.txt", 30);
    ASSERT_EQ(0, InitBank(Hsc(), "MAXXML=0x40 ;ORIFIL=true")) << m_err;
    ASSERT_TRUE(CreateDirectories((m_root + "/Data/Save/HSC").c_str()));
    // Older copies of the same names force the move to choose another one: the new file must end
    // up as a.txt.1 beside the untouched a.txt.
    WriteFileBytes(m_root + "/Data/Save/HSC/a.txt", "old");
    WriteFileBytes(m_root + "/Data/Save/HSC/b.txt", "old");
    // The order in which a folder lists its entries is not fixed, so the test asks ListFiles for
    // it instead of assuming a.txt comes first.
    std::vector<std::string> listed;
    ListFiles(folder, listed, true);
    ASSERT_EQ(2u, listed.size());
    const std::string first = GetFileNameFromPath(listed[0]), second = GetFileNameFromPath(listed[1]);
    // LocalMore is set while the second file is still waiting and absent from the answer that
    // hands over the last one.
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
    // A plain file at the name of the Save folder makes creating that folder fail, for root as
    // well.
    WriteFileBytes(m_root + "/Data/Save", "not a folder");
    ASSERT_EQ(0, InitBank(Hsc(), "ORIFIL=true")) << m_err;
    EXPECT_EQ("(null)", Poll());
    EXPECT_EQ("aaaaa", ReadFileBytes(kept));
    ::Release();
    // With the obstacle gone, the same file is handed over and saved, which shows that the failed
    // poll lost nothing.
    unlink((m_root + "/Data/Save").c_str());
    ASSERT_EQ(0, InitBank(Hsc(), "ORIFIL=true")) << m_err;
    EXPECT_EQ(NoticeAnswer({{kept, Base64Encode("aaaaa")}}, false), Poll());
    EXPECT_EQ("aaaaa", ReadFileBytes(m_root + "/Data/Save/HSC/kept.txt"));
    ::Release();

    // Hexadecimal MAXXML is read as such.
    put("c.txt", 3);
    // 0x1400000 is 20971520, far above the 4 characters that the 3-byte file takes as Base64.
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
    // Each folder is blocked in turn while the other can be made, so one missing folder is enough
    // to hold the file back.
    for (const char* blocked : {"Data/error", "Data/SAVE"}) {
        SCOPED_TRACE(blocked);
        ASSERT_TRUE(CreateDirectories((m_root + "/" + blocked).c_str()));
        // A plain file named BNP stands where the member needs its folder of that name.
        WriteFileBytes(m_root + "/" + blocked + "/BNP", "not a folder");
        ASSERT_EQ(0, InitBank(Bnp())) << m_err;
        EXPECT_EQ("(null)", Poll());
        EXPECT_EQ("bnp file", ReadFileBytes(folder + "/f.txt"));
        ::Release();
        unlink((m_root + "/" + blocked + "/BNP").c_str());
    }
    ASSERT_EQ(0, InitBank(Bnp())) << m_err;
    // Once both folders can be made, the waiting file goes out under its bare name, as BNP reports
    // it.
    EXPECT_EQ(NoticeAnswer({{"f.txt", Base64Encode("bnp file")}}, false), Poll());
    EXPECT_FALSE(FileExists(folder + "/f.txt"));
}

// Each member's file handling writes its own lines: BNP names the file and the folder, CIT and
// DBS report a failed move through MoveFileByName (CIT with the system's error code), the others
// name the folder they cannot make or the file they cannot move.
TEST_F(SftpFileBankTest, FileHandlingLogsTheMembersOwnLines) {
    // The same key is passed to ReadLogFolder below; the two must agree for the entries to be read
    // back.
    testsupport::ScopedEnv logKey{"NORVABANK_LOG_KEY", "20261221"};
    // Fixes the log's day, and with it the folder 2026/20261221 that the test reads. The clock is
    // declared before the ScopedClock that uses it and so outlives it.
    testsupport::FakeClock clock{testsupport::LocalUnixMillis(2026, 12, 21, 10)};
    testsupport::ScopedClock useClock{clock};
    // Each row blocks one folder, or none, and lists the lines the member must log for it.
    // Expected lines differ between rows, because the log of the day grows over the whole loop and
    // an older line would also be found.
    const struct {
        std::size_t member;  // in kMembers
        const char* blocked;  // under the root: a file where a folder must be made; null: none
        std::vector<std::string> lines;  // "{dl}" is the download folder, "{root}" the root folder
        bool unwritable = false;  // blocked is a link to a folder no file can be made in
    } rows[] = {
        {3, nullptr,
         {"[HandleBankFile]: ReadFile:{dl}/ok.txt",
          "[HandleBankFile]: 文件({dl}/big.txt)过大，已移动到异常目录({root}/Data/error/BNP)"}},
        {3, "Data/SAVE/BNP",
         {"[HandleBankFile]: 文件({dl}/ok.txt)准备上送，但移动到Save目录({root}/Data/SAVE/BNP)失败，错误码:2"}, true},
        {4, "Data/SAVE/CIT",
         {"[GetNewNotice]: ReadFile:{dl}/ok.txt",
          "[HandleBankFile]: 文件过大，已移到异常目录。{root}/Data/error/CIT/big.txt",
          "[MoveFileByName]:无法建立文件目录:{root}/Data/SAVE/CIT"}},
        {5, "Data/error",
         {"[MoveFileByName]:无法建立文件目录:{root}/Data/error",
          "[HandleBankFile]: 文件过大，移动到异常目录失败！{root}/Data/error/big.txt"}},
        {1, "Data/error", {"[GetNewNotice]:无法建立文件目录:{root}/Data/error"}},
        {6, "Data/Save/HAS", {"[GetNewNotice]:无法建立文件目录:{root}/Data/Save/HAS"}},
        {1, "Data/Save/HSC", {"[GetNewNotice]:文件移动失败:{dl}/ok.txt"}, true},
        {4, "Data/SAVE/CIT", {"[MoveFileByName]:移动文件失败:{dl}/ok.txt，错误代码:[2]。"}, true},
        {5, "Data/SAVE", {"[MoveFileByName]:移动文件失败:{dl}/ok.txt"}, true},
    };
    for (const auto& row : rows) {
        const Member& m = kMembers[row.member];
        SCOPED_TRACE(m.name);
        RemoteFolder(Peer().KeyAndPasswordUser(), std::string("down-") + m.name);
        WriteKeys(m.bankType);
        const std::string folder = DownloadFolder(m);
        ASSERT_TRUE(CreateDirectories(folder.c_str()));
        // With MAXFIL=4, "abc" is exactly 4 characters of Base64 and passes, while the 9 bytes of
        // "too large" become 12 and go to the error folder. One poll thus goes through both moves.
        WriteFileBytes(folder + "/ok.txt", "abc");
        WriteFileBytes(folder + "/big.txt", "too large");
        if (row.blocked) {
            const std::string blocked = m_root + "/" + row.blocked;
            DeleteDirectory(blocked, true);
            // The parent folder has to exist, or the obstacle itself could not be put in place.
            ASSERT_TRUE(CreateDirectories(blocked.substr(0, blocked.rfind('/')).c_str()));
            if (row.unwritable) {
                unlink(blocked.c_str());  // an earlier row's file
                // /proc is a folder, so the check for the folder succeeds, but even root cannot
                // create a file in it. The move then fails with code 2, the number the expected
                // lines show.
                ASSERT_EQ(0, symlink("/proc", blocked.c_str())) << blocked;
            } else {
                WriteFileBytes(blocked, "not a folder");
            }
        }
        ASSERT_EQ(0, InitBank(m, "MAXFIL=4 ;ORIFIL=true")) << m_err;
        // The answer is ignored; the call must return 0 even when a move fails, since such a
        // failure is told in the log.
        Poll();
        ::Release();
        // The link is taken away before the next row, which may build folders at or below the same
        // path.
        if (row.unwritable) unlink((m_root + "/" + row.blocked).c_str());
        std::vector<LogEntry> entries;
        std::string error;
        ASSERT_TRUE(ReadLogFolder(m_local.PathOf("logs/2026/20261221/"), "20261221", entries, &error)) << error;
        std::string all;
        for (const LogEntry& entry : entries) all += entry.text;
        for (const std::string& pattern : row.lines) {
            const std::string line = ReplaceAll(ReplaceAll(pattern, "{dl}", folder), "{root}", m_root);
            // The line break at the end makes it a match of the complete line: ".../Data/error"
            // does not match ".../Data/error/BNP".
            EXPECT_NE(std::string::npos, all.find(line + "\r\n")) << line;
        }
    }
}

TEST_F(SftpFileBankTest, NoRootFolderFailsLoginAndPoll) {
    // The same configuration without LocalFile.RootDir. It takes effect through the reload that
    // follows, and the back end is scripted to succeed so that the missing root is the one reason
    // to fail.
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

// The member is picked by the first three letters, so "HSC/../y" reaches HSC; its key, download,
// save and error folders would all leave theirs.
TEST_F(SftpFileBankTest, ABankTypeWithFolderLevelsFailsLoginPollAndSendWritingNothing) {
    const testpeer::SshUser& user = Peer().KeyAndPasswordUser();
    RemoteFolder(user, "down-HscBlocking");
    ScriptBackEnd(FullScript());
    // A copy with another bank type; the name stays HscBlocking, so the remote folders are the
    // ones prepared above.
    Member bad = Hsc();
    bad.bankType = "HSC/../y";
    const std::string refusal = "BNKTYP不合法:文件名[HSC/../y]不合法:含有路径分隔符";
    ASSERT_EQ(0, InitBank(bad)) << m_err;
    EXPECT_EQ(1, ::Login("LGNNAM=op ;LGNPWD=secret", m_err, sizeof m_err));
    EXPECT_EQ("发送登录校验失败：" + refusal, std::string(m_err));
    // The type is refused before the first exchange, so no key is even asked for.
    EXPECT_EQ(0, Calls());
    EXPECT_EQ("(null)", Poll(1));
    EXPECT_EQ(refusal, std::string(m_err));
    int rc = 0;
    Send(Block("ok.txt", "1"), &rc);
    EXPECT_EQ(1, rc);
    // Request puts text of its own around the reason, so the refusal is searched for within the
    // message.
    EXPECT_NE(std::string::npos, std::string(m_err).find(refusal)) << m_err;
    // Where the folders would end up if ".." were followed: SSH2/HSC/../y, for example, is SSH2/y.
    for (const char* escaped : {"/y", "/Data/y", "/Data/error/y", "/Data/Save/y", "/SSH2/y"}) {
        EXPECT_FALSE(PathExists(m_root + escaped)) << escaped;
    }
}

TEST_F(SftpFileBankTest, SessionCutDuringTheDownloadHandsOverNoPartialFile) {
    const testpeer::SshUser& user = Peer().KeyAndPasswordUser();
    const std::string down = RemoteFolder(user, "down-HscBlocking");
    // The fixed seed gives the same bytes in each run. At 3 MiB the Base64 text is 4 MiB, which is
    // why MAXFIL is raised in the Init calls below.
    const std::string bytes = testsupport::PseudoRandomBytes(3 * 1024 * 1024, 7);
    PutServerFile(user, down + "/big.dat", bytes);
    WriteKeys(Hsc().bankType);
    const std::string whole = NoticeAnswer({{DownloadFolder(Hsc()) + "/big.dat", Base64Encode(bytes)}}, false);
    int cut = 0;
    // Cut points at several depths of the session. How many bytes the handshake takes is not
    // fixed, so the test accepts either outcome for each cut but nothing in between.
    for (std::size_t after : {3000u, 9000u, 14000u, 20000u}) {
        SCOPED_TRACE(after);
        testpeer::TcpRelay relay(Peer().Port());
        // The relay listens on a port of its own, which is made known through TrustPort before the
        // connector meets the server's key there.
        TrustPort(relay.Port());
        relay.SetFault(1, after, testpeer::TcpRelay::Fault::Cut);
        ASSERT_EQ(0, InitBank(Hsc(), "SFTPPT=" + std::to_string(relay.Port()) + " ;MAXFIL=0x7fffffff")) << m_err;
        const std::string answer = Poll();
        // Either no answer or the complete file: a shorter one would look like a valid notice to
        // the host.
        if (answer == "(null)") {
            ++cut;
        } else {
            EXPECT_EQ(whole, answer);
        }
        std::vector<std::string> left;
        // Also catches a partial file left under a temporary name, which a later poll could hand
        // over.
        ListFiles(DownloadFolder(Hsc()), left, true);
        EXPECT_TRUE(left.empty()) << left.front();
        ::Release();
    }
    // Guards the test itself: if no cut had an effect, the checks in the loop would have proved
    // nothing.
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
    // 24 files of different content, each 56 characters as Base64.
    for (int i = 0; i < kFiles; ++i) WriteFileBytes(folder + "/f" + std::to_string(i), std::string(40, 'a' + i % 26));
    std::mutex lock;
    std::map<std::string, int> handed;
    // What each thread runs. The bank belongs to the thread that called Init, so both threads need
    // their own Init, error buffer and Release.
    auto poller = [&] {
        char err[512] = {};
        // Any file passes MAXXML=1, so a poll hands over one file and leaves the rest. That gives
        // the two threads many chances to reach for the same file.
        const std::string init = InitText(Hsc(), "MAXXML=1");
        if (::Init(init.c_str(), Sc().Handle(), 0, 0, err, sizeof err) != 0) return;
        // Two rounds more than there are files, so one thread could take them all and still see
        // the empty answer; the bound keeps a file that is handed over repeatedly from looping
        // without end.
        for (int round = 0; round < kFiles + 2; ++round) {
            char* out = nullptr;
            ::GetNewNotice("", &out, err, sizeof err);
            if (!out) break;
            const std::string answer = out;
            ::FreeBuffer(out);
            // Taken after GetNewNotice has returned: it protects the map and must not serialise
            // the polls, whose overlap is the point of the test.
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
    // No file may be missing, and below, none may have been counted twice.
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
    // The second block's name is refused, so the request passes through the error path too, whose
    // log lines must be as discreet as those of a success.
    Send(Block("pay.txt", "Content-Secret-4242") + Block("../x", "y"), &rc);
    EXPECT_EQ(1, rc);
    std::vector<LogEntry> entries;
    std::string error;
    ASSERT_TRUE(ReadLogFolder(m_local.PathOf("logs/2026/20261221/"), "20261221", entries, &error)) << error;
    std::string all;
    for (const LogEntry& entry : entries) all += entry.text;
    // The log gives the size in place of the content: the text sent is 19 bytes long. Finding this
    // line also proves that the log was written and read at all.
    EXPECT_NE(std::string::npos, all.find("文件内容日志中不显示(19字节)")) << all;
    // The private key is looked for in both forms, by the first 40 characters of its Base64 and by
    // its plain header.
    for (const std::string& secret :
         {std::string("Content-Secret-4242"), std::string("Login-Secret-77"), Peer().KeyAndPasswordUser().password,
          Base64Encode(ReadFileBytes(Peer().PhraseKeyPrivate())).substr(0, 40), std::string("BEGIN OPENSSH")}) {
        EXPECT_EQ(std::string::npos, all.find(secret)) << secret;
    }
}

// Faults on the way to the bank: a server that stalls or goes away, a bank's disk that fills,
// local folders that cannot take a file, and parameters the connector refuses. Each test reads
// the log of its day.
class SftpFileBankFaultTest : public SftpFileBankTest {
protected:
    // A tmpfs of the given size over path (an existing folder), owned by owner; unmounted at the
    // end. Mounted() is false, with the reason, where the test may not mount.
    class ScopedTmpfs {
    public:
        // Mounting needs privileges the test may lack, so a failure is kept as a reason for the
        // caller to skip on. The owner matters for a server folder: the SSH user must be able to
        // write there, or an upload would fail on permissions and not on space.
        ScopedTmpfs(const std::string& path, const char* size, uid_t owner = 0, gid_t group = 0) : m_path(path) {
            const std::string options = std::string("size=") + size + ",mode=0755,uid=" + std::to_string(owner) +
                                        ",gid=" + std::to_string(group);
            if (mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0) {
                m_mounted = true;
            } else {
                m_reason = std::strerror(errno);
            }
        }
        ~ScopedTmpfs() {
            // MNT_DETACH takes the mount away even while the server or the bank still has a file
            // open in it. Without a mount of its own the object leaves the path alone.
            if (m_mounted) umount2(m_path.c_str(), MNT_DETACH);
        }
        bool Mounted() const { return m_mounted; }
        const std::string& Reason() const { return m_reason; }
        bool Grow(const char* size) {
            // A remount changes the size and keeps the files, so a session's leftovers can still
            // be examined afterwards.
            return mount("tmpfs", m_path.c_str(), "tmpfs", MS_REMOUNT, (std::string("size=") + size).c_str()) == 0;
        }

    private:
        std::string m_path;
        bool m_mounted = false;
        std::string m_reason;
    };
    // The calling thread without CAP_DAC_OVERRIDE, so that a folder's mode holds for root too;
    // given back at the end.
    class WithoutDacOverride {
    public:
        // Clears just the effective bit and leaves the permitted set alone; that is what allows
        // the destructor to raise the capability again without further privilege.
        WithoutDacOverride() {
            m_ok = syscall(SYS_capget, &m_header, m_saved) == 0;
            // Version 3 of the interface describes capabilities in two 32-bit words.
            // CAP_DAC_OVERRIDE lies in the first, hence the change to reduced[0].
            __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
            reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
            m_ok = m_ok && syscall(SYS_capset, &m_header, reduced) == 0;
        }
        ~WithoutDacOverride() {
            // Restores just what was really changed; after a failed capget m_saved would hold
            // zeros and drop everything.
            if (m_ok) syscall(SYS_capset, &m_header, m_saved);
        }
        bool Ok() const { return m_ok; }

    private:
        // Process id 0 means the calling thread; other threads keep their rights.
        __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct m_saved[2] = {};
        bool m_ok = false;
    };

    void SetUp() override {
        SftpFileBankTest::SetUp();
        if (HasFatalFailure()) return;
        // The tests of this fixture run without Login. Both HSC rows read their keys from this one
        // folder.
        WriteKeys(Hsc().bankType);
    }
    // The log of the day, entries in order.
    std::vector<std::string> LogLines() const {
        std::vector<LogEntry> entries;
        std::string error;
        // The result is not checked: a log that cannot be read gives no lines, so Logged returns
        // -1 and the expecting test fails there.
        ReadLogFolder(m_local.PathOf("logs/2026/20261221/"), "20261221", entries, &error);
        std::vector<std::string> lines;
        for (const LogEntry& entry : entries) lines.push_back(entry.text);
        return lines;
    }
    // The position of the first log entry that holds every part, -1 when none does.
    int Logged(const std::vector<std::string>& parts) const {
        const std::vector<std::string> lines = LogLines();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            bool all = true;
            for (const std::string& part : parts) all = all && lines[i].find(part) != std::string::npos;
            if (all) return static_cast<int>(i);
        }
        return -1;
    }
    std::string AllLogs() const {
        std::string all;
        for (const std::string& line : LogLines()) all += line;
        return all;
    }
    // Files left in the download folder, temporary ones included.
    std::vector<std::string> LeftInDownloads(const Member& m) const {
        std::vector<std::string> left;
        ListFiles(DownloadFolder(m), left, true);
        return left;
    }
    // Repeatable content of lower-case letters, which AnsiToUtf8 leaves unchanged and which
    // contains no markup, so the file on the server can be compared with what was sent. The cast
    // to unsigned keeps the remainder from turning negative.
    static std::string Ascii(std::size_t size) {
        std::string text = testsupport::PseudoRandomBytes(size, 11);
        for (char& c : text) c = static_cast<char>('a' + static_cast<unsigned char>(c) % 26);
        return text;
    }
    // The code of the first file in an answer, which must contain one. 8 is the length of
    // "<RETCOD>".
    static std::string RetCod(const std::string& answer) {
        const std::size_t at = answer.find("<RETCOD>") + 8;
        return answer.substr(at, answer.find("</RETCOD>", at) - at);
    }
    static std::string ErrMsg(const std::string& answer) {
        const std::size_t at = answer.find("<ERRMSG>") + 8;
        return answer.substr(at, answer.find("</ERRMSG>", at) - at);
    }

    // As members these are in force before SetUp and thus before the first Init, so all entries of
    // a test go to the day LogLines reads.
    testsupport::ScopedEnv m_logKey{"NORVABANK_LOG_KEY", "20261221"};
    testsupport::FakeClock m_clock{testsupport::LocalUnixMillis(2026, 12, 21, 10)};
    testsupport::ScopedClock m_useClock{m_clock};
};

// Same bank type as Hsc(), so the two share key and download folders and differ in the connector
// and in their remote folders.
const Member& HscNonBlocking() { return kMembers[0]; }

// One point at which the server falls silent and what the host and the log must then say.
struct StallCase {
    const char* name;
    testpeer::TcpRelay::From from;  // whose bytes the relay counts before it stalls
    std::size_t after;
    // Chooses between Send and Poll, and with it where hostText is looked for.
    bool upload;
    const char* hostText;  // the start of the poll's text, or the upload's ERRMSG
    std::vector<std::string> logged;  // parts of the time-out's log line
};

// The blocking connector waits for a stalled server once: the operation returns soon after the
// bound (four bounds in a row before), with its text, and hands nothing over.
TEST_F(SftpFileBankFaultTest, StalledServerIsWaitedForOnceOnTheBlockingConnector) {
    const testpeer::SshUser& user = Peer().KeyAndPasswordUser();
    constexpr int kBoundMs = 6000;
    constexpr double kMostSeconds = 15;  // the bound and a generous margin, below three bounds
    // The byte counts place the stall: 0 stops before the handshake, 48 KiB from the server falls
    // into a listing of 2000 entries, 1 MiB into the download of 3 MiB, and 512 KiB from the
    // client into the upload of 1.5 MiB.
    const StallCase cases[] = {
        {"Handshake", testpeer::TcpRelay::From::Client, 0, false, "建立SSH会话失败，返回码-9，原因:",
         {"[Connect]: 登录SFTP服务器127.0.0.1:"}},
        // A listing cut short fails with its own text, never passes for the whole folder.
        {"Listing", testpeer::TcpRelay::From::Server, 48 * 1024, false, "读取目录(down-HscBlocking)失败, 返回码:",
         {"[ListDirectory]: 读取目录(down-HscBlocking)失败"}},
        {"DownloadMidFile", testpeer::TcpRelay::From::Server, 1024 * 1024, false, "下载文件失败： big.dat",
         {"[DownLoadFile]: 读取文件(down-HscBlocking/big.dat)失败"}},
        {"UploadMidFile", testpeer::TcpRelay::From::Client, 512 * 1024, true, "传输失败",
         {"[UpLoadFile]: 写入文件(up-HscBlocking/big.txt)失败"}},
    };
    const std::string content = Ascii(3 * 1024 * 1024);
    for (const StallCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string down = RemoteFolder(user, "down-HscBlocking");
        RemoteFolder(user, "up-HscBlocking");
        if (std::string(c.name) == "Listing") {
            // Entries 1000 to 2999 make the listing long enough to be interrupted. They are handed
            // to the SSH user, as the shell creates them under the test's own account.
            testpeer::SshdPeer::Run("cd '" + user.home + "/" + down + "' && for i in $(seq 1000 2999); do echo $i > "
                                    "entry-$i.txt; done && chown -R " + user.name + " .");
        } else {
            PutServerFile(user, down + "/big.dat", content);
        }
        testpeer::TcpRelay relay(Peer().Port());
        TrustPort(relay.Port());
        relay.SetFault(1, c.after, testpeer::TcpRelay::Fault::Stall, c.from);
        // Shortens the wait for the server so that the test takes seconds; it is set before the
        // Init whose session it is meant for.
        SetSshBoundsForTesting(kBoundMs, 0);
        ASSERT_EQ(0, InitBank(Hsc(), "SFTPPT=" + std::to_string(relay.Port()) + " ;MAXFIL=0x7fffffff")) << m_err;
        // Real elapsed time is measured, so it comes from steady_clock and not from the fake clock
        // the fixture has put in place.
        const auto start = std::chrono::steady_clock::now();
        std::string answer;
        if (c.upload) {
            int rc = -1;
            answer = Send(Block("big.txt", content.substr(0, 1536 * 1024)), &rc);
            // A failed transfer does not fail the request: the return code stays 0 and the file's
            // own RETCOD of 2 tells the host.
            EXPECT_EQ(0, rc) << m_err;
        } else {
            answer = Poll();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, kMostSeconds);
        if (c.upload) {
            EXPECT_EQ("2", RetCod(answer)) << answer;
            EXPECT_EQ(c.hostText, ErrMsg(answer)) << answer;
            // Removing the partial file needs the same stalled session and fails as well. It must
            // be logged, yet may not add a full wait of its own to the time measured above.
            EXPECT_LE(0, Logged({"[UpLoadFile]: 删除未传完的远程文件(up-HscBlocking/big.txt)失败，原因：超时"}));
        } else {
            EXPECT_EQ("(null)", answer);
            // Compared at the start only, since some of these texts go on with a return code and a
            // reason.
            EXPECT_EQ(0u, std::string(m_err).find(c.hostText)) << m_err;
            EXPECT_EQ(std::vector<std::string>(), LeftInDownloads(Hsc()));
        }
        std::vector<std::string> parts = c.logged;
        // The reason is common to the cases and must stand in the same entry as the other parts.
        parts.push_back("，原因：超时");
        EXPECT_LE(0, Logged(parts)) << AllLogs();
        ::Release();
    }
}

// One way for an upload to fail, on one of the two connectors.
struct UploadFaultCase {
    const char* name;
    const Member* member;
    bool cut;  // the connection is cut mid-file; otherwise the bank's disk fills while the session lasts
};

// A failed upload takes its partial file away again while the session allows; a file cut off
// with its connection stays until the next try replaces it whole.
TEST_F(SftpFileBankFaultTest, FailedUploadLeavesNoPartialFileWhileTheSessionLasts) {
    const testpeer::SshUser& user = Peer().KeyAndPasswordUser();
    // The ids of the SSH user, to whom the small disk has to belong.
    const passwd* owner = getpwnam(user.name.c_str());
    ASSERT_NE(nullptr, owner);
    // The cut cases come first: a skip for want of mount rights ends the whole test, and by then
    // they have run.
    const UploadFaultCase cases[] = {
        {"BlockingCut", &Hsc(), true},
        {"NonBlockingCut", &HscNonBlocking(), true},
        {"BlockingBankDiskFull", &Hsc(), false},
        {"NonBlockingBankDiskFull", &HscNonBlocking(), false},
    };
    const std::string content = Ascii(3 * 1024 * 1024);
    for (const UploadFaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string up = RemoteFolder(user, std::string("up-") + c.member->name);
        const std::string remote = up + "/part.txt";
        // Declared outside the branch so that relay and disk last through both sends of the case;
        // the disk is unmounted at the end of each round.
        std::unique_ptr<testpeer::TcpRelay> relay;
        std::unique_ptr<ScopedTmpfs> disk;
        std::string port = Peer().PortText();
        if (c.cut) {
            relay = std::make_unique<testpeer::TcpRelay>(Peer().Port());
            TrustPort(relay->Port());
            relay->SetFault(1, 512 * 1024, testpeer::TcpRelay::Fault::Cut);
            port = std::to_string(relay->Port());
        } else {
            // 256 KiB for a file of 3 MiB: the write fails for lack of space while the connection
            // stays usable, which is what lets the connector delete the rest.
            disk = std::make_unique<ScopedTmpfs>(user.home + "/" + up, "256k", owner->pw_uid, owner->pw_gid);
            if (!disk->Mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here (" << disk->Reason() << ")";
        }
        ASSERT_EQ(0, InitBank(*c.member, "SFTPPT=" + port)) << m_err;
        int rc = -1;
        std::string answer = Send(Block("part.txt", content), &rc);
        ASSERT_EQ(0, rc) << m_err;
        EXPECT_EQ("2", RetCod(answer)) << answer;
        // The connectors log under their own method names, so the expected tag follows NONBLK.
        const std::string tag = *c.member->nonBlock ? "[PutRemoteFile]: " : "[UpLoadFile]: ";
        if (c.cut) {
            // With the connection gone the removal cannot succeed, but the attempt and its failure
            // must be logged. The reason is left open, as it depends on how the cut was noticed.
            EXPECT_LE(0, Logged({tag + "删除未传完的远程文件(" + remote + ")失败，原因："})) << AllLogs();
        } else {
            EXPECT_FALSE(ServerHas(user, remote));
            EXPECT_LE(0, Logged({tag + "删除未传完的远程文件(" + remote + ")成功"})) << AllLogs();
            // 16 MiB on the same mount, so the next try meets whatever the failed one left there.
            ASSERT_TRUE(disk->Grow("16m"));
        }
        ::Release();
        // The relay goes after Release has ended the session through it; the second try connects
        // to the server directly.
        relay.reset();
        // The next try goes through and replaces whatever was left.
        ASSERT_EQ(0, InitBank(*c.member)) << m_err;
        answer = Send(Block("part.txt", content), &rc);
        ASSERT_EQ(0, rc) << m_err;
        EXPECT_EQ("0", RetCod(answer)) << answer;
        // Compared inside EXPECT_TRUE so that a failure does not print two texts of 3 MiB.
        EXPECT_TRUE(ServerFile(user, remote) == content);
        ::Release();
    }
}

// A download whose local file cannot be made or written logs the system's reason; the host's
// text stays what it was, and nothing is left in the download folder.
TEST_F(SftpFileBankFaultTest, DownloadIntoAFullFolderLogsTheSystemsReason) {
    const std::string folder = DownloadFolder(Hsc());
    ASSERT_TRUE(CreateDirectories(folder.c_str()));
    // 64 KiB for a file of 256 KiB. The object is a local of the test, so the folder is unmounted
    // before TearDown clears up.
    ScopedTmpfs full(folder, "64k");
    if (!full.Mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here (" << full.Reason() << ")";
    for (const Member* m : {&Hsc(), &HscNonBlocking()}) {
        SCOPED_TRACE(m->name);
        const std::string down = RemoteFolder(Peer().KeyAndPasswordUser(), std::string("down-") + m->name);
        PutServerFile(Peer().KeyAndPasswordUser(), down + "/big.dat", testsupport::PseudoRandomBytes(256 * 1024, 3));
        ASSERT_EQ(0, InitBank(*m)) << m_err;
        EXPECT_EQ("(null)", Poll());
        // The blocking connector gives the host a text, the non-blocking one none, although both
        // polls return 0. The log is therefore the one place where both tell the reason.
        EXPECT_EQ(*m->nonBlock ? "" : "下载文件失败： big.dat", std::string(m_err));
        const std::string tag = *m->nonBlock ? "[GetRemoteFile]: " : "[DownLoadFile]: ";
        EXPECT_LE(0, Logged({tag + "写入本地文件(" + folder + "/big.dat)失败，原因：No space left on device"}))
            << AllLogs();
        EXPECT_EQ(std::vector<std::string>(), LeftInDownloads(Hsc()));
        ::Release();
    }
}

TEST_F(SftpFileBankFaultTest, DownloadIntoAFolderWithoutWritePermissionLogsTheSystemsReason) {
    const std::string folder = DownloadFolder(Hsc());
    ASSERT_TRUE(CreateDirectories(folder.c_str()));
    // Readable but not writable. Root would ignore this mode, so the poll below runs without the
    // capability that allows it.
    ASSERT_EQ(0, chmod(folder.c_str(), 0555));
    for (const Member* m : {&Hsc(), &HscNonBlocking()}) {
        SCOPED_TRACE(m->name);
        const std::string down = RemoteFolder(Peer().KeyAndPasswordUser(), std::string("down-") + m->name);
        PutServerFile(Peer().KeyAndPasswordUser(), down + "/big.dat", "bank's file");
        ASSERT_EQ(0, InitBank(*m)) << m_err;
        {
            // Limited to the poll: preparing the server's files and the next Init need the full
            // rights again, and the destructor returns them even when an assertion leaves the
            // block.
            WithoutDacOverride asOwner;
            ASSERT_TRUE(asOwner.Ok());
            EXPECT_EQ("(null)", Poll());
        }
        EXPECT_EQ(*m->nonBlock ? "" : "下载文件失败： big.dat", std::string(m_err));
        // The two connectors word this line differently, not just under another method name.
        const std::string logged = *m->nonBlock ? "[GetRemoteFile]: 创建本地文件(" : "[DownLoadFile]: 新建本地文件(";
        EXPECT_LE(0, Logged({logged + folder + "/big.dat)失败，原因：Permission denied"})) << AllLogs();
        EXPECT_EQ(std::vector<std::string>(), LeftInDownloads(Hsc()));
        ::Release();
    }
}

// The blocking connector needs SFTPCP in the key modes; its poll says so in the log before the
// key login fails. The non-blocking connector takes a key without pass phrase.
TEST_F(SftpFileBankFaultTest, PassPhraseIsRequiredOnlyOnTheBlockingConnector) {
    const testpeer::SshUser& user = Peer().KeyUser();
    // Replaces the pair SetUp wrote under the same names with one that has no pass phrase.
    WriteFileBytes(KeyFolder("HSC") + "/authorized_keys", ReadFileBytes(Peer().KeyPublic()));
    WriteFileBytes(KeyFolder("HSC") + "/privatekey.ppk", ReadFileBytes(Peer().KeyPrivate()));
    // Given as the last items, these replace the user, the login mode and the pass phrase of
    // InitText; the empty SFTPCP takes the phrase away.
    const std::string keyOnly = "SFTPUS=" + user.name + " ;SFTPTP=2 ;SFTPCP=";

    RemoteFolder(user, "down-HscBlocking");
    PutServerFile(user, "down-HscBlocking/n.txt", "notice");
    ASSERT_EQ(0, InitBank(Hsc(), keyOnly)) << m_err;
    int rc = -1;
    // Here the missing item fails the request itself with 1, unlike a file the bank refuses.
    Send(Block("a.txt", "x"), &rc);
    EXPECT_EQ(1, rc);
    EXPECT_NE(std::string::npos, std::string(m_err).find("设置通讯参数异常：参数SFTPCP为空,请检查通讯参数预处理")) << m_err;
    // The poll goes on to connect in spite of the missing item and returns 0; the host sees the
    // failed key login, and the true cause stands in the log alone.
    EXPECT_EQ("(null)", Poll());
    EXPECT_EQ("证书验证失败", std::string(m_err));
    const int refused =
        Logged({"[GetNewNotice]:初始化连接参数失败：设置通讯参数异常：参数SFTPCP为空,请检查通讯参数预处理"});
    EXPECT_LE(0, refused) << AllLogs();
    // The cause must be logged ahead of the failure it leads to, so that the log reads in the
    // order of events.
    EXPECT_LT(refused, Logged({"证书验证失败"})) << AllLogs();
    ::Release();

    const std::string down = RemoteFolder(user, "down-HscNonBlocking");
    PutServerFile(user, down + "/n.txt", "notice");
    ASSERT_EQ(0, InitBank(HscNonBlocking(), keyOnly)) << m_err;
    // The path is taken from Hsc() because the download folder goes by bank type, which both rows
    // share.
    EXPECT_EQ(NoticeAnswer({{DownloadFolder(Hsc()) + "/n.txt", Base64Encode("notice")}}, false), Poll());
}

}  // namespace
