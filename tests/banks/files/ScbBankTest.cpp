// The transfer-file adapter (SCB, version A) through the exported functions over a local folder
// tree, the FTP peer and the program's sshd: files reach their target folder, one refused,
// the FEPPGK answer comes back, and collected files are handed over without their key.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "SftpBankTest.h"
#include "banks/files/sftp/CScbBank.h"
#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "norvabank.h"
#include "peers/FtpServerPeer.h"
#include "platform/DynamicLibrary.h"
#include "support/TestSupport.h"
#include "tools/LogReader.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

const char kIso[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";

// The block begins with a line break and ends without one, so blocks can be joined directly and
// the closing tag in the test supplies the last break.
std::string Info(const std::string& name, const std::string& retCod, const std::string& errMsg) {
    return "\r\n    <INFO>\r\n        <FILENAME>" + name + "</FILENAME>\r\n        <RETCOD>" + retCod +
           "</RETCOD>\r\n        <ERRMSG>" + errMsg + "</ERRMSG>\r\n    </INFO>";
}

std::string Block(const std::string& name, const std::string& path, const std::string& content) {
    return "<KPXDATA><FILENAME>" + name + "</FILENAME><FILEPATH>" + path + "</FILEPATH><FILECONT>" + content +
           "</FILECONT></KPXDATA>";
}

struct ScbCase {
    const char* name;
    const char* trstyp;
};
void PrintTo(const ScbCase& row, std::ostream* os) { *os << row.name; }

// SftpBankTest already brings the test base class, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class ScbBankTest : public sftptest::SftpBankTest, public ::testing::WithParamInterface<ScbCase> {
protected:
    std::string Config() const override {
        return "BaseInfo.AppName=ScbBank\nLocalFile.RootDir=" + m_root + "\nExtInfo.logPath=" + m_local.PathOf("logs/") +
               "\n";
    }
    void SetUp() override {
        SftpBankTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone. Without this check
        // the code below would run on a half-built fixture.
        if (HasFatalFailure()) return;
        static std::atomic<int> counter{0};
        // The FTP and SSH servers are shared, so folder names combine the process id with a
        // counter: two tests of one run, or two runs at once, do not meet in the same folder.
        const std::string unique = "scb" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        const std::string type = GetParam().trstyp;
        m_init = "BNKTYP=SCB ;BNKVER=A ;SERVIP=127.0.0.1 ;FLPATH=" + m_local.PathOf("out") + " ;TRSTYP=" + type;
        // Type 3 works on local folders. SERPDR=A and SERSDR=1 become the levels below SCBPTH
        // where collected files are picked up, hence A/1/. This is also the one type whose upload
        // blocks name a sub-folder, "in".
        if (type == "3") {
            m_target = m_local.PathOf("scb/");
            m_init += " ;SCBPTH=" + m_target + " ;SERPDR=A ;SERSDR=1";
            m_source = m_target + "A/1/";
            m_filePath = "in";
        } else if (type == "1") {
            peers::FtpServerPeer& ftp = peers::FtpServerPeer::Shared();
            ASSERT_TRUE(ftp.Started()) << ftp.StartError();
            // The same folder has two names here: the test reaches it on disk below the server's
            // home, while the init text gives the path as an FTP client sees it, such as
            // /scb123-0.
            m_target = ftp.Home() + "/" + unique + "/";
            m_source = ftp.Home() + "/" + unique + "-down/";
            mkdir(m_source.c_str(), 0777);
            m_init += " ;TRSSIP=127.0.0.1 ;TRSPOT=" + std::to_string(ftp.Port()) + " ;TRSUSR=" +
                      peers::FtpServerPeer::User() + " ;TRSPWD=" + peers::FtpServerPeer::Password() +
                      " ;UPPATH=/" + unique + " ;DLPATH=/" + unique + "-down";
        } else {
            const testpeer::SshUser& user = Peer().KeyUser();
            m_target = user.home + "/" + RemoteFolder(user, unique) + "/";
            m_source = user.home + "/" + RemoteFolder(user, unique + "-down") + "/";
            m_init += " ;" + SftpItems(user, "2") + " ;SFTPCP=" + Peer().PassPhrase() + " ;UPPATH=" + m_target +
                      " ;DLPATH=" + m_source + " ;SFTPOT=20";
            WriteKeys("SCB");
            if (HasFatalFailure()) return;
            // Set for SFTP alone. The test writes files under its own account, and a non-null
            // owner tells it to give them to the login user afterwards.
            m_owner = &user;
        }
        ASSERT_TRUE(CreateDirectories((m_target + m_filePath).c_str()));
        ASSERT_TRUE(CreateDirectories(m_source.c_str()));
        // Opened to everyone because the transfer may write here under a different account from
        // the one that made the folder.
        chmod(m_target.c_str(), 0777);
        // A folder of root's where the second file would go: the delivery of that file fails.
        ASSERT_EQ(0, mkdir((m_target + m_filePath + (m_filePath.empty() ? "" : "/") + "dup.txt").c_str(), 0755));
    }
    // The target is where uploads must arrive and the source is where files wait to be collected,
    // both as paths on disk. m_filePath is the FILEPATH value of the upload blocks, empty for the
    // remote types.
    std::string m_target, m_source, m_init, m_filePath;
    const testpeer::SshUser* m_owner = nullptr;
};

TEST_P(ScbBankTest, DeliversFilesAnswersFeppgkAndHandsOverCollectedFiles) {
    ASSERT_EQ(0, ::Init(m_init.c_str(), Sc().Handle(), 0, 0, m_err, sizeof m_err)) << m_err;
    const std::string content = "付款|6222|1024.00\r\n";
    char* out = nullptr;
    // One of the two files is refused, yet the call itself returns 0. The refusal appears as
    // RETCOD 2 in that file's own INFO block, and the other file is still delivered.
    ASSERT_EQ(0, ::Request("TRSCOD=SNDFIL",
                           (Block("a.txt", m_filePath, content) + Block("dup.txt", m_filePath, "x")).c_str(), &out,
                           m_err, sizeof m_err))
        << m_err;
    ASSERT_NE(nullptr, out);
    const std::string answer = out;
    ::FreeBuffer(out);
    // The wording of the refusal depends on the kind of transfer, so it is cut out of the last
    // ERRMSG (its tag is 8 characters long), required to be non-empty, and put back into the
    // expected text. The rest of the answer is compared exactly.
    const std::size_t at = answer.rfind("<ERRMSG>") + 8;
    const std::string refusal = answer.substr(at, answer.find("</ERRMSG>", at) - at);
    EXPECT_FALSE(refusal.empty());
    EXPECT_EQ(std::string(kIso) + "\r\n<FEPPGK>" + Info("a.txt", "0", "文件上传成功") + Info("dup.txt", "2", refusal) +
                  "\r\n</FEPPGK>",
              answer);
    EXPECT_EQ(content, ReadFileBytes(m_target + m_filePath + (m_filePath.empty() ? "" : "/") + "a.txt"));

    // Collected files: the local copy carries the 17-character key, a transfer keeps the name.
    const std::string bytes = std::string("回单\0", 5) + std::string(100, 'r');
    // A file found locally under a plain name receives its key when it is collected. Files on a
    // server already carry it: 20261221100000001 is 17 characters, and removing them leaves
    // r1.txt, the FILNAM expected below.
    const std::string remote = std::string(GetParam().trstyp) == "3" ? "r1.txt" : "20261221100000001r1.txt";
    WriteFileBytes(m_source + remote, bytes);
    if (m_owner) GiveTo(*m_owner, m_source + remote);
    out = nullptr;
    ASSERT_EQ(0, ::GetNewNotice("", &out, m_err, sizeof m_err)) << m_err;
    ASSERT_NE(nullptr, out) << m_err;
    EXPECT_EQ(std::string(kIso) + "<elXmlIniPlus><Section SectionName=\"BNKFILDAT\"><elXmlProperty><Attribute "
                                  "key=\"FILCNT\" value=\"" + Base64Encode(bytes) +
                  "\"/><Attribute key=\"FILNAM\" value=\"r1.txt\"/></elXmlProperty></Section></elXmlIniPlus>",
              std::string(out));
    ::FreeBuffer(out);
    // After the handover no working copy may remain in the download folder, or a later poll could
    // deliver the file again.
    std::vector<std::string> left;
    ListFiles(m_root + "/Data/SCB", left, true);
    EXPECT_TRUE(left.empty());
}

// The FTP server dies halfway through a download: no partial file is handed over or left to
// be handed over, and the next poll brings the whole file.
TEST_P(ScbBankTest, AServerDyingMidDownloadHandsOverNoPartialFile) {
    if (std::string(GetParam().trstyp) != "1") GTEST_SKIP() << "FTP only";
    const std::string bytes = std::string(200000, 'q') + "end";
    WriteFileBytes(m_source + "20261221100000009big.txt", bytes);
    ASSERT_EQ(0, ::Init(m_init.c_str(), Sc().Handle(), 0, 0, m_err, sizeof m_err)) << m_err;
    peers::FtpServerPeer& ftp = peers::FtpServerPeer::Shared();
    // Marks the place in the shared server's command list, so that commands from earlier tests are
    // not taken for this poll's.
    const std::size_t mark = ftp.Commands().size();
    ASSERT_TRUE(ftp.CutNextDownloadAfter(70000));
    char* out = nullptr;
    ::GetNewNotice("", &out, m_err, sizeof m_err);
    EXPECT_EQ(nullptr, out);
    bool fetched = false;
    // A command beginning with RETR shows that the download was really started; otherwise the
    // empty answer could come from a poll that had found nothing to fetch.
    for (const std::string& command : ftp.CommandsSince(mark)) fetched = fetched || command.rfind("RETR", 0) == 0;
    EXPECT_TRUE(fetched);
    ::FreeBuffer(out);
    std::vector<std::string> local;
    ListFiles(m_root + "/Data/SCB", local, true);
    for (const std::string& file : local) {
        // What the broken transfer leaves behind may stay on disk as long as its name contains
        // .part-, which sets it apart from a finished file.
        EXPECT_NE(std::string::npos, GetFileNameFromPath(file).find(".part-")) << file;
    }
    out = nullptr;
    // The cut applied to one download, so this poll fetches the file from the start and must
    // return the 200003 bytes in full.
    ASSERT_EQ(0, ::GetNewNotice("", &out, m_err, sizeof m_err)) << m_err;
    ASSERT_NE(nullptr, out) << m_err;
    EXPECT_NE(std::string::npos, std::string(out).find("value=\"" + Base64Encode(bytes) + "\""));
    ::FreeBuffer(out);
}

const ScbCase kCases[] = {{"Local", "3"}, {"Ftp", "1"}, {"Sftp", "4"}};
// "SCB/../y" still reaches SCB; its download folder would leave Data.
TEST_P(ScbBankTest, ABankTypeWithFolderLevelsFailsThePollWritingNothing) {
    if (std::string(GetParam().trstyp) != "3") GTEST_SKIP() << "the folder is made before any transfer";
    std::string init = m_init;
    // 10 is the length of "BNKTYP=SCB"; the items after it stay as they are.
    init.replace(init.find("BNKTYP=SCB"), 10, "BNKTYP=SCB/../y");
    WriteFileBytes(m_source + "r1.txt", "receipt");
    // Init accepts the odd bank type. It is the poll that refuses it, before the waiting file is
    // touched, as the later checks on r1.txt and the folders show.
    ASSERT_EQ(0, ::Init(init.c_str(), Sc().Handle(), 0, 0, m_err, sizeof m_err)) << m_err;
    char* out = nullptr;
    EXPECT_EQ(1, ::GetNewNotice("", &out, m_err, sizeof m_err));
    EXPECT_EQ(nullptr, out);
    EXPECT_STREQ("BNKTYP不合法:文件名[SCB/../y]不合法:含有路径分隔符", m_err);
    EXPECT_EQ("receipt", ReadFileBytes(m_source + "r1.txt"));
    for (const char* escaped : {"/y", "/Data/y", "/Data/SAVE/y"}) EXPECT_FALSE(PathExists(m_root + escaped)) << escaped;
}

// The collected files' own lines: a file's FileContent line comes before the MAXXML stop that
// leaves it, and a failed save is logged as a failed delete.
TEST_P(ScbBankTest, CollectedFilesLogTheirContentBeforeTheStopAndAFailedSaveAsADelete) {
    if (std::string(GetParam().trstyp) != "3") GTEST_SKIP() << "local files only";
    testsupport::ScopedEnv logKey{"NORVABANK_LOG_KEY", "20261221"};
    // The fixed clock decides the log folder read at the end, logs/2026/20261221/.
    testsupport::FakeClock clock{testsupport::LocalUnixMillis(2026, 12, 21, 10)};
    testsupport::ScopedClock useClock{clock};
    const std::string folder = m_root + "/Data/SCB";
    ASSERT_TRUE(CreateDirectories(folder.c_str()));
    // The files are placed in the download folder with their keys, as though an earlier poll had
    // collected them, so this poll begins with the handover.
    WriteFileBytes(folder + "/20261221100000001a.txt", "abc");
    WriteFileBytes(folder + "/20261221100000002b.txt", "defgh");
    ASSERT_TRUE(CreateDirectories((m_root + "/Data/SAVE").c_str()));
    ASSERT_EQ(0, symlink("/proc", (m_root + "/Data/SAVE/SCB").c_str()));
    ASSERT_EQ(0, ::Init((m_init + " ;ORIFIL=true ;MAXXML=4").c_str(), Sc().Handle(), 0, 0, m_err, sizeof m_err))
        << m_err;
    char* out = nullptr;
    ASSERT_EQ(0, ::GetNewNotice("", &out, m_err, sizeof m_err)) << m_err;
    EXPECT_EQ(nullptr, out);
    ::FreeBuffer(out);
    // Removes the link itself and not what it points to, so that nothing walking the test folder
    // later is led into /proc.
    unlink((m_root + "/Data/SAVE/SCB").c_str());
    std::vector<LogEntry> entries;
    std::string error;
    ASSERT_TRUE(ReadLogFolder(m_local.PathOf("logs/2026/20261221/"), "20261221", entries, &error)) << error;
    std::string all;
    for (const LogEntry& entry : entries) all += entry.text;
    for (const std::string& line :
         {"[GetNewNotice]: 文件删除失败:" + folder + "/20261221100000001a.txt\r\n",
          std::string("[GetNewNotice]: FileContent:\r\n文件内容日志中不显示(5字节)\r\n")}) {
        EXPECT_NE(std::string::npos, all.find(line)) << line << all;
    }
    EXPECT_EQ("abc", ReadFileBytes(folder + "/20261221100000001a.txt"));
    EXPECT_EQ("defgh", ReadFileBytes(folder + "/20261221100000002b.txt"));
}

INSTANTIATE_TEST_SUITE_P(, ScbBankTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Collected names: numbered keys in number order after the sub-folders, others by name after
// them, short names never.
TEST(ScbBankScanTest, OrdersByKeyWithSubFoldersFirst) {
    testsupport::ScopedTempDir dir("scb-scan");
    // The files are made out of order, 2 before 1 and zz before ab, so the expected order cannot
    // come from the order of creation. The name beginning with a dot and holding .part- stands for
    // an unfinished transfer and must not be listed.
    for (const char* name : {"20261221100000002b.txt", "20261221100000001a.txt", "zz-not-numbered-name.txt",
                             "ab-not-numbered-name.txt", "short.txt", "sub/20261221090000001c.txt",
                             ".20261221100000003d.txt.part-AbC123"}) {
        CreateDirectories(GetFolderFromPath(dir.PathOf(name)).c_str());
        WriteFileBytes(dir.PathOf(name), "x");
    }
    // The scan is called directly on an object that was never initialised, so its result depends
    // on the folder alone.
    struct Probe : Norvabank::CScbBank {
        Probe() : CScbBank(8) {}
    } probe;
    std::vector<std::string> files;
    probe.ScanBankFiles(dir.Path(), files);
    const std::vector<std::string> expected = {
        dir.PathOf("sub/20261221090000001c.txt"), dir.PathOf("20261221100000001a.txt"),
        dir.PathOf("20261221100000002b.txt"), dir.PathOf("ab-not-numbered-name.txt"),
        dir.PathOf("zz-not-numbered-name.txt")};
    EXPECT_EQ(expected, files);
}

}  // namespace
