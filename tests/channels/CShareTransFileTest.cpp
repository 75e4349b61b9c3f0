// The share transfer against a real smbd: its UNC paths, its login failures and the library
// files with their record count.
#include "channels/CShareTransFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "SocketTestSupport.h"
#include "peers/SmbServerPeer.h"
#include "support/ClosedPort.h"
#include "support/TestSupport.h"

namespace {

using peers::SmbServerPeer;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

struct SharePathCase {
    const char* path;
    const char* expected;
};

// In the cases below, each pair of backslashes in the source is one character. The path is joined
// to the share with a backslash and doubled ones are then reduced, so "in\a.txt" with or without a
// leading backslash gives the same result.
TEST(SharePathTest, PathsBelowTheShareInUncForm) {
    CShareTransFile share;
    share.SetHost("10.0.0.8");
    share.SetShareName("bank");
    const SharePathCase cases[] = {
        {"", "\\\\10.0.0.8\\bank"},
        {"in\\a.txt", "\\\\10.0.0.8\\bank\\in\\a.txt"},
        {"\\in\\a.txt", "\\\\10.0.0.8\\bank\\in\\a.txt"},
        // One pass over the pairs: three backslashes leave two.
        {"\\\\in\\\\a.txt", "\\\\10.0.0.8\\bank\\\\in\\a.txt"},
    };
    // For the last case, the joining backslash plus the two in front of "in" make three: the first
    // two become one and the third stays. The two in front of "a.txt" become one.
    for (const SharePathCase& c : cases) EXPECT_EQ(c.expected, share.GetSharePath(c.path)) << c.path;
}

TEST(SharePathTest, WorkThatNeedsNoServerIsDoneWithoutOne) {
    CShareTransFile share;
    share.SetHost("127.0.0.1");
    // With nothing listening on this port, an attempt to connect would fail with the mapping text,
    // so the results below show that no connection was tried.
    share.SetPort(std::to_string(testsupport::ClosedPort()));
    share.SetShareName("bank");
    char err[256] = {};
    EXPECT_FALSE(share.Rename("\\a.txt", "", err, sizeof err));
    EXPECT_STREQ("移动文件失败, 源文件(\\a.txt)目标文件()", err);
    // The root of the share needs no creating, so both ways of writing it succeed at once.
    EXPECT_TRUE(share.CreateDirectory("\\", err, sizeof err));
    EXPECT_TRUE(share.CreateDirectory("", err, sizeof err));
}

// Each test works on one file directly in the share's folder, named after the process and the
// test. Disk() reaches it on the local file system, while the tests pass m_name, with or without a
// leading backslash, to the share.
class CShareTransFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Server().Started()) << Server().StartError();
        m_name = "dbf" + std::to_string(getpid()) + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_share.SetHost("127.0.0.1");
        m_share.SetPort(std::to_string(Server().Port()));
        m_share.SetUser(Server().User());
        m_share.SetPassword(SmbServerPeer::Password());
        m_share.SetShareName(SmbServerPeer::ShareName());
    }
    // Also runs for tests that never created the file; unlink then fails and the result is
    // ignored.
    void TearDown() override { unlink(Disk().c_str()); }
    static SmbServerPeer& Server() { return SmbServerPeer::Shared(); }
    std::string Disk() const { return Server().ShareFolder() + "/" + m_name; }
    void Seed(const std::string& bytes) {
        WriteFileBytes(Disk(), bytes);
        // The server may open the file under another account than the test's. chmod sets the mode
        // exactly, whatever the umask left when the file was created.
        chmod(Disk().c_str(), 0666);
    }

    std::string m_name;
    CShareTransFile m_share;
    char m_err[512] = {};
};

TEST_F(CShareTransFileTest, AppendingToAHeaderOnlyFileCountsOneRecord) {
    // A 32-byte header whose record count (offset 4, little-endian) is 0x010000FF.
    std::string header(32, '\0');
    // The count is chosen so that adding one carries into the next byte: FF 00 00 01 becomes 00 01
    // 00 01.
    header[4] = '\xFF';
    header[7] = '\x01';
    Seed(header);
    std::string records = "RECORD-1";
    int fileLength = 0;
    int headerLength = 32;
    ASSERT_TRUE(m_share.WriteToDbfFile("\\" + m_name, records, &fileLength, &headerLength, m_err, sizeof m_err)) << m_err;
    // The file was exactly as long as its header, so a blank is written before the first record.
    // The reported length includes that blank but not the records: 32 + 1 = 33.
    EXPECT_EQ(33, fileLength);
    std::string expected = header + " RECORD-1";
    // Only bytes 4 and 5 change; byte 7 keeps its 01 from the header.
    expected[4] = '\0';
    expected[5] = '\x01';
    EXPECT_EQ(expected, ReadFileBytes(Disk()));

    // Reading back the count, and past the end, where the data stays as it was.
    std::string data = "unchanged";
    int length = 0;
    ASSERT_TRUE(m_share.ReadFromDbfFile("\\" + m_name, data, 4, 4, &length, m_err, sizeof m_err)) << m_err;
    // The explicit length is needed because the bytes contain zeros, at which a plain C string
    // would end.
    EXPECT_EQ(std::string("\0\x01\0\x01", 4), data);
    // The whole file is reported, not the part read: 32 header bytes, 1 blank and 8 bytes of
    // records.
    EXPECT_EQ(41, length);
    data = "unchanged";
    ASSERT_TRUE(m_share.ReadFromDbfFile("\\" + m_name, data, 100, 4, &length, m_err, sizeof m_err)) << m_err;
    EXPECT_EQ("unchanged", data);
    // Starting at 38 in a file of 41 bytes leaves 3 of the 8 wanted. A partial read is a failure,
    // unlike a start beyond the end.
    EXPECT_FALSE(m_share.ReadFromDbfFile("\\" + m_name, data, 38, 8, &length, m_err, sizeof m_err));
    EXPECT_EQ("读取文件[" + m_share.GetSharePath(m_name) + "]失败，本次读取长度[3]，需要读取的长度[8]！", std::string(m_err));
    // Appending does not create a missing file, because there would be no header whose count could
    // be raised.
    EXPECT_FALSE(m_share.WriteToDbfFile("\\none.dbf", records, &fileLength, &headerLength, m_err, sizeof m_err));
    EXPECT_EQ("文件[" + m_share.GetSharePath("none.dbf") + "]不存在！", std::string(m_err));
}

TEST_F(CShareTransFileTest, TheCountWrapsAtThirtyTwoBits) {
    std::string file(40, 'x');
    // Adding one to FF FF FF FF gives four zero bytes, and the carry must not spill into byte 8,
    // which stays 'x'.
    file.replace(4, 4, std::string("\xFF\xFF\xFF\xFF", 4));
    Seed(file);
    std::string records = "R";
    int fileLength = 0;
    int headerLength = 32;
    ASSERT_TRUE(m_share.WriteToDbfFile(m_name, records, &fileLength, &headerLength, m_err, sizeof m_err)) << m_err;
    EXPECT_EQ(40, fileLength);  // not header only: no blank in front
    EXPECT_EQ(std::string("xxxx\0\0\0\0", 8) + std::string(32, 'x') + "R", ReadFileBytes(Disk()));
}

TEST_F(CShareTransFileTest, NamesTravelInUtf8AndComeBackInTheAnsiCodePage) {
    testsupport::ScopedTempDir local("share-names");
    WriteFileBytes(local.PathOf("f"), "gbk name");
    const std::string name = m_name + "数据.txt";  // GBK bytes in the program
    ASSERT_TRUE(m_share.UpLoadFile(m_err, "\\" + name, local.PathOf("f"), sizeof m_err)) << m_err;
    // The same two characters take three bytes each in UTF-8. Looking the file up under this name
    // on disk shows what was sent, while the listing must return the original bytes.
    const std::string utf8 = "\xE6\x95\xB0\xE6\x8D\xAE.txt";
    EXPECT_EQ("gbk name", ReadFileBytes(Server().ShareFolder() + "/" + m_name + utf8));
    std::vector<std::string> names;
    ASSERT_TRUE(m_share.ListDirectory(names, "", 1, m_err, sizeof m_err)) << m_err;
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), name));
    // TearDown removes only the file called m_name, so this longer name has to be removed here.
    unlink((Server().ShareFolder() + "/" + m_name + utf8).c_str());
}

// Each thread has its own CShareTransFile and error buffer, so what they share is the server and
// whatever the class keeps between objects. Four threads with five checks each make 20 operations,
// and none may fail.
TEST_F(CShareTransFileTest, ThreadsShareTheServerOneOperationAtATime) {
    Seed("shared");
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            CShareTransFile share;
            share.SetHost("127.0.0.1");
            share.SetPort(std::to_string(Server().Port()));
            share.SetUser(Server().User());
            share.SetPassword(SmbServerPeer::Password());
            share.SetShareName(SmbServerPeer::ShareName());
            char err[256] = {};
            for (int i = 0; i < 5; ++i) failures += share.IsFileExist("\\" + m_name, err, sizeof err) ? 0 : 1;
        });
    }
    // The lambdas hold references to failures and to the fixture, so the threads must finish
    // before the count is read and the test returns.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(0, failures.load());
}

TEST_F(CShareTransFileTest, AConnectedObjectAndAnotherOperationOnTheSameThread) {
    Seed("held");
    // m_share stays connected while another object works on the same thread. A lock that was held
    // from Connect to Disconnect and could not be entered again would hang at the next call.
    ASSERT_TRUE(m_share.Connect(m_err, sizeof m_err)) << m_err;
    CShareTransFile other;
    other.SetHost("127.0.0.1");
    other.SetPort(std::to_string(Server().Port()));
    other.SetUser(Server().User());
    other.SetPassword(SmbServerPeer::Password());
    other.SetShareName(SmbServerPeer::ShareName());
    EXPECT_TRUE(other.IsFileExist("\\" + m_name, m_err, sizeof m_err)) << m_err;
    std::string data;
    int length = 0;
    // The first connection must still work after the other object has finished with its own.
    EXPECT_TRUE(m_share.ReadFromDbfFile(m_name, data, 0, 4, &length, m_err, sizeof m_err)) << m_err;
    EXPECT_EQ("held", data);
    m_share.Disconnect();
}

struct LoginCase {
    const char* name;
    const char* user;      // nullptr: the peer's
    const char* password;  // nullptr: the peer's
    bool closedPort;
    const char* expected;
};

void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

// Only the beginning of each text is compared, so the last row leaves the system's reason open.
const LoginCase kLogins[] = {
    {"WrongPassword", nullptr, "wrong & # pass", false, "映射服务器失败,原因:Permission denied"},
    {"UnknownUser", "nobody-of-this-name-and-a-long-one-40ch", nullptr, false, "映射服务器失败,原因:Permission denied"},
    {"NothingListens", nullptr, nullptr, true, "映射服务器失败,原因:"},
};

class ShareLoginTest : public ::testing::TestWithParam<LoginCase> {};

TEST_P(ShareLoginTest, EveryOperationFailsWithTheMappingText) {
    const LoginCase& c = GetParam();
    SmbServerPeer& server = SmbServerPeer::Shared();
    ASSERT_TRUE(server.Started()) << server.StartError();
    CShareTransFile share;
    share.SetHost("127.0.0.1");
    // The closed port is used for the first part only; the real one is set again before the final
    // check.
    share.SetPort(std::to_string(c.closedPort ? testsupport::ClosedPort() : server.Port()));
    share.SetUser(c.user ? c.user : server.User());
    share.SetPassword(c.password ? c.password : SmbServerPeer::Password());
    share.SetShareName(SmbServerPeer::ShareName());
    testsupport::ScopedTempDir local("share-login");
    char err[512] = {};
    EXPECT_FALSE(share.DownLoadFile(err, "\\a.txt", local.PathOf("a"), sizeof err));
    EXPECT_EQ(0u, std::string(err).find(c.expected)) << err;
    EXPECT_EQ(std::string::npos, std::string(err).find(share.GetPassword()));
    // False alone could also mean that the folder does not exist, so the mapping text is checked
    // as well.
    EXPECT_FALSE(share.IsDirectoryExist("\\", err, sizeof err));
    EXPECT_EQ(0u, std::string(err).find(c.expected)) << err;
    // The right login right after a wrong one gets its own session.
    share.SetUser(server.User());
    share.SetPassword(SmbServerPeer::Password());
    share.SetPort(std::to_string(server.Port()));
    // The same object is used again, so a failed login must leave nothing behind that would spoil
    // the next one.
    EXPECT_TRUE(share.IsDirectoryExist("\\", err, sizeof err)) << err;
}

INSTANTIATE_TEST_SUITE_P(, ShareLoginTest, ::testing::ValuesIn(kLogins),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
