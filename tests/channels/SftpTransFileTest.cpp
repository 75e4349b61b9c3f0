// The blocking SFTP transfer against a real sshd: its three connects and its operations, the
// bytes compared with what the server holds, and the bound on a server that stops answering.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "channels/CSftpTransFile.h"
#include "channels/SftpTestSupport.h"
#include "foundation/FileUtils.h"
#include "peers/TcpRelay.h"
#include "support/TestSupport.h"

namespace {

using sftptest::Key;
using sftptest::SftpTest;
using sftptest::Who;
using testpeer::SshUser;
using testsupport::PseudoRandomBytes;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// How a row logs in, kept apart from Who because the two need not fit: KeyAloneNotEnough offers
// only a key to the user whose login also takes a password.
enum class Way { Password, Key, KeyAndPassword };

struct BlockingConnectCase {
    const char* name;
    Way way;
    Who user;
    // False sends the text "wrong" as the password. Way::Key passes no password at all, so the
    // value has no effect in those rows.
    bool rightPassword;
    Key key;
    const char* host;
    const char* text;  // "" when it connects, else the start of the text
};

// A failing row must name the step that refused. KeyThenWrongPassword has to get past the key and
// fail with the password text, while KeyThenPasswordWithStrangerKey fails at the key although its
// password is right. KeyThenPasswordWhereKeySuffices connects with a wrong password, since the key
// alone logs that user in.
const BlockingConnectCase kCases[] = {
    {"Password", Way::Password, Who::Password, true, Key::None, "127.0.0.1", ""},
    {"WrongPassword", Way::Password, Who::Password, false, Key::None, "127.0.0.1", "密码验证失败"},
    {"Key", Way::Key, Who::Key, false, Key::Plain, "127.0.0.1", ""},
    {"KeyWithPassPhrase", Way::Key, Who::Key, false, Key::Phrase, "127.0.0.1", ""},
    {"KeyNotAccepted", Way::Key, Who::Key, false, Key::Stranger, "127.0.0.1", "证书验证失败"},
    {"KeyAloneNotEnough", Way::Key, Who::KeyAndPassword, true, Key::Plain, "127.0.0.1", "证书验证失败"},
    {"KeyThenPassword", Way::KeyAndPassword, Who::KeyAndPassword, true, Key::Plain, "127.0.0.1", ""},
    {"KeyThenWrongPassword", Way::KeyAndPassword, Who::KeyAndPassword, false, Key::Plain,
     "127.0.0.1", "密码验证失败"},
    {"KeyThenPasswordWhereKeySuffices", Way::KeyAndPassword, Who::Key, false, Key::Plain, "127.0.0.1", ""},
    {"KeyThenPasswordWithStrangerKey", Way::KeyAndPassword, Who::KeyAndPassword, true, Key::Stranger,
     "127.0.0.1", "证书验证失败"},
    {"Rsa", Way::Key, Who::Rsa, false, Key::Rsa, "127.0.0.1", ""},
    {"EmptyHost", Way::Password, Who::Password, true, Key::None,
     "", "连接SFTP服务器失败，返回码-1，原因:"},
    {"UnknownName", Way::Password, Who::Password, true, Key::None,
     "no-such-host.invalid", "解析SFTP服务器域名失败，原因:"},
};

class SftpBlockingConnectTest : public SftpTest {};

TEST_F(SftpBlockingConnectTest, ConnectsOrSaysWhyNot) {
    for (const BlockingConnectCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const SshUser& user = UserOf(c.user);
        std::string pub, priv, phrase;
        Keys(c.key, &pub, &priv, &phrase);
        const std::string password = c.rightPassword ? user.password : "wrong";
        // A new object for each row, so no session or state from an earlier login can help a later
        // one.
        CSftpTransFile sftp;
        char err[1024] = {};
        bool ok = false;
        switch (c.way) {
            case Way::Password: ok = sftp.ConnectByPassword(c.host, user.name, password, Peer().PortText(), err, sizeof err); break;
            case Way::Key:
                ok = sftp.ConnectByKey(c.host, user.name, phrase, Peer().PortText(), pub, priv, err, sizeof err);
                break;
            case Way::KeyAndPassword:
                // The three connects take their strings in different orders: here the password
                // comes before the keys and the phrase after them, while ConnectByKey wants the
                // phrase before the port. Swapped strings would still compile and show up only as
                // a failed login.
                ok = sftp.ConnectByKeyAndPassword(c.host, user.name, password, pub, priv, phrase,
                                                  Peer().PortText(), err, sizeof err);
                break;
        }
        EXPECT_EQ(std::string(c.text).empty(), ok) << err;
        // Position 0 means that err starts with the text. An empty text is found at 0 in whatever
        // err holds, so for connecting rows only the check of ok decides.
        EXPECT_EQ(0u, std::string(err).find(c.text)) << err;
        if (ok) {
            // A listing shows that the connected session can do work, not only that the login was
            // accepted.
            std::vector<std::string> names;
            EXPECT_TRUE(sftp.ListDirectory(names, ".", 3, err, sizeof err)) << err;
        }
    }
}

class SftpBlockingTransferTest : public SftpTest {
protected:
    void SetUp() override {
        SftpTest::SetUp();
        // An ASSERT that fails in the base SetUp returns only from that function, so without this
        // check the code below would go on without a server.
        if (HasFatalFailure()) return;
        // The folder carries the test's name, as in b-ListingStopsAtTheEntryBound, so the tests do
        // not find each other's files.
        m_folder = RemoteFolder(User(), "b-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        ASSERT_TRUE(m_sftp.ConnectByPassword("127.0.0.1", User().name, User().password, Peer().PortText(), m_err,
                                             sizeof m_err))
            << m_err;
    }
    const SshUser& User() { return Peer().PasswordUser(); }
    // The path is relative to the user's home. The same string therefore serves the SFTP calls and
    // ServerFile, ServerHas and PutServerFile, which put the home in front of it.
    std::string Remote(const std::string& name) const { return m_folder + "/" + name; }

    CSftpTransFile m_sftp;
    std::string m_folder;
    char m_err[1024] = {};
};

TEST_F(SftpBlockingTransferTest, UploadAndDownloadCarryTheBytesExactly) {
    // An empty file, the two sides of a 16 KiB edge, and a size that is no multiple of it: 300000
    // is 18 * 16384 + 5088.
    for (const std::size_t size : {std::size_t{0}, std::size_t{16384}, std::size_t{16385}, std::size_t{300000}}) {
        SCOPED_TRACE(size);
        // The second argument changes with the size, because each round writes over the files of
        // the round before, and bytes left from there should not pass for new ones.
        const std::string bytes = PseudoRandomBytes(size, static_cast<std::uint32_t>(size + 1));
        WriteFileBytes(m_local.PathOf("up"), bytes);
        ASSERT_TRUE(m_sftp.UpLoadFile(m_err, Remote("f"), m_local.PathOf("up"), sizeof m_err)) << m_err;
        // For size 0 the comparison of bytes has only an empty string to go by. This check shows
        // that an empty upload still creates the file.
        EXPECT_TRUE(ServerHas(User(), Remote("f")));
        EXPECT_EQ(bytes, ServerFile(User(), Remote("f")));
        ASSERT_TRUE(m_sftp.DownLoadFile(m_err, Remote("f"), m_local.PathOf("down"), sizeof m_err)) << m_err;
        EXPECT_EQ(bytes, ReadFileBytes(m_local.PathOf("down")));
    }
}

TEST_F(SftpBlockingTransferTest, UploadOverALongerFileAndFailures) {
    // The old content is longer than the new one on purpose: an upload that did not cut the file
    // would leave "new" followed by 39997 old bytes.
    PutServerFile(User(), Remote("f"), std::string(40000, 'o'));
    WriteFileBytes(m_local.PathOf("f"), "new");
    ASSERT_TRUE(m_sftp.UpLoadFile(m_err, Remote("f"), m_local.PathOf("f"), sizeof m_err)) << m_err;
    EXPECT_EQ("new", ServerFile(User(), Remote("f")));
    EXPECT_FALSE(m_sftp.UpLoadFile(m_err, Remote("g"), m_local.PathOf("none"), sizeof m_err));
    EXPECT_STREQ("打开本地文件失败", m_err);
    // A link in the outgoing folder sends nothing to the bank.
    WriteFileBytes(m_local.PathOf("private.pem"), "secret");
    // The link's target exists and was just written, so the refusal must come from its being a
    // link and not from a missing file.
    ASSERT_EQ(0, symlink(m_local.PathOf("private.pem").c_str(), m_local.PathOf("link").c_str()));
    EXPECT_FALSE(m_sftp.UpLoadFile(m_err, Remote("g"), m_local.PathOf("link"), sizeof m_err));
    EXPECT_EQ("文件[" + m_local.PathOf("link") + "]是符号链接,已拒绝", std::string(m_err));
    // Holds for both failed uploads to g: a local file that is missing or refused must not leave
    // even an empty file on the server.
    EXPECT_FALSE(ServerHas(User(), Remote("g")));
    // This path starts at the home, not in m_folder. The local file is the one that uploaded well
    // above, so the failure belongs to the server's side.
    EXPECT_FALSE(m_sftp.UpLoadFile(m_err, "locked/f", m_local.PathOf("f"), sizeof m_err));
    EXPECT_STREQ("无法用SFTP打开文件:locked/f", m_err);
    EXPECT_FALSE(m_sftp.DownLoadFile(m_err, Remote("none"), m_local.PathOf("none"), sizeof m_err));
    EXPECT_STREQ("打开文件失败", m_err);
    // Here the remote file exists and the local folder "no" does not, the reverse of the case
    // before, which gives the two open failures their own texts.
    EXPECT_FALSE(m_sftp.DownLoadFile(m_err, Remote("f"), m_local.PathOf("no/f"), sizeof m_err));
    EXPECT_STREQ("新建本地文件失败", m_err);
}

TEST_F(SftpBlockingTransferTest, FolderDownloadLimitSubFoldersAndDelete) {
    // Each file holds its own name, so the content shows later that a download went to the right
    // local file.
    for (const char* name : {"a", "b", "c"}) PutServerFile(User(), Remote(name), name);
    mkdir((User().home + "/" + Remote("sub")).c_str(), 0755);
    struct Row {
        int max;
        std::size_t fetched;
    };
    // A limit of 0 or below means no limit, so all three files arrive; 2 stops after two of them.
    for (const Row& row : {Row{0, 3}, Row{-2, 3}, Row{2, 2}}) {
        SCOPED_TRACE(row.max);
        testsupport::ScopedTempDir into("b-dir");
        // The call takes a pointer, so every row passes its own copy and leaves the table alone.
        int max = row.max;
        ASSERT_TRUE(m_sftp.DownLoadDir(m_err, m_folder, into.Path(), &max, sizeof m_err)) << m_err;
        std::vector<std::string> files;
        ListFiles(into.Path(), files, false);
        EXPECT_EQ(row.fetched, files.size());
    }
    m_sftp.SetDeleteAfterDownload(true);
    int max = 0;
    // The local folder does not exist, so no file can be written, yet the call returns true.
    // Failures of single files are reported only in the text, and a caller that looks at the
    // result alone would miss them.
    ASSERT_TRUE(m_sftp.DownLoadDir(m_err, m_folder, m_local.PathOf("missing"), &max, sizeof m_err));
    EXPECT_EQ(0u, std::string(m_err).find("下载文件失败： ")) << m_err;
    EXPECT_TRUE(ServerHas(User(), Remote("a")));  // not fetched, so kept
    ASSERT_TRUE(m_sftp.DownLoadDir(m_err, m_folder, m_local.Path(), &max, sizeof m_err));
    EXPECT_EQ("b", ReadFileBytes(m_local.PathOf("b")));
    // The negated OR passes only if all three files are gone; one left behind fails it.
    EXPECT_FALSE(ServerHas(User(), Remote("a")) || ServerHas(User(), Remote("b")) || ServerHas(User(), Remote("c")));
    EXPECT_TRUE(ServerHas(User(), Remote("sub")));

    // A listed name that is not one plain name is neither fetched nor removed.
    PutServerFile(User(), Remote("C:evil"), "drive");
    // Only this file and the folder sub are left on the server, so the text can name exactly one
    // failure. Deleting is still switched on, which is what makes the check that the file stays
    // meaningful.
    ASSERT_TRUE(m_sftp.DownLoadDir(m_err, m_folder, m_local.Path(), &max, sizeof m_err));
    EXPECT_STREQ("下载文件失败： C:evil", m_err);
    EXPECT_TRUE(ServerHas(User(), Remote("C:evil")));
    EXPECT_FALSE(FileExists(m_local.PathOf("C:evil")));
}

TEST_F(SftpBlockingTransferTest, ListDeleteRenameAndCreate) {
    PutServerFile(User(), Remote("f"), "f");
    mkdir((User().home + "/" + Remote("d")).c_str(), 0755);
    // The entry put in beforehand must vanish: a listing replaces what the vector held and does
    // not add to it.
    std::vector<std::string> names = {"dropped"};
    ASSERT_TRUE(m_sftp.ListDirectory(names, m_folder, 1, m_err, sizeof m_err));
    EXPECT_EQ(std::vector<std::string>{"f"}, names);
    // The third argument picks the kind of entry: 1 gave the file f alone, 2 gives the folder d
    // alone.
    ASSERT_TRUE(m_sftp.ListDirectory(names, m_folder, 2, m_err, sizeof m_err));
    EXPECT_EQ(std::vector<std::string>{"d"}, names);
    EXPECT_FALSE(m_sftp.ListDirectory(names, Remote("none"), 3, m_err, sizeof m_err));
    EXPECT_STREQ("打开目录失败", m_err);

    PutServerFile(User(), Remote("g"), "old");
    // Renaming onto an existing file replaces it, so g changes from "old" to "f". The same call
    // then fails because f has moved away.
    ASSERT_TRUE(m_sftp.Rename(Remote("f"), Remote("g"), m_err, sizeof m_err)) << m_err;
    EXPECT_EQ("f", ServerFile(User(), Remote("g")));
    EXPECT_FALSE(m_sftp.Rename(Remote("f"), Remote("g"), m_err, sizeof m_err));
    EXPECT_STREQ("移动文件失败", m_err);

    // A separate buffer with a known text, since m_err still holds the message of the failed
    // rename and could not show whether DeleteFile wrote anything.
    char untouched[32] = "untouched";
    ASSERT_TRUE(m_sftp.DeleteFile(Remote("g"), untouched, sizeof untouched));
    EXPECT_FALSE(ServerHas(User(), Remote("g")));
    EXPECT_FALSE(m_sftp.DeleteFile(Remote("g"), untouched, sizeof untouched));
    EXPECT_STREQ("untouched", untouched);  // false without a text

    // The folder d was made above, so creating one that exists counts as success. A missing
    // parent, as in x/y below, is not created along the way.
    ASSERT_TRUE(m_sftp.CreateDirectory(Remote("d"), m_err, sizeof m_err));
    ASSERT_TRUE(m_sftp.CreateDirectory(Remote("e"), m_err, sizeof m_err));
    EXPECT_TRUE(ServerHas(User(), Remote("e")));
    EXPECT_FALSE(m_sftp.CreateDirectory(Remote("x/y"), m_err, sizeof m_err));
    EXPECT_STREQ("创建本地文件夹失败", m_err);
}

TEST_F(SftpBlockingTransferTest, ListingStopsAtTheEntryBound) {
    for (const char* name : {"f1", "f2", "f3"}) PutServerFile(User(), Remote(name), name);
    // The bound is inclusive: three files pass with 3 and fail with 2.
    SetListingBoundsForTesting(3, 0);
    std::vector<std::string> names;
    ASSERT_TRUE(m_sftp.ListDirectory(names, m_folder, 1, m_err, sizeof m_err)) << m_err;
    EXPECT_EQ(3u, names.size());
    SetListingBoundsForTesting(2, 0);
    const std::string text = "读取目录失败: 文件夹(" + m_folder + ")的条目超过2个";
    EXPECT_FALSE(m_sftp.ListDirectory(names, m_folder, 1, m_err, sizeof m_err));
    EXPECT_EQ(text, std::string(m_err));
    int max = 0;
    // Unlike a file that cannot be fetched, a listing over the bound fails the whole call, and it
    // does so before the first file is written.
    EXPECT_FALSE(m_sftp.DownLoadDir(m_err, m_folder, m_local.Path(), &max, sizeof m_err));
    EXPECT_EQ(text, std::string(m_err));
    EXPECT_FALSE(FileExists(m_local.PathOf("f1")));
}

TEST_F(SftpBlockingTransferTest, OperationsItDoesNotOfferKeepTheBaseAnswers) {
    // The object is connected, so these answers come from the operations not being offered and not
    // from a missing session.
    EXPECT_FALSE(m_sftp.WriteFile(m_err, "x", 1, Remote("x"), sizeof m_err));
    EXPECT_STREQ("未实现WriteFile", m_err);
    EXPECT_FALSE(m_sftp.IsFileExist(Remote("x"), m_err, sizeof m_err));
    EXPECT_STREQ("未实现IsFileExist", m_err);
    EXPECT_FALSE(m_sftp.MoveDir(Remote("x"), Remote("y"), m_err, sizeof m_err));
    EXPECT_STREQ("未实现MoveDir", m_err);
}

TEST_F(SftpBlockingTransferTest, ServerThatStopsAnsweringEndsWithinTheBound) {
    testpeer::TcpRelay relay(Peer().Port());
    // Known-hosts entries name the port, and the relay listens on its own, so the server's key
    // needs a second entry.
    TrustPort(relay.Port());
    relay.SetFault(1, 0, testpeer::TcpRelay::Fault::Stall);
    SetSshBoundsForTesting(1500, 0);
    // A second object has to go through the relay, because SetUp already connected m_sftp to the
    // server directly.
    CSftpTransFile stalled;
    EXPECT_FALSE(stalled.ConnectByPassword("127.0.0.1", User().name, User().password, std::to_string(relay.Port()),
                                           m_err, sizeof m_err));
    EXPECT_EQ(0u, std::string(m_err).find("建立SSH会话失败，返回码-9，原因:")) << m_err;
    // Without a connection every operation fails with a text.
    std::vector<std::string> names;
    EXPECT_FALSE(stalled.ListDirectory(names, ".", 3, m_err, sizeof m_err));
    EXPECT_STREQ("SFTP会话未建立", m_err);
}

}  // namespace
