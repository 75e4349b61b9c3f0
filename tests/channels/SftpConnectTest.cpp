// The blocking and non-blocking SFTP connectors: their parameters, where they differ, the
// file-exchange reply file by file against a real sshd, and the base adapter's SFTP download.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channels/CSftpConnect.h"
#include "channels/CSftpNonBlockConnect.h"
#include "channels/CSftpNonBlockTransFile.h"
#include "channels/CTransFile.h"
#include "channels/SftpTestSupport.h"
#include "channels/SocketTestSupport.h"
#include "core/CBaseBank.h"
#include "foundation/FileUtils.h"
#include "foundation/QVProperty.h"
#include "peers/TcpRelay.h"
#include "support/TestSupport.h"

namespace {

using sftptest::SftpTest;
using testpeer::SshUser;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// A file-exchange request naming the files, in the XML form adapters build.
std::string Request(const std::vector<std::string>& names) {
    // Names go into the attribute as they are, so a test must not use characters that XML
    // reserves.
    std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><elXmlIniPlus><Section SectionName=\"SENDDATA\">";
    for (const std::string& name : names) {
        xml += "<elXmlProperty><Attribute key=\"FileName\" value=\"" + name + "\"/></elXmlProperty>";
    }
    return xml + "</Section></elXmlIniPlus>";
}

// Replies are compared byte for byte, so the attribute order ErrMsg, FileName, RetCod is part of
// what is tested. RetCod "0" marks an uploaded file and "2" a failed one.
std::string Record(const char* retCod, const std::string& errMsg, const std::string& name) {
    return "<elXmlProperty><Attribute key=\"ErrMsg\" value=\"" + errMsg + "\"/><Attribute key=\"FileName\" value=\"" +
           name + "\"/><Attribute key=\"RetCod\" value=\"" + retCod + "\"/></elXmlProperty>";
}

// With no records this gives a RESPONSE section that is empty but present, the same text a request
// without files is answered with.
std::string Reply(const std::string& records) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><elXmlIniPlus><Section SectionName=\"RESPONSE\">" + records +
           "</Section></elXmlIniPlus>";
}

// The error text also carries the verdict: an empty one means that SetParam must return true and
// leave the buffer empty.
struct ParamCase {
    const char* name;
    const char* params;
    const char* blockingError;     // "" when accepted
    const char* nonBlockingError;  // "" when accepted
};

// GoogleTest finds this by name lookup and prints the case's name in failure messages instead of
// the struct's raw bytes.
void PrintTo(const ParamCase& c, std::ostream* os) { *os << c.name; }

// Host, user and port are required by both connectors. A missing SFTPPW is accepted even in mode
// 3, which uses a password, as long as the pass phrase is there. A bank type with a path separator
// is refused by both with the same text.
const ParamCase kParamCases[] = {
    {"Complete", "SFTPIP=h ;SFTPUS=u ;SFTPPT=22", "", ""},
    {"NoHost", "SFTPUS=u ;SFTPPT=22", "设置通讯参数异常：参数SFTPIP为空,请检查通讯参数预处理",
     "设置通讯参数异常：参数SFTPIP为空,请检查通讯参数预处理"},
    {"NoUser", "SFTPIP=h ;SFTPPT=22", "设置通讯参数异常：参数SFTPUS为空,请检查通讯参数预处理",
     "设置通讯参数异常：参数SFTPUS为空,请检查通讯参数预处理"},
    {"NoPort", "SFTPIP=h ;SFTPUS=u", "设置通讯参数异常：参数SFTPPT为空,请检查通讯参数预处理",
     "设置通讯参数异常：参数SFTPPT为空,请检查通讯参数预处理"},
    // Only the blocking connector needs a pass phrase in the key modes.
    {"KeyModeWithoutPassPhrase", "SFTPIP=h ;SFTPUS=u ;SFTPPT=22 ;SFTPTP=2",
     "设置通讯参数异常：参数SFTPCP为空,请检查通讯参数预处理", ""},
    {"KeyAndPasswordWithoutPassPhrase", "SFTPIP=h ;SFTPUS=u ;SFTPPT=22 ;SFTPTP=3",
     "设置通讯参数异常：参数SFTPCP为空,请检查通讯参数预处理", ""},
    {"KeyAndPasswordWithoutPassword", "SFTPIP=h ;SFTPUS=u ;SFTPPT=22 ;SFTPTP=3 ;SFTPCP=p", "", ""},
    {"BankTypeNotAPlainName", "SFTPIP=h ;SFTPUS=u ;SFTPPT=22 ;BNKTYP=../x",
     "设置通讯参数异常：BNKTYP不合法:文件名[../x]不合法:含有路径分隔符",
     "设置通讯参数异常：BNKTYP不合法:文件名[../x]不合法:含有路径分隔符"},
};

class SftpConnectParamTest : public ::testing::TestWithParam<ParamCase> {};

TEST_P(SftpConnectParamTest, EachConnectorRefusesWhatItNeedsAndLacks) {
    const ParamCase& c = GetParam();
    CSftpConnect blocking;
    CSftpNonBlockConnect nonBlocking;
    char err[256] = {};
    EXPECT_EQ(std::string(c.blockingError).empty(), blocking.SetParam(QVProperty(c.params), err, sizeof err));
    EXPECT_STREQ(c.blockingError, err);
    // Without clearing the buffer, the blocking connector's text would still be there when the
    // non-blocking one accepts and writes nothing, and the comparison would fail.
    err[0] = '\0';
    EXPECT_EQ(std::string(c.nonBlockingError).empty(), nonBlocking.SetParam(QVProperty(c.params), err, sizeof err));
    EXPECT_STREQ(c.nonBlockingError, err);
}

// The prefix is empty, so a test is known by its case name alone. GoogleTest requires these names
// to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(, SftpConnectParamTest, ::testing::ValuesIn(kParamCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SftpConnectParamCutTest, RefusalIsCutToTheCallersBuffer) {
    CSftpConnect connect;
    // Left uninitialised, so the comparison also needs SetParam to write the terminator itself.
    // One of the eight bytes goes to it, and a fourth two-byte character would need one byte more
    // than the seven that remain, so it is dropped whole.
    char err[8];
    EXPECT_FALSE(connect.SetParam(QVProperty("SFTPUS=u"), err, sizeof err));
    EXPECT_STREQ("设置通", err);  // three whole GBK characters fit in seven bytes
    // A larger buffer still gets the first 250 bytes only, as from the other connectors.
    char wide[1024];
    const std::string bankType = "../" + std::string(400, 'x');
    EXPECT_FALSE(connect.SetParam(QVProperty("SFTPIP=h ;SFTPUS=u ;SFTPPT=22 ;BNKTYP=" + bankType), wide, sizeof wide));
    // The bank type is long enough for the 250-byte cut to fall inside the run of x, where no
    // two-byte character can be split and a plain substr gives the exact expectation.
    EXPECT_EQ(("设置通讯参数异常：BNKTYP不合法:文件名[" + bankType).substr(0, 250), wide);
}

// SFTPOT is read as seconds and kept in milliseconds, so "30" gives 30000. Empty, non-numeric,
// negative and zero values all fall back to 10000. The value 99999999 would be 99999999000 ms,
// more than an int holds, and is capped at INT_MAX / 3, which is 715827882.
TEST(SftpNonBlockConnectTimeoutTest, SftpotInSecondsBoundsEveryWait) {
    struct Row {
        const char* value;
        int ms;
    };
    for (const Row& row : {Row{"30", 30000}, Row{"", 10000}, Row{"abc", 10000}, Row{"-4", 10000}, Row{"0", 10000},
                           Row{"99999999", INT_MAX / 3}}) {
        // A new connector for each row, so that a fallback row cannot pass or fail on the timeout
        // left by the row before it.
        CSftpNonBlockConnect connect;
        char err[256] = {};
        ASSERT_TRUE(connect.SetParam(QVProperty(std::string("SFTPIP=h ;SFTPUS=u ;SFTPPT=22 ;SFTPOT=") + row.value), err,
                                     sizeof err));
        EXPECT_EQ(row.ms, connect.Transfer().GetTimeout()) << row.value;
    }
}

// One of the two connectors, driven alike.
struct Connector {
    const char* name;
    std::function<std::unique_ptr<CBaseConnect>()> make;
};

// Runs the same request through both connectors. A test calls Begin first in each round, which
// fixes the connector type and the remote folder. Params, Make and Send then build on that state,
// so calling them earlier would use an empty folder name and the blocking connector.
class SftpConnectSendTest : public SftpTest {
protected:
    // Each test runs once per connector, in a remote folder of its own.
    void Begin(bool nonBlocking) {
        // Set before the folder name is built, because NonBlocking() below reads it to choose the
        // prefix.
        m_nonBlocking = nonBlocking;
        // The running test's name is part of the folder name, for instance
        // nbc-OrifilTrueKeepsTheLocalFiles, so neither the two rounds nor two tests find each
        // other's uploads.
        std::string name = std::string(NonBlocking() ? "nbc-" : "bc-") +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_folder = RemoteFolder(User(), name);
    }
    bool NonBlocking() const { return m_nonBlocking; }
    const SshUser& User() { return Peer().PasswordUser(); }
    std::unique_ptr<CBaseConnect> Make() {
        if (NonBlocking()) return std::make_unique<CSftpNonBlockConnect>();
        return std::make_unique<CSftpConnect>();
    }
    // The extra text comes last on purpose. A test overrides a default by repeating its key, such
    // as SFTPPW or UPPATH, and relies on the later value being the one that counts.
    std::string Params(const std::string& extra = "", const std::string& port = "") const {
        return "SFTPIP=127.0.0.1 ;SFTPUS=" + Peer().PasswordUser().name + " ;SFTPPW=" + Peer().PasswordUser().password +
               " ;SFTPPT=" + (port.empty() ? Peer().PortText() : port) + " ;FLPATH=" + m_local.Path() +
               " ;UPPATH=" + m_folder + extra;
    }
    // Sets parameters and request, then sends. The result is 1 only when the request as a whole
    // fails. Trouble with single files gives 0 and shows up in the reply's records, so callers
    // have to check both. The error text is copied to m_sendError because the buffer ends with
    // this call.
    int Send(CBaseConnect& connect, const std::string& params, const std::vector<std::string>& names,
             std::string* reply) {
        char err[512] = {};
        EXPECT_TRUE(connect.SetParam(QVProperty(params), err, sizeof err)) << err;
        connect.SetSendData(Request(names));
        const int rc = connect.Send(*reply, err, sizeof err);
        m_sendError = err;
        return rc;
    }

    bool m_nonBlocking = false;
    std::string m_folder;
    std::string m_sendError;
};

TEST_F(SftpConnectSendTest, SecondFileFailingLeavesTheOthersSentAndInOrder) {
    for (const bool nonBlocking : {false, true}) {
        SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
        Begin(nonBlocking);
        // Written anew in each round, because a successful upload removes the local file and the
        // second connector would find nothing to send.
        WriteFileBytes(m_local.PathOf("a.txt"), "first");
        WriteFileBytes(m_local.PathOf("sub"), "second");
        WriteFileBytes(m_local.PathOf("c.txt"), "third");
        // A folder stands where the second file would go.
        mkdir((User().home + "/" + m_folder + "/sub").c_str(), 0755);
        std::unique_ptr<CBaseConnect> connect = Make();
        std::string reply;
        // Still 0 with one file refused: the loop over the files goes on, and the failure is told
        // only by that file's record.
        ASSERT_EQ(0, Send(*connect, Params(), {"a.txt", "sub", "c.txt"}, &reply)) << m_sendError;
        // The two connectors word the same failure differently. The non-blocking one names the
        // library call and its return code, the blocking one only the path.
        const std::string failure = NonBlocking()
                                        ? "libssh2_sftp_open 创建文件(" + m_folder + "/sub)失败, 返回码:-31"
                                        : "无法用SFTP打开文件:" + m_folder + "/sub";
        EXPECT_EQ(Reply(Record("0", "文件上传成功", "a.txt") + Record("2", failure, "sub") +
                        Record("0", "文件上传成功", "c.txt")),
                  reply);
        EXPECT_EQ("first", ServerFile(User(), m_folder + "/a.txt"));
        EXPECT_EQ("third", ServerFile(User(), m_folder + "/c.txt"));
        // Only the uploaded files are gone from the local folder.
        EXPECT_FALSE(FileExists(m_local.PathOf("a.txt")));
        // The file that failed stays in the local folder, so it can be sent again.
        EXPECT_TRUE(FileExists(m_local.PathOf("sub")));
        EXPECT_FALSE(FileExists(m_local.PathOf("c.txt")));
    }
}

TEST_F(SftpConnectSendTest, OrifilTrueKeepsTheLocalFiles) {
    for (const bool nonBlocking : {false, true}) {
        SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
        Begin(nonBlocking);
        WriteFileBytes(m_local.PathOf("a.txt"), "a");
        std::unique_ptr<CBaseConnect> connect = Make();
        std::string reply;
        // The same upload as without the switch, with the same reply. ORIFIL=true only stops the
        // local copy from being deleted afterwards.
        ASSERT_EQ(0, Send(*connect, Params(" ;ORIFIL=true"), {"a.txt"}, &reply));
        EXPECT_EQ(Reply(Record("0", "文件上传成功", "a.txt")), reply);
        EXPECT_TRUE(FileExists(m_local.PathOf("a.txt")));
        EXPECT_EQ("a", ServerFile(User(), m_folder + "/a.txt"));
    }
}

TEST_F(SftpConnectSendTest, DoubledSlashIsReducedOnlyByTheBlockingConnector) {
    for (const bool nonBlocking : {false, true}) {
        SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
        Begin(nonBlocking);
        WriteFileBytes(m_local.PathOf("a.txt"), "a");
        std::unique_ptr<CBaseConnect> connect = Make();
        std::string reply;
        // UPPATH already ends in a slash and the connector adds another before the name, giving
        // locked//a.txt. Both opens fail, and the path in the failure text shows what each
        // connector asked the server for.
        ASSERT_EQ(0, Send(*connect, Params() + " ;UPPATH=locked/", {"a.txt"}, &reply));
        const std::string failure = NonBlocking() ? "libssh2_sftp_open 创建文件(locked//a.txt)失败, 返回码:-31"
                                                  : "无法用SFTP打开文件:locked/a.txt";
        EXPECT_EQ(Reply(Record("2", failure, "a.txt")), reply);
    }
}

TEST_F(SftpConnectSendTest, FailedLoginAnswersEveryFileWithTheLoginText) {
    for (const bool nonBlocking : {false, true}) {
        SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
        Begin(nonBlocking);
        WriteFileBytes(m_local.PathOf("a.txt"), "a");
        WriteFileBytes(m_local.PathOf("b.txt"), "b");
        std::unique_ptr<CBaseConnect> connect = Make();
        std::string reply;
        // The login fails once for the whole request as far as the caller can tell, yet the result
        // is 0 and each file gets its own record with the login's text. The local files must
        // survive, since nothing was uploaded.
        ASSERT_EQ(0, Send(*connect, Params(" ;SFTPPW=wrong"), {"a.txt", "b.txt"}, &reply));
        const std::string failure = NonBlocking() ? "libssh2_userauth_password 失败, 返回码:-18 " : "密码验证失败";
        EXPECT_EQ(Reply(Record("2", failure, "a.txt") + Record("2", failure, "b.txt")), reply);
        EXPECT_TRUE(FileExists(m_local.PathOf("a.txt")) && FileExists(m_local.PathOf("b.txt")));
        // The parameter text still holds the real password ahead of the wrong one, so this checks
        // that neither connector copies its parameters into the reply.
        EXPECT_EQ(std::string::npos, reply.find(User().password));
    }
}

TEST_F(SftpConnectSendTest, NameThatIsNotPlainIsNeitherReadNorSentNorDeleted) {
    for (const bool nonBlocking : {false, true}) {
        SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
        Begin(nonBlocking);
        // The path leads out of the temporary folder into its parent. The file really exists
        // there, so only the name check can keep it from being uploaded and then deleted.
        WriteFileBytes(m_local.PathOf("../evil"), "secret");
        std::unique_ptr<CBaseConnect> connect = Make();
        std::string reply;
        ASSERT_EQ(0, Send(*connect, Params(), {"../evil"}, &reply));
        EXPECT_EQ(Reply(Record("2", "文件名[../evil]不合法:含有路径分隔符", "../evil")), reply);
        EXPECT_EQ("secret", ReadFileBytes(m_local.PathOf("../evil")));
        // It lies outside the temporary folder, so removing that folder would not take it along,
        // and the next round or another test would find it.
        std::remove(m_local.PathOf("../evil").c_str());
    }
}

// Without FLPATH the files would be looked for at the file system's root.
TEST_F(SftpConnectSendTest, WithoutFlpathTheRequestFailsBeforeAnythingIsRead) {
    for (const bool nonBlocking : {false, true}) {
        SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
        Begin(nonBlocking);
        std::string params = Params();
        // Removes the separator together with the key and the path, so the entries on either side
        // stay divided by exactly one separator.
        params.erase(params.find(" ;FLPATH="), std::string(" ;FLPATH=").size() + m_local.Path().size());
        ASSERT_EQ(std::string::npos, params.find("FLPATH"));
        std::unique_ptr<CBaseConnect> connect = Make();
        std::string reply;
        // With an empty folder the path would become /etc, which exists on a Unix system. Unlike a
        // failure of one file, this gives result 1 and an error text for the request as a whole.
        EXPECT_EQ(1, Send(*connect, params, {"etc"}, &reply));
        EXPECT_EQ("发送业务到对方银行失败：参数FLPATH为空", m_sendError);
        EXPECT_FALSE(ServerHas(User(), m_folder + "/etc"));
    }
}

TEST_F(SftpConnectSendTest, RequestThatCannotBeReadIsAFailure) {
    for (const bool nonBlocking : {false, true}) {
        SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
        Begin(nonBlocking);
        std::unique_ptr<CBaseConnect> connect = Make();
        char err[256] = {};
        ASSERT_TRUE(connect->SetParam(QVProperty(Params()), err, sizeof err));
        // A section without a name makes the request unreadable, which is result 1. A well-formed
        // request with no section at all, further down, is a valid one that names no files: result
        // 0 and an empty RESPONSE section.
        connect->SetSendData("<elXmlIniPlus><Section SectionName=\"\"></Section></elXmlIniPlus>");
        std::string reply;
        EXPECT_EQ(1, connect->Send(reply, err, sizeof err));
        EXPECT_STREQ("处理发送报文错误", err);
        connect->SetSendData("<elXmlIniPlus></elXmlIniPlus>");
        EXPECT_EQ(0, connect->Send(reply, err, sizeof err));
        EXPECT_EQ("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><elXmlIniPlus><Section SectionName=\"RESPONSE\">"
                  "</Section></elXmlIniPlus>",
                  reply);
    }
}


using SftpNonBlockConnectRelayTest = SftpTest;

// Shows that the non-blocking connector opens a connection of its own for each file. The relay
// cuts the second one, so file b fails in the handshake while a and c go through on the first and
// third.
TEST_F(SftpNonBlockConnectRelayTest, CutSecondConnectionFailsOnlyTheSecondFile) {
    const SshUser& user = Peer().PasswordUser();
    const std::string folder = RemoteFolder(user, "nbc-relay");
    testpeer::TcpRelay relay(Peer().Port());
    TrustPort(relay.Port());
    relay.SetFault(2, 0, testpeer::TcpRelay::Fault::Cut);
    // Each file's content is its own name, so the checks on the server also show that no content
    // landed under another file's name.
    for (const char* name : {"a", "b", "c"}) WriteFileBytes(m_local.PathOf(name), name);
    CSftpNonBlockConnect connect;
    char err[512] = {};
    ASSERT_TRUE(connect.SetParam(QVProperty("SFTPIP=127.0.0.1 ;SFTPUS=" + user.name + " ;SFTPPW=" + user.password +
                                            " ;SFTPPT=" + std::to_string(relay.Port()) + " ;FLPATH=" +
                                            m_local.Path() + " ;UPPATH=" + folder),
                                 err, sizeof err));
    connect.SetSendData(Request({"a", "b", "c"}));
    std::string reply;
    ASSERT_EQ(0, connect.Send(reply, err, sizeof err));
    const std::size_t second = reply.find("value=\"b\"");
    ASSERT_NE(std::string::npos, second) << reply;
    // Compares only the first 200 bytes of a reply holding just file a. They reach past its name
    // but end before the closing tags, which come later here because two more records follow.
    EXPECT_EQ(0u, reply.find(Reply(Record("0", "文件上传成功", "a")).substr(0, 200))) << reply;
    // The code after the text is not compared, only that the handshake was the step that failed.
    EXPECT_NE(std::string::npos, reply.find("libssh2_session_handshake 失败, 返回码:")) << reply;
    // This piece runs from the end of one record into the next, so it also proves that the record
    // of c directly follows a failed one.
    EXPECT_NE(std::string::npos, reply.find("<Attribute key=\"RetCod\" value=\"2\"/></elXmlProperty><elXmlProperty>"
                                            "<Attribute key=\"ErrMsg\" value=\"文件上传成功\"/><Attribute key=\"FileName\" "
                                            "value=\"c\"/>"))
        << reply;
    EXPECT_EQ("a", ServerFile(user, folder + "/a"));
    EXPECT_FALSE(ServerHas(user, folder + "/b"));
    EXPECT_EQ("c", ServerFile(user, folder + "/c"));
    EXPECT_TRUE(FileExists(m_local.PathOf("b")));
}

using SftpConnectDownloadTest = SftpTest;

TEST_F(SftpConnectDownloadTest, DownloadFolderDefaultsAndMatchedFilesDiffer) {
    const SshUser& user = Peer().PasswordUser();
    const std::string folder = RemoteFolder(user, "dl-match");
    for (const char* name : {"rpt-1.txt", "rpt-2.txt", "other.txt"}) PutServerFile(user, folder + "/" + name, name);
    const std::string base = "SFTPIP=127.0.0.1 ;SFTPUS=" + user.name + " ;SFTPPW=" + user.password +
                             " ;SFTPPT=" + Peer().PortText();
    char err[1024] = {};

    // The blocking connector fetches every match, the non-blocking one the first of each part.
    CSftpConnect blocking;
    ASSERT_TRUE(blocking.SetParam(QVProperty(base + " ;DLPATH=" + folder), err, sizeof err));
    testsupport::ScopedTempDir every("dl-every");
    // The blocking connector takes its patterns as one string divided by bars. All three files
    // match, two by "rpt" and one by "other".
    EXPECT_EQ(0, blocking.DownLoadMatchedFiles("rpt|other|", every.Path(), err, sizeof err));
    std::vector<std::string> files;
    ListFiles(every.Path(), files, false);
    EXPECT_EQ(3u, files.size());

    CSftpNonBlockConnect nonBlocking;
    ASSERT_TRUE(nonBlocking.SetParam(QVProperty(base + " ;DLPATH=" + folder), err, sizeof err));
    testsupport::ScopedTempDir first("dl-first");
    // Here the patterns are a list and each part fetches one file: one of the two rpt files, then
    // other.txt. "none" matches nothing, which is not an error, so two files arrive and the result
    // is 0.
    EXPECT_EQ(0, nonBlocking.DownLoadMatchedFiles({"rpt", "other", "none"}, first.Path(), err, sizeof err));
    files.clear();
    ListFiles(first.Path(), files, false);
    EXPECT_EQ(2u, files.size());

    // Folder downloads with the delete switch; the blocking connector's DLPATH defaults to ".".
    testsupport::ScopedTempDir all("dl-all");
    int max = 0;
    // The last argument is the delete switch. The matched downloads before left the files on the
    // server, so rpt-1.txt is still there to be fetched and is then gone.
    EXPECT_EQ(0, nonBlocking.DownLoadDir(&max, all.Path(), err, sizeof err, true));
    EXPECT_EQ("rpt-1.txt", ReadFileBytes(all.PathOf("rpt-1.txt")));
    EXPECT_FALSE(ServerHas(user, folder + "/rpt-1.txt"));
    // Put straight into the user's home, because a DLPATH of "." means the folder the login starts
    // in.
    PutServerFile(user, "top-level.txt", "top");
    CSftpConnect home;
    ASSERT_TRUE(home.SetParam(QVProperty(base), err, sizeof err));
    testsupport::ScopedTempDir dot("dl-dot");
    EXPECT_EQ(0, home.DownLoadDir(&max, dot.Path(), err, sizeof err, false));
    EXPECT_EQ("top", ReadFileBytes(dot.PathOf("top-level.txt")));
    EXPECT_TRUE(ServerHas(user, "top-level.txt"));
    // The non-blocking connector's DLPATH stays empty, which names no folder.
    CSftpNonBlockConnect noFolder;
    ASSERT_TRUE(noFolder.SetParam(QVProperty(base), err, sizeof err));
    testsupport::ScopedTempDir empty("dl-empty");
    // An empty folder name is still answered with 0. That nothing was fetched can be seen only
    // from the missing file.
    EXPECT_EQ(0, noFolder.DownLoadDir(&max, empty.Path(), err, sizeof err, false));
    EXPECT_FALSE(FileExists(empty.PathOf("top-level.txt")));
    // The home folder is shared by the tests that use this user, unlike the folders made by
    // RemoteFolder, so this file has to be removed by hand.
    std::remove((user.home + "/top-level.txt").c_str());

    // A failed login: 1 from the blocking connector, always 0 from the non-blocking one.
    CSftpConnect refused;
    ASSERT_TRUE(refused.SetParam(QVProperty(base + " ;SFTPPW=wrong"), err, sizeof err));
    EXPECT_EQ(1, refused.DownLoadDir(&max, dot.Path(), err, sizeof err, false));
    EXPECT_STREQ("密码验证失败", err);
    CSftpNonBlockConnect unreachable;
    ASSERT_TRUE(unreachable.SetParam(QVProperty("SFTPIP=127.0.0.1 ;SFTPUS=u ;SFTPPT=1"), err, sizeof err));
    EXPECT_EQ(0, unreachable.DownLoadDir(&max, dot.Path(), err, sizeof err, false));
}

TEST_F(SftpConnectDownloadTest, RemoteFileHelpersOfTheNonBlockingConnector) {
    const SshUser& user = Peer().PasswordUser();
    const std::string folder = RemoteFolder(user, "nbc-helpers");
    CSftpNonBlockConnect connect;
    char err[1024] = {};
    // UPPATH is absolute here, while the other tests give it relative to the home folder.
    // WriteRemoteFile needs only the bare name, as it puts this folder in front.
    ASSERT_TRUE(connect.SetParam(QVProperty("SFTPIP=127.0.0.1 ;SFTPUS=" + user.name + " ;SFTPPW=" + user.password +
                                            " ;SFTPPT=" + Peer().PortText() + " ;UPPATH=" + user.home + "/" + folder),
                                 err, sizeof err));
    EXPECT_EQ(0, connect.WriteRemoteFile("data", 4, "w.txt", err, sizeof err)) << err;
    EXPECT_EQ("data", ServerFile(user, folder + "/w.txt"));
    // Drops the leading slash, so /home/u becomes home/u. The existence, rename and delete helpers
    // put it back, and a path meant relative to the login folder would therefore miss its file.
    const std::string path = user.home.substr(1) + "/" + folder;  // made absolute by the helpers
    EXPECT_EQ(0, connect.IsRemoteFileExist(path + "/w.txt", err, sizeof err));
    EXPECT_EQ(0, connect.RenameRemoteFile(path + "/w.txt", path + "/r.txt", err, sizeof err));
    // The result is a status, not a truth value: 0 means the file exists, 1 that it does not.
    // After the rename the old name must give 1.
    EXPECT_EQ(1, connect.IsRemoteFileExist(path + "/w.txt", err, sizeof err));
    EXPECT_EQ(0, connect.DeleteRemoteFile(path + "/r.txt", err, sizeof err));
    EXPECT_FALSE(ServerHas(user, folder + "/r.txt"));
    // An empty path is refused with 1 by both helpers rather than being turned into the root
    // folder.
    EXPECT_EQ(1, connect.DeleteRemoteFile("", err, sizeof err));
    EXPECT_EQ(1, connect.IsRemoteFileExist("", err, sizeof err));
}

// The base adapter's download over type 5 uses the calling thread's parameters with DLPATH set
// to the remote folder, and fetches at most 999 files.
class DownloadProbe : public CBaseBank {
public:
    // The using-declaration below makes DownloadFromBank callable from the test whatever access
    // the base class gives it. Nothing is overridden, so the base adapter's own code runs.
    DownloadProbe() : CBaseBank(1) {}
    using CBaseBank::DownloadFromBank;
};

TEST_F(SftpConnectDownloadTest, BaseAdapterDownloadsOverTheNonBlockingConnector) {
    const SshUser& user = Peer().PasswordUser();
    const std::string folder = RemoteFolder(user, "bank-download");
    PutServerFile(user, folder + "/r1.xml", "<r1/>");
    PutServerFile(user, folder + "/r2.xml", "<r2/>");
    // Must be in place before the call, since DownloadFromBank has no argument for host or login.
    // DLPATH points elsewhere to show that the folder passed to the call replaces it.
    sockettest::ThreadParameters params("SFTPIP=127.0.0.1 ;SFTPUS=" + user.name + " ;SFTPPW=" + user.password +
                            " ;SFTPPT=" + Peer().PortText() + " ;DLPATH=elsewhere");
    DownloadProbe bank;
    char err[512] = {};
    EXPECT_EQ(0, bank.DownloadFromBank(m_local.Path(), folder, 5, err, sizeof err));
    EXPECT_EQ("<r1/>", ReadFileBytes(m_local.PathOf("r1.xml")));
    EXPECT_EQ("<r2/>", ReadFileBytes(m_local.PathOf("r2.xml")));
    EXPECT_TRUE(ServerHas(user, folder + "/r1.xml"));  // no delete after download
}

}  // namespace

namespace {

// TRSTYP "4": the transfer object builds the non-blocking SFTP transfer from the thread's
// parameters, SFTPOT in seconds, and reaches the server with it.
TEST_F(SftpConnectDownloadTest, TransferObjectOfTypeFourUsesTheNonBlockingTransfer) {
    const SshUser& user = Peer().PasswordUser();
    const std::string folder = RemoteFolder(user, "trstyp4");
    PutServerFile(user, folder + "/n1.txt", "notice one");
    // Lives to the end of the test, because the transfer object takes its connection from the
    // thread and not from an argument. TRSTYP selects the transfer.
    sockettest::ThreadParameters params("TRSTYP=4 ;SFTPIP=127.0.0.1 ;SFTPUS=" + user.name + " ;SFTPPW=" +
                                        user.password + " ;SFTPPT=" + Peer().PortText() + " ;SFTPOT=5");
    CTransFile transfer;
    char err[1024] = {};
    // Has to succeed before the transfers, as this is where the parameters are read and the
    // transfer is built.
    ASSERT_TRUE(transfer.InitConnectInfo(err, sizeof err)) << err;
    ASSERT_TRUE(transfer.DownLoadDirByPath(user.home + "/" + folder, m_local.Path(), err, sizeof err)) << err;
    EXPECT_EQ("notice one", ReadFileBytes(m_local.PathOf("n1.txt")));
    WriteFileBytes(m_local.PathOf("up.txt"), "batch");
    // The argument order is easy to mix up: the error buffer comes first and its size last, with
    // the remote path ahead of the local one.
    ASSERT_TRUE(transfer.UpLoadFile(err, user.home + "/" + folder + "/up.txt", m_local.PathOf("up.txt"), sizeof err))
        << err;
    EXPECT_EQ("batch", ServerFile(user, folder + "/up.txt"));
}

}  // namespace
