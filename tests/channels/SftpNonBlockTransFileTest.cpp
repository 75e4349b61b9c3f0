// The non-blocking SFTP transfer against a real sshd: its logins, every operation with the bytes
// compared with what the server holds, and its bounded waits against a stalling relay.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "channels/CSftpNonBlockTransFile.h"
#include "channels/SftpTestSupport.h"
#include "peers/TcpRelay.h"
#include "platform/Clock.h"
#include "foundation/FileUtils.h"
#include "support/TestSupport.h"

namespace {

using sftptest::Key;
using sftptest::SftpTest;
using sftptest::Who;
using testpeer::SshUser;
using testsupport::PseudoRandomBytes;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// One attempt to connect, with the settings the test hands to a new object. An empty text marks a
// row that must connect.
struct ConnectCase {
    const char* name;
    int loginType;
    Who user;
    bool rightPassword;
    Key key;
    const char* host;
    const char* text;  // "" when it connects, else the start of the text
};

// The blank after a code such as -18 is part of the step's text, and it also keeps the prefix from
// matching a longer number that begins with the same digits.
const ConnectCase kConnectCases[] = {
    {"Password", 1, Who::Password, true, Key::None, "127.0.0.1", ""},
    {"WrongPassword", 1, Who::Password, false, Key::None,
     "127.0.0.1", "libssh2_userauth_password 失败, 返回码:-18 "},
    {"Key", 2, Who::Key, false, Key::Plain, "127.0.0.1", ""},
    {"KeyWithPassPhrase", 2, Who::Key, false, Key::Phrase, "127.0.0.1", ""},
    {"KeyNotAccepted", 2, Who::Key, false, Key::Stranger,
     "127.0.0.1", "libssh2_userauth_publickey_fromfile 失败, 返回码:-18 "},
    {"KeyAloneNotEnough", 2, Who::KeyAndPassword, true, Key::Plain,
     "127.0.0.1", "libssh2_userauth_publickey_fromfile 失败, 返回码:-19 "},
    {"KeyThenPassword", 3, Who::KeyAndPassword, true, Key::Plain, "127.0.0.1", ""},
    {"KeyThenWrongPassword", 3, Who::KeyAndPassword, false, Key::Plain,
     "127.0.0.1", "libssh2_userauth_password 失败, 返回码:-18 "},
    {"KeyThenPasswordWhereKeySuffices", 3, Who::Key, false, Key::Plain, "127.0.0.1", ""},
    {"Rsa", 2, Who::Rsa, false, Key::Rsa, "127.0.0.1", ""},
    {"LoginTypeZero", 0, Who::Password, true, Key::None,
     "127.0.0.1", "登录类型只支持PASSWORD, PUBLICKEY, PUBLICKEY_PASSWORD"},
    {"EmptyHost", 1, Who::Password, true, Key::None, "", "connect 连接服务器()失败, 返回码:-1, 原因:"},
};

class SftpNonBlockConnectTest : public SftpTest {};

TEST_F(SftpNonBlockConnectTest, ConnectsByTheLoginTypeOrSaysWhyNot) {
    for (const ConnectCase& c : kConnectCases) {
        SCOPED_TRACE(c.name);
        const SshUser& user = UserOf(c.user);
        // A new object for each row. The pass phrase is set just for rows that have one, so a
        // shared object would carry it into the rows after KeyWithPassPhrase.
        CSftpNonBlockTransFile sftp;
        sftp.SetHost(c.host);
        sftp.SetPort(Peer().PortText());
        sftp.SetUser(user.name);
        sftp.SetPassword(c.rightPassword ? user.password : "wrong");
        sftp.SetLoginType(c.loginType);
        std::string pub, priv, phrase;
        Keys(c.key, &pub, &priv, &phrase);
        sftp.SetPublicKeyFile(pub);
        sftp.SetPrivateKeyFile(priv);
        if (!phrase.empty()) sftp.SetPassPhrase(phrase);
        char err[1024] = {};
        const bool ok = sftp.TestConnect(err, sizeof err);
        // Success is derived from the text column: "" expects true, anything else expects false.
        EXPECT_EQ(std::string(c.text).empty(), ok) << err;
        // A prefix check. find("") is 0, so in the rows that connect this line holds for any text
        // and the assertion above decides.
        EXPECT_EQ(0u, std::string(err).find(c.text)) << err;
    }
}

class SftpNonBlockTransferTest : public SftpTest {
protected:
    void SetUp() override {
        SftpTest::SetUp();
        // A fatal failure in the base SetUp merely returns from that function. Without this check
        // the fixture would go on to use a server that may not have been set up.
        if (HasFatalFailure()) return;
        // The folder is named after the running test, so files left by one test cannot change the
        // listings or counts of another.
        m_folder = RemoteFolder(User(), "nb-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        Set(m_sftp, Peer().Port());
    }
    const SshUser& User() { return Peer().PasswordUser(); }
    // Takes the object and the port so that the timeout test can prepare a second client that goes
    // through a relay.
    void Set(CSftpNonBlockTransFile& sftp, unsigned short port) {
        sftp.SetHost("127.0.0.1");
        sftp.SetPort(std::to_string(port));
        sftp.SetUser(User().name);
        sftp.SetPassword(User().password);
        sftp.SetLoginType(1);
    }
    // Gives a path relative to the user's home folder. Checks made directly on the disk therefore
    // put User().home in front of it.
    std::string Remote(const std::string& name) const { return m_folder + "/" + name; }

    CSftpNonBlockTransFile m_sftp;
    std::string m_folder;
    char m_err[1024] = {};
};

TEST_F(SftpNonBlockTransferTest, UploadAndDownloadCarryTheBytesExactly) {
    // The sizes are the smallest non-empty file, exactly 16 KiB, one byte more, and 300000 bytes,
    // which is 18 full 16 KiB blocks and a remainder. Lost or repeated bytes at a block edge would
    // show up here.
    for (const std::size_t size : {std::size_t{1}, std::size_t{16384}, std::size_t{16385}, std::size_t{300000}}) {
        SCOPED_TRACE(size);
        // The size doubles as the seed, so the rounds carry different contents, and data left from
        // an earlier round does not pass as the new file.
        const std::string bytes = PseudoRandomBytes(size, static_cast<std::uint32_t>(size));
        const std::string local = m_local.PathOf("up.bin");
        WriteFileBytes(local, bytes);
        ASSERT_TRUE(m_sftp.UpLoadFile(m_err, Remote("f.bin"), local, sizeof m_err)) << m_err;
        // Reads the file on the server's side before it is downloaded, so an upload error is not
        // mistaken for a download error or cancelled out by one.
        EXPECT_EQ(bytes, ServerFile(User(), Remote("f.bin")));
        struct stat st;
        ASSERT_EQ(0, stat((User().home + "/" + Remote("f.bin")).c_str(), &st));
        // The mask drops the file-type bits that st_mode also carries and leaves the permissions.
        EXPECT_EQ(0644u, st.st_mode & 0777);
        ASSERT_TRUE(m_sftp.DownLoadFile(m_err, Remote("f.bin"), m_local.PathOf("down.bin"), sizeof m_err)) << m_err;
        EXPECT_EQ(bytes, ReadFileBytes(m_local.PathOf("down.bin")));
    }
}

TEST_F(SftpNonBlockTransferTest, UploadOverALongerFileLeavesOnlyTheNewContent) {
    // If the upload did not truncate, the result would be "new" followed by 49997 old bytes.
    PutServerFile(User(), Remote("f.txt"), std::string(50000, 'o'));
    WriteFileBytes(m_local.PathOf("f.txt"), "new");
    ASSERT_TRUE(m_sftp.UpLoadFile(m_err, Remote("f.txt"), m_local.PathOf("f.txt"), sizeof m_err)) << m_err;
    EXPECT_EQ("new", ServerFile(User(), Remote("f.txt")));
}

TEST_F(SftpNonBlockTransferTest, EmptyOrMissingLocalFileIsRefused) {
    WriteFileBytes(m_local.PathOf("empty"), "");
    EXPECT_FALSE(m_sftp.UpLoadFile(m_err, Remote("e"), m_local.PathOf("empty"), sizeof m_err));
    EXPECT_EQ("读取文件(" + m_local.PathOf("empty") + ")内容失败", std::string(m_err));
    EXPECT_FALSE(m_sftp.UpLoadFile(m_err, Remote("e"), m_local.PathOf("none"), sizeof m_err));
    EXPECT_EQ("打开本地文件(" + m_local.PathOf("none") + ")失败", std::string(m_err));
    // A link in the outgoing folder sends nothing to the bank.
    WriteFileBytes(m_local.PathOf("private.pem"), "secret");
    // The link points to a readable, non-empty file, so the refusal below can come only from its
    // being a link and not from a failed open or read.
    ASSERT_EQ(0, symlink(m_local.PathOf("private.pem").c_str(), m_local.PathOf("link").c_str()));
    EXPECT_FALSE(m_sftp.UpLoadFile(m_err, Remote("e"), m_local.PathOf("link"), sizeof m_err));
    EXPECT_EQ("文件[" + m_local.PathOf("link") + "]是符号链接,已拒绝", std::string(m_err));
    // Covers all three refusals, which used the same remote name: the local file must be checked
    // before the remote one is created.
    EXPECT_FALSE(ServerHas(User(), Remote("e")));
}

// Unlike UpLoadFile, which refuses an empty local file, WriteFile accepts a length of 0 and must
// still truncate what is there.
TEST_F(SftpNonBlockTransferTest, WriteFileOfNothingMakesAnEmptyFile) {
    PutServerFile(User(), Remote("w"), "old content");
    ASSERT_TRUE(m_sftp.WriteFile(m_err, "", 0, Remote("w"), sizeof m_err)) << m_err;
    EXPECT_EQ("", ServerFile(User(), Remote("w")));
    ASSERT_TRUE(m_sftp.WriteFile(m_err, "abc", 3, Remote("w"), sizeof m_err)) << m_err;
    EXPECT_EQ("abc", ServerFile(User(), Remote("w")));
}

TEST_F(SftpNonBlockTransferTest, UploadIntoAFolderTheUserMayNotWriteFails) {
    WriteFileBytes(m_local.PathOf("x"), "x");
    EXPECT_FALSE(m_sftp.UpLoadFile(m_err, "locked/x", m_local.PathOf("x"), sizeof m_err));
    // Only the start is compared, because the text after the code is not fixed by this test. The
    // remote path appears in it as it was passed in.
    EXPECT_EQ(0u, std::string(m_err).find("libssh2_sftp_open 创建文件(locked/x)失败, 返回码:-31")) << m_err;
}

TEST_F(SftpNonBlockTransferTest, FailedDownloadLeavesNoLocalFile) {
    EXPECT_FALSE(m_sftp.DownLoadFile(m_err, Remote("none"), m_local.PathOf("none"), sizeof m_err));
    EXPECT_EQ("libssh2_sftp_open 打开文件(" + Remote("none") + ")失败(文件可能不存在), 返回码:-31", std::string(m_err));
    EXPECT_TRUE(testsupport::ReadFileBytes(m_local.PathOf("none")).empty());
    PutServerFile(User(), Remote("f"), "f");
    // The remote file exists this time, so the failure has to come from the missing local folder.
    EXPECT_FALSE(m_sftp.DownLoadFile(m_err, Remote("f"), m_local.PathOf("no/such/f"), sizeof m_err));
    EXPECT_EQ("创建本地文件(" + m_local.PathOf("no/such/f") + ")失败", std::string(m_err));
    // An existing local file is replaced whole, and nothing else is left in the folder.
    WriteFileBytes(m_local.PathOf("f"), "old and longer");
    ASSERT_TRUE(m_sftp.DownLoadFile(m_err, Remote("f"), m_local.PathOf("f"), sizeof m_err)) << m_err;
    EXPECT_EQ("f", ReadFileBytes(m_local.PathOf("f")));
    std::vector<std::string> files;
    ListFiles(m_local.Path(), files, false);
    // Exactly one file may be left. This also shows that the failed downloads above and any
    // working file of the replacement left nothing behind.
    EXPECT_EQ(1u, files.size());
}

TEST_F(SftpNonBlockTransferTest, FolderDownloadHonoursTheLimitAndSkipsSubFolders) {
    // Each file contains its own name, so the loop at the end can check any file that arrives
    // without knowing which ones the limit let through.
    for (const char* name : {"a", "b", "c"}) PutServerFile(User(), Remote(name), name);
    mkdir((User().home + "/" + Remote("sub")).c_str(), 0755);
    struct Row {
        int max;
        std::size_t fetched;
    };
    // A limit of 0 or below means no limit: 0 and -1 both fetch 3. A limit of 2 stops after two
    // files, and 9 is more than there are, so 3 arrive. The sub folder is not counted in any row.
    for (const Row& row : {Row{0, 3}, Row{-1, 3}, Row{2, 2}, Row{9, 3}}) {
        SCOPED_TRACE(row.max);
        // A new target for each row, as files from the previous one would otherwise be counted
        // again.
        testsupport::ScopedTempDir into("nb-dir");
        // The call takes a pointer to a modifiable int, so it gets a copy and the row keeps its
        // value.
        int max = row.max;
        ASSERT_TRUE(m_sftp.DownLoadDir(m_err, m_folder, into.Path(), &max, sizeof m_err)) << m_err;
        std::vector<std::string> files;
        ListFiles(into.Path(), files, false);
        EXPECT_EQ(row.fetched, files.size());
        for (const std::string& file : files) EXPECT_EQ(GetFileNameFromPath(file), ReadFileBytes(file));
    }
}

// Removal must follow a successful download file by file. The first call has every local write
// fail and must leave the server untouched; the second succeeds and empties the folder.
TEST_F(SftpNonBlockTransferTest, DeleteAfterDownloadRemovesOnlyWhatArrived) {
    for (const char* name : {"a", "b"}) PutServerFile(User(), Remote(name), name);
    m_sftp.SetDeleteAfterDownload(true);
    int max = 0;
    // The local folder is missing: nothing arrives, so nothing is removed.
    ASSERT_TRUE(m_sftp.DownLoadDir(m_err, m_folder, m_local.PathOf("missing"), &max, sizeof m_err));
    // The call returns true although no file arrived. Failures of single files are reported in the
    // text alone, so a caller has to read it as well as the result.
    EXPECT_EQ(0u, std::string(m_err).find("部分文件下载失败!\r\n 下载")) << m_err;
    EXPECT_TRUE(ServerHas(User(), Remote("a")) && ServerHas(User(), Remote("b")));
    ASSERT_TRUE(m_sftp.DownLoadDir(m_err, m_folder, m_local.Path(), &max, sizeof m_err)) << m_err;
    EXPECT_EQ("a", ReadFileBytes(m_local.PathOf("a")));
    EXPECT_FALSE(ServerHas(User(), Remote("a")));
    EXPECT_FALSE(ServerHas(User(), Remote("b")));
}

// A colon is a legal character in a name on the server, but the client reads "C:" as a drive and
// refuses the name. The refusal must not stop the loop: ok is still fetched and removed, while the
// refused file stays even though removal is switched on.
TEST_F(SftpNonBlockTransferTest, ListedNameThatIsNotPlainIsSkippedAndKept) {
    PutServerFile(User(), Remote("C:evil"), "drive");
    PutServerFile(User(), Remote("ok"), "ok");
    m_sftp.SetDeleteAfterDownload(true);
    int max = 0;
    ASSERT_TRUE(m_sftp.DownLoadDir(m_err, m_folder, m_local.Path(), &max, sizeof m_err));
    EXPECT_EQ("部分文件下载失败!\r\n 下载C:evil失败,原因: 文件名[C:evil]不合法:含有盘符\r\n", std::string(m_err));
    EXPECT_TRUE(ServerHas(User(), Remote("C:evil")));
    EXPECT_FALSE(ServerHas(User(), Remote("ok")));
    EXPECT_EQ("ok", ReadFileBytes(m_local.PathOf("ok")));
    EXPECT_FALSE(FileExists(m_local.PathOf("C:evil")));
}

TEST_F(SftpNonBlockTransferTest, FolderDownloadOfAMissingFolderFails) {
    int max = 0;
    EXPECT_FALSE(m_sftp.DownLoadDir(m_err, Remote("none"), m_local.Path(), &max, sizeof m_err));
    // The text ends in a blank, as a connect failure does: the text of a failed wait would follow
    // it, and here there is none.
    EXPECT_EQ("libssh2_sftp_opendir 打开目录(" + Remote("none") + ")失败, 返回码:-31 ", std::string(m_err));
}

TEST_F(SftpNonBlockTransferTest, ListingByKindKeepsWhatTheListHeld) {
    PutServerFile(User(), Remote("f1"), "1");
    mkdir((User().home + "/" + Remote("d1")).c_str(), 0755);
    struct Row {
        int kind;
        std::vector<std::string> names;
    };
    // Kind 1 lists files, 2 folders and 3 both, while 4 matches nothing and still succeeds. The
    // leading "kept" shows that names are appended to the caller's list and that the list is not
    // cleared.
    for (const Row& row : {Row{1, {"kept", "f1"}}, Row{2, {"kept", "d1"}}, Row{3, {"kept", "d1", "f1"}}, Row{4, {"kept"}}}) {
        std::vector<std::string> names = {"kept"};
        ASSERT_TRUE(m_sftp.ListDirectory(names, m_folder, row.kind, m_err, sizeof m_err)) << m_err;
        // The server may list in any order, so the new names are sorted. Starting at begin() + 1
        // leaves "kept" in first place, where it has to have stayed.
        std::sort(names.begin() + 1, names.end());
        EXPECT_EQ(row.names, names) << row.kind;
    }
}

TEST_F(SftpNonBlockTransferTest, ListingStopsAtTheEntryBound) {
    for (const char* name : {"f1", "f2"}) PutServerFile(User(), Remote(name), name);
    mkdir((User().home + "/" + Remote("d1")).c_str(), 0755);
    // The folder holds two files and one folder, so a bound of 3 is met exactly and must still
    // pass. It passes because "." and ".." are not counted.
    SetListingBoundsForTesting(3, 0);
    std::vector<std::string> names;
    ASSERT_TRUE(m_sftp.ListDirectory(names, m_folder, 3, m_err, sizeof m_err)) << m_err;
    EXPECT_EQ(3u, names.size());
    // Folders count as entries too.
    SetListingBoundsForTesting(2, 0);
    const std::string text = "读取目录失败: 文件夹(" + m_folder + ")的条目超过2个";
    names.clear();
    // Kind 1 asks for files, of which there are just two, but the bound applies to the 3 entries
    // read. The list must stay empty and not hold a partial result.
    EXPECT_FALSE(m_sftp.ListDirectory(names, m_folder, 1, m_err, sizeof m_err));
    EXPECT_EQ(text, std::string(m_err));
    EXPECT_TRUE(names.empty());
    m_sftp.SetDeleteAfterDownload(true);
    int max = 0;
    // An oversized folder fails the whole call. With removal switched on, f1 must neither arrive
    // nor be deleted, so the bound has to be checked before the first transfer.
    EXPECT_FALSE(m_sftp.DownLoadDir(m_err, m_folder, m_local.Path(), &max, sizeof m_err));
    EXPECT_EQ(text + " ", std::string(m_err));
    EXPECT_TRUE(ServerHas(User(), Remote("f1")));
    EXPECT_FALSE(FileExists(m_local.PathOf("f1")));
}

TEST_F(SftpNonBlockTransferTest, ExistenceChecks) {
    PutServerFile(User(), Remote("f"), "f");
    EXPECT_TRUE(m_sftp.IsFileExist(Remote("f"), m_err, sizeof m_err));
    EXPECT_FALSE(m_sftp.IsFileExist(Remote("g"), m_err, sizeof m_err));
    EXPECT_TRUE(m_sftp.IsDirectoryExist(m_folder, m_err, sizeof m_err));
    EXPECT_FALSE(m_sftp.IsDirectoryExist(Remote("g"), m_err, sizeof m_err));
}

TEST_F(SftpNonBlockTransferTest, DeleteMakesThePathAbsoluteWithSingleSlashes) {
    PutServerFile(User(), Remote("f"), "f");
    // The home folder without its leading slash, and a doubled slash inside.
    const std::string path = User().home.substr(1) + "//" + m_folder + "//f";
    // With a home of /home/u the argument would be home/u//folder//f, and the path used must be
    // /home/u/folder/f. The failure text below shows that cleaned path.
    ASSERT_TRUE(m_sftp.DeleteFile(path, m_err, sizeof m_err)) << m_err;
    EXPECT_FALSE(ServerHas(User(), Remote("f")));
    EXPECT_FALSE(m_sftp.DeleteFile(path, m_err, sizeof m_err));
    EXPECT_EQ("libssh2_sftp_unlink 删除文件(" + User().home + "/" + m_folder + "/f)失败, 返回码:-31", std::string(m_err));
}

TEST_F(SftpNonBlockTransferTest, RenameReplacesAnExistingFile) {
    PutServerFile(User(), Remote("from"), "new");
    PutServerFile(User(), Remote("to"), "old");
    ASSERT_TRUE(m_sftp.Rename(Remote("from"), Remote("to"), m_err, sizeof m_err)) << m_err;
    EXPECT_EQ("new", ServerFile(User(), Remote("to")));
    EXPECT_FALSE(ServerHas(User(), Remote("from")));
    // The source is gone after the first rename, so this one must fail. The check after it
    // requires the target to survive, which a rename that first deletes its target would not
    // satisfy.
    EXPECT_FALSE(m_sftp.Rename(Remote("from"), Remote("to"), m_err, sizeof m_err));
    EXPECT_EQ("sftp 移动文件(" + Remote("from") + ")失败, 返回码:-31", std::string(m_err));
    EXPECT_EQ("new", ServerFile(User(), Remote("to")));
}

TEST_F(SftpNonBlockTransferTest, CreateDirectoryMakesOnlyTheLastLevel) {
    RemoteFolder(User(), Remote("keep"));
    PutServerFile(User(), Remote("keep/x"), "x");
    // A folder that already exists counts as success, and its content must stay.
    ASSERT_TRUE(m_sftp.CreateDirectory(Remote("keep"), m_err, sizeof m_err)) << m_err;
    EXPECT_EQ("x", ServerFile(User(), Remote("keep/x")));
    ASSERT_TRUE(m_sftp.CreateDirectory(Remote("new"), m_err, sizeof m_err)) << m_err;
    struct stat st;
    ASSERT_EQ(0, stat((User().home + "/" + Remote("new")).c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The parent a does not exist. It is not created on the way, so the server refuses the call.
    EXPECT_FALSE(m_sftp.CreateDirectory(Remote("a/b"), m_err, sizeof m_err));
    EXPECT_EQ("libssh2_sftp_mkdir 创建目录(" + Remote("a/b") + ")失败, 返回码:-31", std::string(m_err));
}

TEST_F(SftpNonBlockTransferTest, MoveDirMovesEveryFileAndReportsTheOnesThatFail) {
    PutServerFile(User(), Remote("x1"), "1");
    PutServerFile(User(), Remote("x2"), "2");
    mkdir((User().home + "/" + Remote("x3")).c_str(), 0755);
    // Hands the folder to the login user, so that its ownership cannot be what keeps it from being
    // moved.
    GiveTo(User(), User().home + "/" + Remote("x3"));
    const std::string target = RemoteFolder(User(), "nb-moved");
    ASSERT_TRUE(m_sftp.MoveDir(m_folder, target, m_err, sizeof m_err)) << m_err;
    EXPECT_EQ("1", ServerFile(User(), target + "/x1"));
    EXPECT_EQ("2", ServerFile(User(), target + "/x2"));
    EXPECT_TRUE(ServerHas(User(), Remote("x3")));  // folders stay
    // After the first move y is the only file left beside the folder x3, so the message below
    // names exactly one failure.
    PutServerFile(User(), Remote("y"), "y");
    // Returns true although the move failed, like a folder download with failed files: the text is
    // the only sign.
    EXPECT_TRUE(m_sftp.MoveDir(m_folder, "nb-none", m_err, sizeof m_err));
    EXPECT_EQ("移动文件失败,oldfile:" + Remote("y") + ",newfile:nb-none/y", std::string(m_err));
}

// Both calls must refuse with a text of their own, so a caller can tell a missing feature from a
// transfer error.
TEST_F(SftpNonBlockTransferTest, DbfOperationsAreNotImplemented) {
    std::string data;
    int length = 0, head = 0;
    EXPECT_FALSE(m_sftp.ReadFromDbfFile("f", data, 0, 1, &length, m_err, sizeof m_err));
    EXPECT_STREQ("未实现ReadFromDbfFile", m_err);
    EXPECT_FALSE(m_sftp.WriteToDbfFile("f", data, &length, &head, m_err, sizeof m_err));
    EXPECT_STREQ("未实现WriteToDbfFile", m_err);
}

TEST_F(SftpNonBlockTransferTest, TimeoutsBoundEveryWait) {
    EXPECT_EQ(10000, m_sftp.GetTimeout());
    // Zero and negative values are ignored and leave the 10000 in place.
    m_sftp.SetTimeout(0);
    EXPECT_EQ(10000, m_sftp.GetTimeout());
    m_sftp.SetTimeout(-5);
    EXPECT_EQ(10000, m_sftp.GetTimeout());
    m_sftp.SetTimeout(2147483647);
    // The cap follows from the waits that last three times the timeout: 2147483647 / 3 is
    // 715827882, and three times that is 2147483646, which still fits an int.
    EXPECT_EQ(2147483647 / 3, m_sftp.GetTimeout());

    // A server that stops answering right away: the handshake's wait ends after 1.5 s.
    testpeer::TcpRelay relay(Peer().Port());
    // Host keys are looked up by host and port, so the relay's port needs an entry of its own
    // before a login through it can succeed.
    TrustPort(relay.Port());
    relay.SetFault(1, 0, testpeer::TcpRelay::Fault::Stall);
    CSftpNonBlockTransFile stalled;
    Set(stalled, relay.Port());
    stalled.SetTimeout(1500);
    const std::int64_t start = platform::Clock::Default().NowMillis();
    EXPECT_FALSE(stalled.TestConnect(m_err, sizeof m_err));
    // Allows 100 ms of slack below the 1500 ms bound. There is no upper limit, so a slow machine
    // does not fail the test.
    EXPECT_GE(platform::Clock::Default().NowMillis() - start, 1400);
    // The wait's text appears twice: once as the reason inside the step's message and once after
    // the blank that ends it.
    EXPECT_EQ("libssh2_session_handshake 失败, 返回码:-37, 原因:select 超时 select 超时", std::string(m_err));

    // One that stops while file data moves: that wait lasts three times as long. The bound is
    // ample here, as the session first logs in through the relay.
    relay.SetFault(2, 200000, testpeer::TcpRelay::Fault::Stall);
    stalled.SetTimeout(10000);
    const std::string local = m_local.PathOf("big");
    // 4 MiB is far more than the 200000 bytes the relay passes on before it stalls, so the upload
    // is still sending data when the connection goes quiet.
    WriteFileBytes(local, PseudoRandomBytes(4 << 20, 7));
    const std::int64_t begin = platform::Clock::Default().NowMillis();
    EXPECT_FALSE(stalled.UpLoadFile(m_err, Remote("big"), local, sizeof m_err));
    // Three times 10000 ms is 30000 ms, less 100 ms of slack. A wait that used the plain timeout
    // would end after about 10 s and fail here.
    EXPECT_GE(platform::Clock::Default().NowMillis() - begin, 29900) << m_err;
    // The comparison stops before the number of bytes written, which depends on buffering between
    // the client and the relay. The code and reason after it are checked separately.
    EXPECT_EQ(0u, std::string(m_err).find("libssh2_sftp_write 写文件(" + Remote("big") + ")失败, 已写入")) << m_err;
    EXPECT_NE(std::string::npos, std::string(m_err).find("返回码:-37, 原因:select 超时")) << m_err;
}

}  // namespace
