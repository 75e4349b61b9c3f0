// The transfer object: the choice of transfer by TRSTYP, the paths it builds for each kind,
// and the operations it forwards, here over the local transfer.
#include "channels/CTransFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SocketTestSupport.h"
#include "channels/CBaseTransFileImpl.h"
#include "channels/CLocalTransFile.h"
#include "foundation/FileUtils.h"
#include "support/TestSupport.h"

namespace {

using sockettest::ThreadParameters;
using testsupport::ReadFileBytes;
using testsupport::ScopedTempDir;
using testsupport::WriteFileBytes;

// One set of thread parameters and what InitConnectInfo must make of it.
struct InitCase {
    const char* name;
    const char* params;
    const char* trstyp;  // set as it is, blanks included (the init text form drops them)
    bool ok;
    const char* error;  // the text on failure
};

void PrintTo(const InitCase& c, std::ostream* os) { *os << c.name; }

// Blanks around 1 and 4 are ignored, but " 3" is refused. SUBDIR or CHGDIR alone is accepted, both
// together are refused for the local kind too. FtpTrimmed gives no server address and still
// succeeds, so a true result means that the transfer was built, not that a server answered.
const InitCase kInitCases[] = {
    {"EmptyIsLocal", "", "", true, ""},
    {"ThreeIsLocal", "", "3", true, ""},
    {"BlankBeforeThree", "", " 3", false, "不支持的文件传输类型!"},
    {"Ftp", "TRSSIP=127.0.0.1 ;TRSPOT=21", "1", true, ""},
    {"FtpTrimmed", "CHGDIR=x", " 1 ", true, ""},
    {"Share", "TRSSIP=127.0.0.1 ;TRSSHR=bank ;SUBDIR=in", "2", true, ""},
    {"Five", "", "5", false, "不支持的文件传输类型!"},
    {"SftpTrimmed", "", " 4", true, ""},
    {"SftpBankTypeNotAPlainName", "BNKTYP=../x", "4", false, "BNKTYP不合法:文件名[../x]不合法:含有路径分隔符"},
    {"SubAndSiblingFolderFirst", "SUBDIR=a ;CHGDIR=b", "4", false, "FTP或者共享传输子目录同级目录不能同时设置"},
    {"SubAndSiblingFolderLocal", "SUBDIR=a ;CHGDIR=b", "", false, "FTP或者共享传输子目录同级目录不能同时设置"},
};

class TransFileTypeTest : public ::testing::TestWithParam<InitCase> {};

TEST_P(TransFileTypeTest, BuildsTheTransferTrstypNames) {
    const InitCase& c = GetParam();
    ThreadParameters params(c.params);
    params.Set("TRSTYP", c.trstyp);
    CTransFile transFile;
    // The preset text shows that a successful init does not write to the error buffer.
    char err[128] = "untouched";
    EXPECT_EQ(c.ok, transFile.InitConnectInfo(err, sizeof err));
    EXPECT_STREQ(c.ok ? "untouched" : c.error, err);
    // Without a transfer every operation fails and touches nothing.
    if (!c.ok) {
        // The list starts with an entry to prove that a failing call leaves the caller's data
        // alone.
        std::vector<std::string> names = {"kept"};
        EXPECT_FALSE(transFile.ListDirectory(names, "/", 3, err, sizeof err));
        EXPECT_STREQ("文件传输对象未初始化", err);
        EXPECT_EQ(1u, names.size());
    }
}

INSTANTIATE_TEST_SUITE_P(, TransFileTypeTest, ::testing::ValuesIn(kInitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// GetTransType works on an object that was not initialised, as it takes the type from the thread's
// parameters. FormatPath, in contrast, needs the type stored by InitConnectInfo.
TEST(TransFileInitTest, TrstypBlanksAreTrimmedForTheTypeOnly) {
    ThreadParameters params;
    params.Set("TRSTYP", " 4 ");
    EXPECT_EQ("4", CTransFile().GetTransType());
}

// A failed init also drops the transfer built before it, so the object cannot go on working with
// outdated settings. The same object works again after the next successful init.
TEST(TransFileInitTest, AFailedInitLeavesNoTransfer) {
    ScopedTempDir dir("transfile");
    ThreadParameters params("DLPATH=" + dir.Path());
    WriteFileBytes(dir.PathOf("a.txt"), "kept");
    CTransFile transFile;
    // No TRSTYP is set at this point, which selects the local transfer.
    char err[128] = {};
    ASSERT_TRUE(transFile.InitConnectInfo(err, sizeof err));
    params.Set("TRSTYP", "5");
    EXPECT_FALSE(transFile.InitConnectInfo(err, sizeof err));
    EXPECT_FALSE(transFile.DownLoadFile(err, "a.txt", dir.PathOf("b.txt"), sizeof err));
    EXPECT_STREQ("文件传输对象未初始化", err);
    params.Set("TRSTYP", "3");
    ASSERT_TRUE(transFile.InitConnectInfo(err, sizeof err));
    EXPECT_TRUE(transFile.DownLoadFile(err, "a.txt", dir.PathOf("b.txt"), sizeof err)) << err;
    EXPECT_EQ("kept", ReadFileBytes(dir.PathOf("b.txt")));
}

// A path and a base folder, with the form FormatPath must give them for the type.
struct PathCase {
    const char* name;
    const char* trstyp;
    const char* path;
    const char* base;
    const char* expected;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

// The base is added only if the path does not start with it, compared in whole pieces:
// "/down/a.txt" already lies in "down", but "inbox/a.txt" only shares letters with "in" and
// becomes "/in/inbox/a.txt". FTP and SFTP give slash paths from the root, the share gives
// backslashes, and a local absolute path ignores the base. In the double-byte names 0x5c is also
// the code of a backslash, so splitting byte by byte would tear the character apart. The dot after
// it ends the hex escape.
const PathCase kPathCases[] = {
    {"FtpJoinsTheBase", "1", "sub\\a.txt", "down", "/down/sub/a.txt"},
    {"FtpBaseAlreadyThere", "1", "/down/a.txt", "down", "/down/a.txt"},
    {"FtpBaseMustBeWholePieces", "1", "inbox/a.txt", "in", "/in/inbox/a.txt"},
    {"FtpDoubledSeparators", "1", "a\\\\b//c", "", "/a/b/c"},
    {"FtpBaseOfTwoPieces", "1", "x/a.txt", "/bank/down/", "/bank/down/x/a.txt"},
    {"FtpEmptyIsRoot", "1", "", "", "/"},
    {"FtpTypeWithBlanks", " 1 ", "a.txt", "down", "/down/a.txt"},
    {"SftpSlashForm", "4", "a.txt", "up", "/up/a.txt"},
    {"ShareBackslashForm", "2", "x/y.txt", "up", "\\up\\x\\y.txt"},
    {"ShareBaseAlreadyThere", "2", "\\up\\y.txt", "up", "\\up\\y.txt"},
    // The second byte of a double-byte character is no separator.
    {"ShareDoubleByteName", "2", "\x81\x5c.txt", "up", "\\up\\\x81\x5c.txt"},
    {"LocalJoinsAnAbsoluteBase", "3", "a.txt", "/data/in", "/data/in/a.txt"},
    {"LocalAbsolutePathIsFinal", "3", "/tmp/a.txt", "/data/in", "/tmp/a.txt"},
    {"LocalBackslashesSeparate", "3", "sub\\a.txt", "/data/in/", "/data/in/sub/a.txt"},
    {"LocalRelativeBaseStaysRelative", "3", "a.txt", "in", "in/a.txt"},
    {"LocalNetworkBaseKeptForRefusal", "3", "a.txt", "\\\\srv\\in", "\\\\srv\\in\\a.txt"},
    {"LocalDoubleByteName", "3", "\x81\x5c.txt", "/d", "/d/\x81\x5c.txt"},
    {"LocalEmptyTrstyp", "", "a.txt", "/d", "/d/a.txt"},
};

class TransFileFormatPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(TransFileFormatPathTest, BuildsThePathInTheFormOfTheType) {
    const PathCase& c = GetParam();
    ThreadParameters params;
    params.Set("TRSTYP", c.trstyp);
    CTransFile transFile;
    char err[128] = {};
    transFile.InitConnectInfo(err, sizeof err);  // the type is stored even where the transfer is not built
    EXPECT_EQ(c.expected, transFile.FormatPath(c.path, c.base));
}

INSTANTIATE_TEST_SUITE_P(, TransFileFormatPathTest, ::testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An unknown type counts as no type: after the failed init the path is empty, just as for an
// object never initialised.
TEST(TransFilePathTest, NoStoredTypeGivesNothing) {
    EXPECT_EQ("", CTransFile().FormatPath("a.txt", "/d"));
    ThreadParameters params("TRSTYP=5");
    CTransFile transFile;
    char err[64] = {};
    EXPECT_FALSE(transFile.InitConnectInfo(err, sizeof err));
    EXPECT_EQ("", transFile.FormatPath("a.txt", "/d"));
}

// The operations have different signatures, so each row wraps one call with dummy arguments and
// leaves just the object, the buffer and its size open. The lambdas capture nothing, which lets
// them convert to a plain function pointer.
struct NotImplementedCase {
    const char* name;
    bool (*call)(ITransFile&, char*, int);
};

// Each name must match its method exactly, since the expected error text is built from it.
const NotImplementedCase kBaseAnswers[] = {
    {"DownLoadFile", [](ITransFile& t, char* e, int n) { return t.DownLoadFile(e, "a", "b", n); }},
    {"UpLoadFile", [](ITransFile& t, char* e, int n) { return t.UpLoadFile(e, "a", "b", n); }},
    {"WriteFile", [](ITransFile& t, char* e, int n) { return t.WriteFile(e, "x", 1, "a", n); }},
    {"DownLoadDir", [](ITransFile& t, char* e, int n) { int m = 0; return t.DownLoadDir(e, "a", "b", &m, n); }},
    {"ListDirectory", [](ITransFile& t, char* e, int n) { std::vector<std::string> v; return t.ListDirectory(v, "a", 1, e, n); }},
    {"IsDirectoryExist", [](ITransFile& t, char* e, int n) { return t.IsDirectoryExist("a", e, n); }},
    {"IsFileExist", [](ITransFile& t, char* e, int n) { return t.IsFileExist("a", e, n); }},
    {"DeleteFile", [](ITransFile& t, char* e, int n) { return t.DeleteFile("a", e, n); }},
    {"Rename", [](ITransFile& t, char* e, int n) { return t.Rename("a", "b", e, n); }},
    {"CreateDirectory", [](ITransFile& t, char* e, int n) { return t.CreateDirectory("a", e, n); }},
    {"MoveDir", [](ITransFile& t, char* e, int n) { return t.MoveDir("a", "b", e, n); }},
    {"ReadFromDbfFile", [](ITransFile& t, char* e, int n) { std::string d; int l = 0; return t.ReadFromDbfFile("a", d, 0, 1, &l, e, n); }},
    {"WriteToDbfFile", [](ITransFile& t, char* e, int n) { std::string r; int l = 0, h = 0; return t.WriteToDbfFile("a", r, &l, &h, e, n); }},
};

TEST(BaseTransFileTest, EveryOperationAnswersNotImplementedByName) {
    CBaseTransFileImpl base;
    base.SetHost("h");
    for (const NotImplementedCase& c : kBaseAnswers) {
        char err[64] = {};
        EXPECT_FALSE(c.call(base, err, sizeof err)) << c.name;
        EXPECT_EQ(std::string("未实现") + c.name, err);
    }
    EXPECT_EQ("h", base.GetHost());
    // Eight bytes hold seven of the text and the closing zero. The cut is made by bytes and may
    // fall inside a multi-byte character, so the expected text is shortened in the same way.
    char small[8] = {};
    EXPECT_FALSE(base.MoveDir("a", "b", small, sizeof small));
    EXPECT_EQ(std::string("未实现MoveDir").substr(0, 7), small);
}

// The local transfer through the transfer object, with DLPATH and UPPATH in a scratch folder.
class LocalTransFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, mkdir(m_dir.PathOf("down").c_str(), 0755));
        ASSERT_EQ(0, mkdir(m_dir.PathOf("up").c_str(), 0755));
        m_params.Set("DLPATH", m_dir.PathOf("down"));
        m_params.Set("UPPATH", m_dir.PathOf("up"));
        // The init comes after the folders are set. Tests that change DLPATH or UPPATH later call
        // it again before the next transfer.
        ASSERT_TRUE(m_transFile.InitConnectInfo(m_err, sizeof m_err)) << m_err;
    }

    ScopedTempDir m_dir{"local-transfile"};
    ThreadParameters m_params;
    CTransFile m_transFile;
    char m_err[512] = {};
};

// Bare names are completed from DLPATH for a download and from UPPATH for an upload or a write, so
// "a.txt" is read from down/a.txt. Both transfers take the far side's name first and the local
// path second.
TEST_F(LocalTransFileTest, NamesResolveAgainstTheFolders) {
    WriteFileBytes(m_dir.PathOf("down/a.txt"), "bank file");
    EXPECT_TRUE(m_transFile.DownLoadFile(m_err, "a.txt", m_dir.PathOf("got.txt"), sizeof m_err)) << m_err;
    EXPECT_EQ("bank file", ReadFileBytes(m_dir.PathOf("got.txt")));
    EXPECT_TRUE(m_transFile.UpLoadFile(m_err, "sent.txt", m_dir.PathOf("got.txt"), sizeof m_err)) << m_err;
    EXPECT_EQ("bank file", ReadFileBytes(m_dir.PathOf("up/sent.txt")));
    EXPECT_TRUE(m_transFile.WriteFile(m_err, "abc", 3, "w.txt", sizeof m_err)) << m_err;
    EXPECT_EQ("abc", ReadFileBytes(m_dir.PathOf("up/w.txt")));
}

// The refusal names the joined path, not the bare file name, so the text shows which folder
// setting led there. A relative DLPATH is not completed from the working directory: "in" gives
// in/a.txt, which is refused.
TEST_F(LocalTransFileTest, NetworkAndRelativePathsAreRefused) {
    m_params.Set("DLPATH", "\\\\server\\in");
    ASSERT_TRUE(m_transFile.InitConnectInfo(m_err, sizeof m_err));
    EXPECT_FALSE(m_transFile.DownLoadFile(m_err, "a.txt", m_dir.PathOf("x"), sizeof m_err));
    EXPECT_STREQ("本地传输不支持网络路径(\\\\server\\in\\a.txt)", m_err);
    m_params.Set("DLPATH", "in");
    ASSERT_TRUE(m_transFile.InitConnectInfo(m_err, sizeof m_err));
    EXPECT_FALSE(m_transFile.DownLoadFile(m_err, "a.txt", m_dir.PathOf("x"), sizeof m_err));
    EXPECT_STREQ("文件路径(in/a.txt)不是绝对路径", m_err);
    // Two leading slashes count as a network path just as two backslashes do. The buffer comes
    // first here, whereas ITransFile::DeleteFile takes the path first.
    EXPECT_FALSE(m_transFile.DeleteFile(m_err, "//server/share/a.txt", sizeof m_err));
    EXPECT_STREQ("本地传输不支持网络路径(//server/share/a.txt)", m_err);
}

TEST_F(LocalTransFileTest, WithoutAFolderTransfersSucceedAtOnce) {
    m_params.Set("DLPATH", "");
    m_params.Set("UPPATH", "");
    ASSERT_TRUE(m_transFile.InitConnectInfo(m_err, sizeof m_err));
    EXPECT_TRUE(m_transFile.DownLoadFile(m_err, "a.txt", m_dir.PathOf("x"), sizeof m_err));
    // The source does not exist, yet the call succeeds: with no folder set, the transfer ends
    // before it looks at the file. True therefore does not tell a caller that a file was moved.
    EXPECT_TRUE(m_transFile.UpLoadFile(m_err, "a.txt", m_dir.PathOf("missing"), sizeof m_err));
    EXPECT_STREQ("", m_err);
    EXPECT_FALSE(testsupport::ReadFileBytes(m_dir.PathOf("x")).size());
}

// A link in DLPATH is neither listed nor fetched, and a fetched file keeps its mode.
TEST_F(LocalTransFileTest, ALinkInDlpathIsNeverFetched) {
    WriteFileBytes(m_dir.PathOf("private.pem"), "secret");
    chmod(m_dir.PathOf("private.pem").c_str(), 0600);
    WriteFileBytes(m_dir.PathOf("down/a.txt"), "a");
    // A mode of 0600 is narrower than a new file usually gets, so finding it on the copy shows
    // that it was carried over.
    chmod(m_dir.PathOf("down/a.txt").c_str(), 0600);
    ASSERT_EQ(0, symlink(m_dir.PathOf("private.pem").c_str(), m_dir.PathOf("down/stmt.txt").c_str()));
    EXPECT_FALSE(m_transFile.DownLoadFile(m_err, "stmt.txt", m_dir.PathOf("got.txt"), sizeof m_err));
    // The refusal is part of a longer message, so it is searched for instead of compared.
    EXPECT_NE(std::string::npos, std::string(m_err).find(LinkRefusedText(m_dir.PathOf("down/stmt.txt")))) << m_err;
    EXPECT_FALSE(FileExists(m_dir.PathOf("got.txt")));
    ASSERT_TRUE(m_transFile.DownLoadFile(m_err, "a.txt", m_dir.PathOf("got.txt"), sizeof m_err)) << m_err;
    struct stat st{};
    ASSERT_EQ(0, stat(m_dir.PathOf("got.txt").c_str(), &st));
    // The mask removes the file type bits that st_mode also holds.
    EXPECT_EQ(0600u, st.st_mode & 0777);

    CLocalTransFile local;
    std::vector<std::string> names;
    // Kind 1 lists plain files and kind 3 adds the "." and ".." entries; the link is missing from
    // both. The vector is not cleared between the rounds, so the test also relies on ListDirectory
    // replacing its content: appending would leave four names in the second round.
    for (int kind : {1, 3}) {
        ASSERT_TRUE(local.ListDirectory(names, m_dir.PathOf("down"), kind, m_err, sizeof m_err)) << m_err;
        // A directory is read in no fixed order, so the names are sorted before they are compared.
        std::sort(names.begin(), names.end());
        const std::vector<std::string> expected =
            kind == 1 ? std::vector<std::string>{"a.txt"} : std::vector<std::string>{".", "..", "a.txt"};
        EXPECT_EQ(expected, names) << kind;
    }
    ASSERT_EQ(0, mkdir(m_dir.PathOf("got").c_str(), 0755));
    // The buffer still holds the refusal from above and is emptied so that a failure below shows
    // its own text.
    m_err[0] = '\0';
    // Fetching a whole folder passes over the link and still succeeds, while asking for the link
    // by name is an error.
    EXPECT_TRUE(DownLoadDirByTransFile(m_dir.PathOf("down"), m_dir.PathOf("got"), m_err, sizeof m_err)) << m_err;
    std::vector<std::string> got;
    ListFiles(m_dir.PathOf("got"), got, false);
    EXPECT_EQ(std::vector<std::string>{m_dir.PathOf("got/a.txt")}, got);
    EXPECT_EQ("secret", ReadFileBytes(m_dir.PathOf("private.pem")));
}

TEST_F(LocalTransFileTest, DownLoadDirByPathFetchesEveryFile) {
    for (const char* name : {"1.txt", "2.txt", "3.txt"}) WriteFileBytes(m_dir.PathOf(std::string("down/") + name), name);
    ASSERT_EQ(0, mkdir(m_dir.PathOf("got").c_str(), 0755));
    EXPECT_TRUE(DownLoadDirByTransFile(m_dir.PathOf("down"), m_dir.PathOf("got"), m_err, sizeof m_err)) << m_err;
    for (const char* name : {"1.txt", "2.txt", "3.txt"}) EXPECT_EQ(name, ReadFileBytes(m_dir.PathOf(std::string("got/") + name)));
    EXPECT_FALSE(DownLoadDirByTransFile(m_dir.PathOf("none"), m_dir.PathOf("got"), m_err, sizeof m_err));
    EXPECT_EQ("文件夹(" + m_dir.PathOf("none") + "/*)读取失败， No such file or directory", std::string(m_err));
}

}  // namespace
