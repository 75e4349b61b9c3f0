// The FTP transfer against a real FTP server: what the server sees, and each way a connection
// or a server can fail.
#include "channels/CFtpTransFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SocketTestSupport.h"
#include "channels/ListingBounds.h"
#include "peers/FtpServerPeer.h"
#include "peers/TcpBankSimulator.h"
#include "platform/FtpClient.h"
#include "support/ClosedPort.h"
#include "support/TestSupport.h"

namespace {

using peers::FtpServerPeer;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// Tests share one server, so each works in a folder of its own and looks only at the commands
// logged after its SetUp. A test that needs a second starting point moves m_mark forward itself.
class CFtpTransFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Server().Started()) << Server().StartError();
        // The process id keeps parallel or repeated runs apart, and the test name keeps tests
        // within a run apart.
        m_folder = "ftp-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A slash would turn the name into a nested path, and mkdir creates just one level:
        // "Test/Present" has to become "Test-Present".
        std::replace(m_folder.begin(), m_folder.end(), '/', '-');  // a parameterised test's name
        ASSERT_EQ(0, mkdir((Server().Home() + "/" + m_folder).c_str(), 0755));
        m_ftp.SetHost("127.0.0.1");
        m_ftp.SetPort(std::to_string(Server().Port()));
        m_ftp.SetUser(FtpServerPeer::User());
        m_ftp.SetPassword(FtpServerPeer::Password());
        // Taken last, so that Sent() starts with what the test body causes.
        m_mark = Server().Commands().size();
    }
    static FtpServerPeer& Server() { return FtpServerPeer::Shared(); }
    // Disk() and Remote() name the same file from two sides: Disk("a.txt") is the path on the
    // local file system below the server's home, Remote("a.txt") is the path the FTP client asks
    // for. Seeding and checking go through Disk(), which keeps them out of the command log.
    std::string Disk(const std::string& name) const { return Server().Home() + "/" + m_folder + "/" + name; }
    std::string Remote(const std::string& name) const { return "/" + m_folder + "/" + name; }
    std::vector<std::string> Sent() const { return Server().CommandsSince(m_mark); }
    // Compares whole commands, so "RETR /f/a" does not match a logged "RETR /f/a.txt".
    static bool Has(const std::vector<std::string>& commands, const std::string& command) {
        for (const std::string& c : commands) {
            if (c == command) return true;
        }
        return false;
    }

    std::string m_folder;
    std::size_t m_mark = 0;
    CFtpTransFile m_ftp;
    testsupport::ScopedTempDir m_local{"ftp-local"};
    char m_err[1024] = {};
};

TEST_F(CFtpTransFileTest, TheServerSeesEachPathFromTheRootInBinaryMode) {
    WriteFileBytes(Disk("a b.txt"), "abc");
    // The downloaded copy is the source of the upload below, so the final check on up.txt covers
    // both directions.
    ASSERT_TRUE(m_ftp.DownLoadFile(m_err, Remote("a b.txt"), m_local.PathOf("a"), sizeof m_err)) << m_err;
    ASSERT_TRUE(m_ftp.UpLoadFile(m_err, Remote("up.txt"), m_local.PathOf("a"), sizeof m_err)) << m_err;
    const std::vector<std::string> sent = Sent();
    EXPECT_TRUE(Has(sent, "RETR " + Remote("a b.txt")));
    EXPECT_TRUE(Has(sent, "STOR " + Remote("up.txt")));
    EXPECT_TRUE(Has(sent, "TYPE I"));
    EXPECT_TRUE(Has(sent, "PASS ******"));  // given as an option, masked by the server's log
    // A find result of 0 would mean that the command begins with CWD. No change of folder may
    // occur, since the paths are sent in full from the root.
    for (const std::string& command : sent) {
        EXPECT_NE(0u, command.find("CWD")) << command;
        EXPECT_EQ(std::string::npos, command.find(FtpServerPeer::Password())) << command;
    }
    EXPECT_EQ("abc", ReadFileBytes(Disk("up.txt")));
}

TEST_F(CFtpTransFileTest, CommandsGoOnTheConnectionOfTheOperation) {
    WriteFileBytes(Disk("d.txt"), "d");
    // DeleteFile first opens the file for reading and then deletes it, which is why both RETR and
    // DELE are expected for one call.
    ASSERT_TRUE(m_ftp.DeleteFile(Remote("d.txt"), m_err, sizeof m_err)) << m_err;
    const std::vector<std::string> sent = Sent();
    EXPECT_TRUE(Has(sent, "RETR " + Remote("d.txt")));
    EXPECT_TRUE(Has(sent, "DELE " + Remote("d.txt")));
    int logins = 0;
    // rfind with position 0 can match only at the start, so this counts the commands that begin
    // with "USER ". A count of 1 proves that the check and the delete shared one login.
    for (const std::string& command : sent) logins += command.rfind("USER ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(1, logins);
    // A missing file is not sent a DELE.
    m_mark = Server().Commands().size();
    // Deleting a file that is not there counts as success. The mark was moved just before, so the
    // commands of the first delete are not searched again.
    ASSERT_TRUE(m_ftp.DeleteFile(Remote("gone.txt"), m_err, sizeof m_err)) << m_err;
    EXPECT_FALSE(Has(Sent(), "DELE " + Remote("gone.txt")));
}

struct ExistenceRow {
    const char* name;
    bool refuseSize;    // the server answers SIZE "502"
    // Zero doubles as the "missing" flag, so a row cannot describe a file that exists but is
    // empty.
    std::size_t bytes;  // the file's length; 0: there is no file
};

// GoogleTest finds this overload by argument lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(const ExistenceRow& row, std::ostream* os) { *os << row.name; }

class CFtpTransFileExistenceTest : public CFtpTransFileTest, public ::testing::WithParamInterface<ExistenceRow> {
protected:
    // The refusal is a setting of the shared server and would carry over into later tests.
    // TearDown also runs when an ASSERT has ended the test body early.
    void TearDown() override { EXPECT_TRUE(Server().RefuseSize(false)); }
};

// A file exists when it opens for reading: no SIZE is asked, so a server without it serves
// IsFileExist and DeleteFile all the same.
TEST_P(CFtpTransFileExistenceTest, AFileExistsWhenItOpensForReading) {
    const ExistenceRow& row = GetParam();
    ASSERT_TRUE(Server().RefuseSize(row.refuseSize));
    const std::string remote = Remote("f.txt");
    if (row.bytes > 0) WriteFileBytes(Disk("f.txt"), std::string(row.bytes, 'f'));
    // A missing file gives false with an empty error text, which is how a caller tells "not there"
    // from "could not check".
    EXPECT_EQ(row.bytes > 0, m_ftp.IsFileExist(remote, m_err, sizeof m_err)) << m_err;
    EXPECT_STREQ("", m_err);
    EXPECT_TRUE(m_ftp.DeleteFile(remote, m_err, sizeof m_err)) << m_err;
    const std::vector<std::string> sent = Sent();
    EXPECT_TRUE(Has(sent, "RETR " + remote));
    EXPECT_EQ(row.bytes > 0, Has(sent, "DELE " + remote));
    for (const std::string& command : sent) EXPECT_NE(0u, command.find("SIZE")) << command;
    struct stat st;
    // Holds for each row: the file was either deleted above or never created.
    EXPECT_NE(0, stat(Disk("f.txt").c_str(), &st));
}

INSTANTIATE_TEST_SUITE_P(, CFtpTransFileExistenceTest,
                         ::testing::Values(ExistenceRow{"Present", false, 1},
                                           ExistenceRow{"PresentOnAServerWithoutSize", true, 1},
                                           // read past its first 64 KiB: the opening read stops
                                           ExistenceRow{"Large", true, 300000},
                                           ExistenceRow{"Missing", false, 0},
                                           ExistenceRow{"MissingOnAServerWithoutSize", true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CFtpTransFileTest, ListingSkipsNamesThatAreNoPlainFileNames) {
    // The literal is the three characters a, backslash, b: one valid file name on the server's
    // file system, but a path separator in Windows terms.
    WriteFileBytes(Disk("a\\b"), "legal on the server");
    WriteFileBytes(Disk("ok.txt"), "ok");
    std::vector<std::string> names;
    ASSERT_TRUE(m_ftp.ListDirectory(names, "/" + m_folder, 1, m_err, sizeof m_err)) << m_err;
    // Comparing the whole vector shows that the odd name was dropped and that nothing else slipped
    // in.
    EXPECT_EQ(std::vector<std::string>{"ok.txt"}, names);
    int noLimit = 0;
    ASSERT_TRUE(m_ftp.DownLoadDir(m_err, "/" + m_folder, m_local.Path(), &noLimit, sizeof m_err)) << m_err;
    EXPECT_EQ("ok", ReadFileBytes(m_local.PathOf("ok.txt")));
    // The skipped entry must not reach the local folder either; an empty read stands for a file
    // that did not arrive.
    EXPECT_TRUE(ReadFileBytes(m_local.PathOf("a\\b")).empty());
}

TEST_F(CFtpTransFileTest, AnEmptyFolderListsTheLoginFolder) {
    std::vector<std::string> names;
    ASSERT_TRUE(m_ftp.ListDirectory(names, "", 2, m_err, sizeof m_err)) << m_err;
    // Looks for this test's folder instead of comparing the whole list, because the login folder
    // also holds what other tests have made.
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), m_folder));
    for (const std::string& command : Sent()) EXPECT_NE(0u, command.find("CWD")) << command;
}

TEST_F(CFtpTransFileTest, AControlCharacterInAPathIsRefusedBeforeAnyCommand) {
    // CR LF ends a command in FTP, so this path would otherwise reach the server as a RETR
    // followed by a separate DELE. The error text shows the two characters as %0D%0A, which keeps
    // the message on one line.
    EXPECT_FALSE(m_ftp.DownLoadFile(m_err, "/x\r\nDELE /important", m_local.PathOf("a"), sizeof m_err));
    EXPECT_STREQ("FTP路径(/x%0D%0ADELE /important)含有控制字符", m_err);
    // Not even a login was sent, so the path is checked before the connection is opened.
    EXPECT_TRUE(Sent().empty());
}

struct ConnectCase {
    const char* name;
    // nullptr keeps the shared server's port. "closed" and "silent" are keywords that the test
    // replaces with a real port number; other text goes to SetPort as it stands, which is how
    // "70000" and "21x" arrive.
    const char* port;      // "" : the case's own peer
    // nullptr takes the server's own password, so that only the port is wrong in such a row.
    const char* password;
    const char* expected;  // the text begins so
};

void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.name; }

// The expected texts are prefixes because some endings vary: the closed port, for example, is
// known only at run time.
const ConnectCase kConnectCases[] = {
    {"WrongPassword", nullptr, "wrong & # pass", "连接服务器失败,原因:530 Authentication failed."},
    {"NothingListens", "closed", nullptr, "连接服务器失败,原因:Failed to connect to 127.0.0.1 port "},
    {"ServerNeverGreets", "silent", nullptr, "连接服务器失败,原因:"},
    {"PortTooLarge", "70000", nullptr, "连接服务器失败,原因:端口(70000)无效"},
    {"PortNotANumber", "21x", nullptr, "连接服务器失败,原因:端口(21x)无效"},
};

class FtpConnectFailureTest : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(FtpConnectFailureTest, EveryOperationFailsWithTheConnectText) {
    const ConnectCase& c = GetParam();
    FtpServerPeer& server = FtpServerPeer::Shared();
    ASSERT_TRUE(server.Started()) << server.StartError();
    // A bank peer that accepts and then says nothing is the server that never greets; only its
    // row waits out the short bounds (the peer's silence ends when the peer goes).
    peers::TcpBankSimulator silent;
    // The delay of 120000 is far beyond the bound of 1500 set below, so it is the client that
    // gives up first.
    silent.Script({peers::Delay(120000), peers::Close()});
    std::string port = std::to_string(server.Port());
    if (c.port) {
        const std::string which = c.port;
        if (which == "silent") platform::SetFtpTimeoutsForTesting(1500, 1500);
        // Turns the keyword into a number; this must come before SetPort, which would otherwise
        // get the word itself.
        port = which == "closed" ? std::to_string(testsupport::ClosedPort())
               : which == "silent" ? std::to_string(silent.Port())
                                   : which;
    }
    CFtpTransFile ftp;
    ftp.SetHost("127.0.0.1");
    ftp.SetPort(port);
    ftp.SetUser(FtpServerPeer::User());
    ftp.SetPassword(c.password ? c.password : FtpServerPeer::Password());
    testsupport::ScopedTempDir local("ftp-fail");
    char err[512] = {};
    EXPECT_FALSE(ftp.DownLoadFile(err, "/a.txt", local.PathOf("a"), sizeof err));
    EXPECT_EQ(0u, std::string(err).find(c.expected)) << err;
    // The failure text may end up in front of a user or in a log, so it must not contain the
    // password that was tried.
    EXPECT_EQ(std::string::npos, std::string(err).find(ftp.GetPassword())) << err;
    EXPECT_TRUE(ReadFileBytes(local.PathOf("a")).empty());
    std::vector<std::string> names;
    // A second kind of operation on the same object has to fail with the same connect text, not
    // with a listing text of its own.
    EXPECT_FALSE(ftp.ListDirectory(names, "/", 3, err, sizeof err));
    EXPECT_EQ(0u, std::string(err).find(c.expected)) << err;
    // The bounds are set through a free function, not on ftp, so they would stay in force for
    // later tests. Zeros end the override.
    platform::SetFtpTimeoutsForTesting(0, 0);
}

INSTANTIATE_TEST_SUITE_P(, FtpConnectFailureTest, ::testing::ValuesIn(kConnectCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A server that logs the user in and then stops answering: the idle bound ends the transfer
// with the operation's own text.
TEST(FtpIdleTest, AServerThatFallsSilentEndsTheTransfer) {
    peers::TcpBankSimulator bank;
    // The script covers greeting, login and PWD, then goes quiet after EPSV, when the client is
    // waiting for a data port. The pause of 4000 outlasts the bound of 1000 set below.
    bank.Script({peers::Send("220 ready\r\n"), peers::Expect("USER u\r\n"), peers::Send("331 password\r\n"),
                 peers::Expect("PASS secret & #\r\n"), peers::Send("230 in\r\n"), peers::Expect("PWD\r\n"),
                 peers::Send("257 \"/\"\r\n"), peers::Expect("EPSV\r\n"), peers::Delay(4000), peers::Close()});
    platform::SetFtpTimeoutsForTesting(1000, 1000);
    CFtpTransFile ftp;
    ftp.SetHost("127.0.0.1");
    ftp.SetPort(std::to_string(bank.Port()));
    ftp.SetUser("u");
    ftp.SetPassword("secret & #");
    testsupport::ScopedTempDir local("ftp-idle");
    char err[512] = {};
    EXPECT_FALSE(ftp.DownLoadFile(err, "/a.txt", local.PathOf("a"), sizeof err));
    // The login has succeeded by now, so the text is that of the download and not the connect text
    // of the cases above.
    EXPECT_EQ(0u, std::string(err).find("下载文件失败!:")) << err;
    EXPECT_TRUE(testsupport::ReadFileBytes(local.PathOf("a")).empty());
    platform::SetFtpTimeoutsForTesting(0, 0);
    // An empty mismatch shows that the client really got through the scripted dialogue, with the
    // special characters in the password unchanged, and did not fail at an earlier step.
    EXPECT_EQ("", bank.Mismatch());
}

// A server that lists without end: the listing stops at the bound on its entries and on its
// text, and the request fails naming the folder. Bounds lowered for the test.
class CFtpTransFileBoundTest : public CFtpTransFileTest {
protected:
    void SetUp() override {
        // The base SetUp has to run first: it creates the folder that Disk() points into.
        CFtpTransFileTest::SetUp();
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteFileBytes(Disk(name), name);
    }
    // The bounds are not part of m_ftp, so they have to be reset for the tests that follow.
    void TearDown() override { SetListingBoundsForTesting(0, 0); }
};

TEST_F(CFtpTransFileBoundTest, ListingsStopAtTheirBounds) {
    const std::string folder = "/" + m_folder;
    // A 0 in names or bytes leaves that bound at its usual value, so each row tests one bound.
    // With three files, a limit of 3 still passes and a limit of 2 fails: the limit itself is
    // allowed.
    struct Bound {
        const char* name;
        std::size_t names;
        std::size_t bytes;
        std::string text;  // after "获取列表失败: "; empty: the listing is whole
    } bounds[] = {
        {"EntriesWithin", 3, 0, ""},
        {"EntriesBeyond", 2, 0, "文件夹(" + folder + ")的条目超过2个"},
        {"TextBeyond", 0, 100, "文件夹(" + folder + ")的列表超过100字节"},
    };
    for (const Bound& b : bounds) {
        SCOPED_TRACE(b.name);
        SetListingBoundsForTesting(b.names, b.bytes);
        // The old entry must be gone after a successful listing; the comparison below would fail
        // if results were merely appended.
        std::vector<std::string> names{"stale"};
        m_err[0] = '\0';
        const bool listed = m_ftp.ListDirectory(names, folder, 1, m_err, sizeof m_err);
        EXPECT_EQ(b.text.empty(), listed) << m_err;
        if (b.text.empty()) {
            // The order in which a server lists its files is not fixed, so the names are sorted
            // before they are compared.
            std::sort(names.begin(), names.end());
            EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt", "c.txt"}), names);
            continue;
        }
        EXPECT_EQ("获取列表失败: " + b.text, std::string(m_err));
        // A folder download lists the same way: nothing arrives.
        int noLimit = 0;
        EXPECT_FALSE(m_ftp.DownLoadDir(m_err, folder, m_local.Path(), &noLimit, sizeof m_err));
        EXPECT_EQ("获取列表失败: " + b.text, std::string(m_err));
        // The listing fails as a whole before the first file is fetched, so not even a.txt, which
        // is within the limit, is downloaded.
        EXPECT_TRUE(ReadFileBytes(m_local.PathOf("a.txt")).empty());
    }
}

TEST_F(CFtpTransFileTest, ProxyVariablesAreNotUsed) {
    // Both variables point at port 1, where no proxy is expected to listen. A client that followed
    // them could not reach the server, so a successful download shows they were ignored.
    testsupport::ScopedEnv all("all_proxy", "http://127.0.0.1:1");
    testsupport::ScopedEnv ftpProxy("ftp_proxy", "http://127.0.0.1:1");
    WriteFileBytes(Disk("p.txt"), "p");
    EXPECT_TRUE(m_ftp.DownLoadFile(m_err, Remote("p.txt"), m_local.PathOf("p"), sizeof m_err)) << m_err;
}

TEST_F(CFtpTransFileTest, AnEmptyPortIsTheFtpDefault) {
    // A new object is needed because SetUp has already given m_ftp a port. The test expects
    // nothing to listen on port 21 of the local machine, since the proof is the port number in the
    // refusal.
    CFtpTransFile ftp;
    ftp.SetHost("127.0.0.1");
    ftp.SetUser("u");
    ftp.SetPassword("p");
    platform::SetFtpTimeoutsForTesting(1500, 1500);
    EXPECT_FALSE(ftp.IsFileExist("/a", m_err, sizeof m_err));
    EXPECT_EQ(0u, std::string(m_err).find("连接服务器失败,原因:Failed to connect to 127.0.0.1 port 21")) << m_err;
    platform::SetFtpTimeoutsForTesting(0, 0);
}

}  // namespace
