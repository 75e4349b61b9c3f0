// The transfer-file connector: files a request names delivered into a local folder, to the FTP
// server and to the share, its reply, and the fetch of the bank's files.
#include "channels/CTransFileConnect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <optional>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "SocketTestSupport.h"
#include "TransferPeers.h"
#include "channels/CTransFile.h"
#include "foundation/FileUtils.h"
#include "foundation/IniXml.h"
#include "foundation/QVIniPlus.h"
#include "foundation/ThreadContext.h"
#include "channels/CBaseConnect.h"
#include "peers/FtpServerPeer.h"
#include "peers/SmbServerPeer.h"
#include "support/TestSupport.h"

namespace {

using sockettest::ThreadParameters;
using testsupport::ReadFileBytes;
using testsupport::ScopedTempDir;
using testsupport::WriteFileBytes;

struct Record {
    std::string fileName;
    std::string filePath;
};

// The vector index serves as the record number, which keeps each FileName paired with its own
// FilePath.
std::string Request(const std::vector<Record>& records) {
    QVIniPlus request;
    for (std::size_t i = 0; i < records.size(); ++i) {
        request.SetValue("SENDDATA", "FileName", records[i].fileName, static_cast<unsigned>(i));
        request.SetValue("SENDDATA", "FilePath", records[i].filePath, static_cast<unsigned>(i));
    }
    return IniPlusToXml(request);
}

// The reply as the bank's side reads it: one RESPONSE record per file, keys in order.
struct Result {
    std::string errMsg;
    std::string fileName;
    std::string retCod;
};

// The expected text is put together by hand, not through QVIniPlus, so the header, the key order
// and the record order are compared byte for byte. Values go in without escaping.
std::string Reply(const std::vector<Result>& results) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><elXmlIniPlus><Section SectionName=\"RESPONSE\">";
    for (const Result& r : results) {
        xml += "<elXmlProperty><Attribute key=\"ErrMsg\" value=\"" + r.errMsg + "\"/><Attribute key=\"FileName\" value=\"" +
               r.fileName + "\"/><Attribute key=\"RetCod\" value=\"" + r.retCod + "\"/></elXmlProperty>";
    }
    return xml + "</Section></elXmlIniPlus>";
}

// Where one case's files go on each transfer's server, and the parameters that lead there.
struct Delivery {
    const char* name;
    const char* trstyp;
};

// The names become test name suffixes, so they must stay unique and use only letters, digits or
// underscores.
const Delivery kDeliveries[] = {{"Local", "3"}, {"Ftp", "1"}, {"Share", "2"}};

void PrintTo(const Delivery& d, std::ostream* os) { *os << d.name; }

// Runs each test body once per delivery kind. The FTP and share servers are shared by the cases,
// so every case works in a folder of its own below m_root, and Landed translates a record into the
// place on disk where that kind puts it.
class TransFileConnectTest : public ::testing::TestWithParam<Delivery> {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        // The process id keeps parallel test runs apart and the counter keeps the cases of one run
        // apart.
        m_case = "tfc" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        const std::string type = GetParam().trstyp;
        if (type == "1") {
            ASSERT_TRUE(peers::FtpServerPeer::Shared().Started()) << peers::FtpServerPeer::Shared().StartError();
            m_root = peers::FtpServerPeer::Shared().Home();
            // Parameters can only be built once the kind and the case folder are known, which is
            // why m_params is optional and filled here. FTP takes UPPATH as a path from the root,
            // the share takes it without a leading separator.
            m_params.emplace(transfertest::FtpParameters() + " ;UPPATH=/" + m_case);
        } else if (type == "2") {
            ASSERT_TRUE(peers::SmbServerPeer::Shared().Started()) << peers::SmbServerPeer::Shared().StartError();
            m_root = peers::SmbServerPeer::Shared().ShareFolder();
            m_params.emplace(transfertest::ShareParameters() + " ;UPPATH=" + m_case);
        } else {
            m_root = m_scb.Path();
            m_params.emplace("TRSTYP=3 ;SCBPTH=" + m_scb.Path() + "/" + m_case);
        }
        ASSERT_EQ(0, mkdir((m_root + "/" + m_case).c_str(), 0777));
        // The mode given to mkdir is reduced by the umask. Setting it again makes the folder
        // writable for a server that runs as another user.
        chmod((m_root + "/" + m_case).c_str(), 0777);
        m_connect.SetParam(QVProperty("FLPATH=" + m_flpath.Path()), m_err, sizeof m_err);
    }
    bool Local() const { return std::string(GetParam().trstyp) == "3"; }
    // Where a delivered file with that FilePath lands: below SCBPTH locally, in UPPATH remotely.
    std::string Landed(const std::string& filePath, const std::string& name) const {
        return m_root + "/" + m_case + (Local() && !filePath.empty() ? "/" + filePath : "") + "/" + name;
    }
    // A return of 0 means the request was processed, not that the files arrived: the outcome of
    // each file is in the reply's RetCod, "0" for delivered and "2" for failed.
    int Send(const std::vector<Record>& records, std::string& reply) {
        m_connect.SetSendData(Request(records));
        return m_connect.Send(reply, m_err, sizeof m_err);
    }

    std::string m_case;
    std::string m_root;
    ScopedTempDir m_scb{"tfc-scb"};
    ScopedTempDir m_flpath{"tfc-flpath"};
    std::optional<ThreadParameters> m_params;
    Norvabank::CTransFileConnect m_connect;
    char m_err[1024] = {};
};

// Two files go through and three fail for different reasons: a name with a separator, an absolute
// FilePath and a source that does not exist. One bad record must not stop the others, so Send
// still returns 0 and the reply keeps the order of the request.
TEST_P(TransFileConnectTest, DeliversEveryFileAndAnswersPerFile) {
    WriteFileBytes(m_flpath.PathOf("a.txt"), "first file");
    // The length 11 is 6 + 1 + 4 bytes. Without it the string would end at the zero byte, and the
    // test could not show that content is copied as binary.
    WriteFileBytes(m_flpath.PathOf("b.txt"), std::string("second\0file", 11));
    if (Local()) {
        // Only the local kind puts b.txt below its FilePath, so only there must the folder exist
        // beforehand.
        ASSERT_EQ(0, mkdir((m_root + "/" + m_case + "/sub").c_str(), 0777));
    }
    std::string reply;
    ASSERT_EQ(0, Send({{"a.txt", ""}, {"b.txt", "sub"}, {"..\\x", ""}, {"c.txt", "/etc"}, {"missing.txt", ""}}, reply))
        << m_err;
    EXPECT_EQ("first file", ReadFileBytes(Landed("", "a.txt")));
    EXPECT_EQ(std::string("second\0file", 11), ReadFileBytes(Landed("sub", "b.txt")));
    // Delivered files leave FLPATH unless ORIFIL is "true".
    EXPECT_NE(0, access(m_flpath.PathOf("a.txt").c_str(), F_OK));
    const std::string type = GetParam().trstyp;
    // Each transfer words a missing source in its own way: the local one gives the general
    // failure, FTP adds the path and the system's reason, and the share names the path in a text
    // of its own.
    std::string missingText = "文件上传失败";
    if (type == "1") missingText = "上传文件失败!:" + m_flpath.PathOf("missing.txt") + ": No such file or directory";
    if (type == "2") missingText = "源文件[" + m_flpath.PathOf("missing.txt") + "]不存在！";
    std::string refusedName;
    // The refusal text is fetched from the same check, so the expected reply follows its wording.
    EXPECT_FALSE(IsPlainFileName("..\\x", &refusedName));
    EXPECT_EQ(Reply({{"文件上传成功", "a.txt", "0"},
                     {"文件上传成功", "b.txt", "0"},
                     {refusedName, "..\\x", "2"},
                     {"文件路径FilePath(/etc)不是相对路径", "c.txt", "2"},
                     {missingText, "missing.txt", "2"}}),
              reply);
    // The transfer reads each record's FilePath as SUBDIR, which stays set.
    if (!Local()) {
        // The last record has an empty FilePath, so the "sub" set for b.txt must be gone by now.
        EXPECT_EQ("", ThreadContextMap::ParametersOrEmpty().Get("SUBDIR"));
    }
}

TEST_P(TransFileConnectTest, FetchesTheBanksFolderAsDownloadFromBankDoes) {
    // The remote folder below the case folder; locally it is named by SCBPTH + the piece.
    const std::string disk = m_root + "/" + m_case + (Local() ? "" : "/in");
    if (!Local()) {
        ASSERT_EQ(0, mkdir(disk.c_str(), 0777));
        chmod(disk.c_str(), 0777);
    }
    for (const char* name : {"r1.txt", "r2.txt"}) {
        WriteFileBytes(disk + "/" + name, name);
        chmod((disk + "/" + name).c_str(), 0666);
    }
    ScopedTempDir into("tfc-into");
    const std::string type = GetParam().trstyp;
    // The same folder is named in three forms: a slash path from the FTP root, a backslash path
    // within the share, and the absolute path on disk.
    const std::string remote = type == "1" ? "/" + m_case + "/in" : type == "2" ? "\\" + m_case + "\\in" : disk;
    // This fetch copies, so the same two files are still there for the second fetch below.
    ASSERT_TRUE(DownLoadDirByTransFile(remote, into.Path(), m_err, sizeof m_err)) << m_err;
    EXPECT_EQ("r1.txt", ReadFileBytes(into.PathOf("r1.txt")));
    EXPECT_EQ("r2.txt", ReadFileBytes(into.PathOf("r2.txt")));
    EXPECT_EQ(0, access((disk + "/r1.txt").c_str(), F_OK));  // a download leaves the bank's files
    // The connector's own fetch: through the transfer against DLPATH, or moved out of SCBPTH.
    ScopedTempDir moved("tfc-moved");
    int maxFiles = 5;
    // DLPATH names the case folder and the call passes "in", which together lead to the folder the
    // files were written to. The local kind passes "/" to mean SCBPTH itself.
    m_params->Set("DLPATH", type == "1" ? "/" + m_case : m_case);
    EXPECT_EQ(0, m_connect.DownLoadDir(&maxFiles, Local() ? "/" : "in", moved.Path(), m_err, sizeof m_err)) << m_err;
    std::vector<std::string> names;
    for (const char* name : {"r1.txt", "r2.txt"}) {
        bool found = false;
        for (const auto& entry : std::filesystem::directory_iterator(moved.Path())) {
            const std::string got = entry.path().filename().string();
            const std::size_t length = std::string(name).size();
            // The local fetch puts a time and a sequence number before the name, so only the end
            // is compared. The length test comes first because the unsigned subtraction would wrap
            // for a shorter name.
            found = found || (got.size() >= length && got.compare(got.size() - length, std::string::npos, name) == 0);
        }
        EXPECT_TRUE(found) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(, TransFileConnectTest, ::testing::ValuesIn(kDeliveries),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TransFileConnectTableTest, ConnectorTypeEightIsTheTransferFileConnector) {
    std::unique_ptr<CBaseConnect> connect = CreateConnector(8);
    ASSERT_TRUE(connect);
    // Dereferencing gives the type of the object created, so a class merely derived from the
    // expected one would not pass.
    EXPECT_EQ(typeid(Norvabank::CTransFileConnect), typeid(*connect));
}

// Local delivery and the local fetch, on scratch folders.
class LocalDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // TRSTYP is left empty in m_params, which selects the local transfer, so SCBPTH is the
        // only target these tests need.
        m_params.Set("SCBPTH", m_scb.Path());
        m_connect.SetParam(QVProperty("FLPATH=" + m_flpath.Path()), m_err, sizeof m_err);
    }
    int Send(const std::vector<Record>& records, std::string& reply) {
        m_connect.SetSendData(Request(records));
        return m_connect.Send(reply, m_err, sizeof m_err);
    }
    // A file in SCBPTH/folder last written at the UTC time given.
    void Aged(const std::string& folder, const std::string& name, std::time_t utc) {
        // The result is ignored because the folder already exists from the second file on.
        mkdir(m_scb.PathOf(folder).c_str(), 0755);
        const std::string path = m_scb.PathOf(folder + "/" + name);
        WriteFileBytes(path, name);
        // The modification time decides both the order of the fetch and the prefix of the moved
        // name, so it is set to an exact second.
        const timeval times[2] = {{utc, 0}, {utc, 0}};
        ASSERT_EQ(0, utimes(path.c_str(), times));
    }

    ScopedTempDir m_scb{"local-scb"};
    ScopedTempDir m_flpath{"local-flpath"};
    ScopedTempDir m_into{"local-into"};
    ThreadParameters m_params{"TRSTYP="};
    Norvabank::CTransFileConnect m_connect;
    char m_err[1024] = {};
};

// A request without records is a valid one: it returns 0 and replaces the old reply with an empty
// RESPONSE section. The second request has a section but nothing usable in it, and fails as a
// whole with 1 and an error text.
TEST_F(LocalDeliveryTest, RequestsWithoutRecordsOrUnreadableGiveTheirAnswers) {
    std::string reply = "old";
    m_connect.SetSendData("<elXmlIniPlus></elXmlIniPlus>");
    EXPECT_EQ(0, m_connect.Send(reply, m_err, sizeof m_err));
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><elXmlIniPlus><Section SectionName=\"RESPONSE\">"
              "</Section></elXmlIniPlus>",
              reply);
    m_connect.SetSendData("<elXmlIniPlus><Section SectionName=\"\"><elXmlProperty></elXmlProperty></Section></elXmlIniPlus>");
    EXPECT_EQ(1, m_connect.Send(reply, m_err, sizeof m_err));
    EXPECT_STREQ("发送业务到对方银行失败：处理发送报文错误", m_err);
}

TEST_F(LocalDeliveryTest, AnExistingTargetIsNeverReplaced) {
    WriteFileBytes(m_flpath.PathOf("a.txt"), "new");
    WriteFileBytes(m_scb.PathOf("a.txt"), "the bank's");
    std::string reply;
    ASSERT_EQ(0, Send({{"a.txt", ""}}, reply));
    EXPECT_EQ(Reply({{"文件上传失败", "a.txt", "2"}}), reply);
    EXPECT_EQ("the bank's", ReadFileBytes(m_scb.PathOf("a.txt")));
    // The source is deleted only after a successful delivery, so a refused file can be sent again.
    EXPECT_EQ("new", ReadFileBytes(m_flpath.PathOf("a.txt")));
    // No stray copy under a temporary name either.
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(m_scb.Path()), std::filesystem::directory_iterator()));
}

TEST_F(LocalDeliveryTest, WithoutScbpthNothingIsDelivered) {
    m_params.Set("SCBPTH", "");
    // An empty SCBPTH joined with "/" and the name would point to the root of the file system. The
    // process id makes the name unique there, so the check for "/" + name below cannot meet some
    // other file.
    const std::string name = "nb-scbpth-" + std::to_string(getpid()) + ".txt";
    WriteFileBytes(m_flpath.PathOf(name), "x");
    std::string reply;
    ASSERT_EQ(0, Send({{name, ""}}, reply));
    EXPECT_EQ(Reply({{"文件上传失败", name, "2"}}), reply);
    EXPECT_NE(0, access(("/" + name).c_str(), F_OK));
    EXPECT_EQ(0, access(m_flpath.PathOf(name).c_str(), F_OK));
}

// Without FLPATH the files would be read, and after delivery deleted, at the file system's root.
TEST_F(LocalDeliveryTest, WithoutFlpathTheRequestFailsBeforeAnythingIsRead) {
    // A connector of its own is needed, because SetUp has already given FLPATH to m_connect.
    Norvabank::CTransFileConnect connect;
    ASSERT_TRUE(connect.SetParam(QVProperty("FLPATH="), m_err, sizeof m_err)) << m_err;
    // "etc" exists at the root on a usual system, so an empty FLPATH taken as the root would find
    // something to read.
    connect.SetSendData(Request({{"etc", ""}}));
    std::string reply = "untouched";
    EXPECT_EQ(1, connect.Send(reply, m_err, sizeof m_err));
    EXPECT_STREQ("发送业务到对方银行失败：参数FLPATH为空", m_err);
    // A request that fails as a whole leaves the caller's reply as it was, unlike a failed record,
    // which is reported inside it.
    EXPECT_EQ("untouched", reply);
    EXPECT_TRUE(IsDirectoryEmpty(m_scb.Path()));
}

// A link planted in FLPATH is neither delivered nor deleted; the next file goes as before.
TEST_F(LocalDeliveryTest, ALinkInFlpathIsNeverDelivered) {
    WriteFileBytes(m_into.PathOf("private.pem"), "secret");
    // The link's target lies outside both FLPATH and SCBPTH, so its content could only arrive in
    // SCBPTH by following the link.
    ASSERT_EQ(0, symlink(m_into.PathOf("private.pem").c_str(), m_flpath.PathOf("a.txt").c_str()));
    WriteFileBytes(m_flpath.PathOf("b.txt"), "b");
    std::string reply;
    ASSERT_EQ(0, Send({{"a.txt", ""}, {"b.txt", ""}}, reply));
    EXPECT_EQ(Reply({{"文件上传失败", "a.txt", "2"}, {"文件上传成功", "b.txt", "0"}}), reply);
    EXPECT_NE(0, access(m_scb.PathOf("a.txt").c_str(), F_OK));
    EXPECT_TRUE(IsSymbolicLink(m_flpath.PathOf("a.txt")));
    EXPECT_EQ("b", ReadFileBytes(m_scb.PathOf("b.txt")));
}

// A link in the bank's folder is never moved in; the regular files are.
TEST_F(LocalDeliveryTest, ALinkInTheBanksFolderIsNeverFetched) {
    Aged("in", "a.txt", 1709280550);
    WriteFileBytes(m_flpath.PathOf("private.pem"), "secret");
    ASSERT_EQ(0, symlink(m_flpath.PathOf("private.pem").c_str(), m_scb.PathOf("in/stmt.txt").c_str()));
    int maxFiles = 5;
    ASSERT_TRUE(m_connect.DownLoadLocalDir(m_err, "/in", m_into.Path(), &maxFiles, sizeof m_err)) << m_err;
    // The link is skipped without a word: the fetch succeeds and reports no error.
    EXPECT_STREQ("", m_err);
    std::vector<std::string> moved;
    for (const auto& entry : std::filesystem::directory_iterator(m_into.Path())) moved.push_back(entry.path().filename());
    // The moved name is the UTC file time 20240301080910, then the sequence 001, then a.txt.
    EXPECT_EQ(std::vector<std::string>{"20240301080910001a.txt"}, moved);
    EXPECT_TRUE(IsSymbolicLink(m_scb.PathOf("in/stmt.txt")));
    EXPECT_EQ("secret", ReadFileBytes(m_flpath.PathOf("private.pem")));
}

// Only the exact lower-case "true" keeps the source; "TRUE" counts as not set.
TEST_F(LocalDeliveryTest, OrifilTrueAloneKeepsTheDeliveredFile) {
    struct OrifilCase { const char* value; bool kept; };
    for (const OrifilCase& c : {OrifilCase{"", false}, OrifilCase{"true", true}, OrifilCase{"TRUE", false}}) {
        m_params.Set("ORIFIL", c.value);
        // Every round needs a new name, since the file delivered before is still in SCBPTH and an
        // existing target is not replaced.
        const std::string name = std::string("o") + c.value + ".txt";
        WriteFileBytes(m_flpath.PathOf(name), "x");
        std::string reply;
        ASSERT_EQ(0, Send({{name, ""}}, reply));
        EXPECT_EQ(Reply({{"文件上传成功", name, "0"}}), reply);
        EXPECT_EQ(c.kept, access(m_flpath.PathOf(name).c_str(), F_OK) == 0) << c.value;
    }
}

// Five files from two folders are sorted together by time, not folder by folder. With a limit of
// 2, oldest.txt (a day before base) and data.txt (base) are moved, while middle.txt, 60 seconds
// later, has to wait.
TEST_F(LocalDeliveryTest, MovesTheOldestFilesFirstUnderTheirTimeAndSequence) {
    const std::time_t base = 1709280550;  // 2024-03-01 08:09:10 UTC
    Aged("in", "data.txt", base);
    Aged("in", "later.txt", base + 3600);
    Aged("in2", "oldest.txt", base - 86400);
    Aged("in2", "newest.txt", base + 7200);
    Aged("in2", "middle.txt", base + 60);
    // A limit of zero moves nothing and still counts as success.
    int maxFiles = 0;
    ASSERT_TRUE(m_connect.DownLoadLocalDir(m_err, "/in||/in2", m_into.Path(), &maxFiles, sizeof m_err));
    EXPECT_TRUE(IsDirectoryEmpty(m_into.Path()));
    maxFiles = 2;
    ASSERT_TRUE(m_connect.DownLoadLocalDir(m_err, "/in||/in2", m_into.Path(), &maxFiles, sizeof m_err)) << m_err;
    EXPECT_STREQ("", m_err);
    std::vector<std::string> moved;
    for (const auto& entry : std::filesystem::directory_iterator(m_into.Path())) moved.push_back(entry.path().filename());
    std::sort(moved.begin(), moved.end());
    ASSERT_EQ(2u, moved.size());
    EXPECT_EQ("20240229080910", moved[0].substr(0, 14));
    // The name starts after 14 digits of time and 3 of sequence. The sequence of this file is left
    // unchecked.
    EXPECT_EQ("oldest.txt", moved[0].substr(17));
    // data.txt was listed first of all, so it carries the sequence number 001.
    EXPECT_EQ("20240301080910001data.txt", moved[1]);
    // A moved file is gone from the bank's folder, and one beyond the limit stays for the next
    // fetch.
    EXPECT_NE(0, access(m_scb.PathOf("in/data.txt").c_str(), F_OK));
    EXPECT_EQ(0, access(m_scb.PathOf("in2/middle.txt").c_str(), F_OK));
}

// The limit is 1 and a.txt, ten seconds older, is tried first. Its copy fails, which does not use
// up the limit, so b.txt is moved as well. It carries 002 because the numbers are given out before
// the copying starts.
TEST_F(LocalDeliveryTest, AFileWhoseCopyFailsDoesNotCount) {
    Aged("in", "a.txt", 1709280550);
    Aged("in2", "b.txt", 1709280560);
    // A file of that name is already there: the copy never replaces it.
    WriteFileBytes(m_into.PathOf("20240301080910001a.txt"), "earlier");
    int maxFiles = 1;
    ASSERT_TRUE(m_connect.DownLoadLocalDir(m_err, "/in|/in2", m_into.Path(), &maxFiles, sizeof m_err));
    const std::string report = m_err;
    // The call returns true although one file failed, so the failure can be seen only in the error
    // text.
    EXPECT_NE(std::string::npos, report.find(" 下载失败:a.txt")) << report;
    EXPECT_EQ("earlier", ReadFileBytes(m_into.PathOf("20240301080910001a.txt")));
    EXPECT_EQ(0, access(m_scb.PathOf("in/a.txt").c_str(), F_OK));
    EXPECT_NE(0, access(m_scb.PathOf("in2/b.txt").c_str(), F_OK));
    EXPECT_EQ("b.txt", ReadFileBytes(m_into.PathOf("20240301080920002b.txt")));
}

// TRSTYP "2" with CHGDIR: records that bring a FilePath cannot be sent.
TEST(ShareDeliveryTest, SubAndSiblingFolderTogetherFailTheRecord) {
    ASSERT_TRUE(peers::SmbServerPeer::Shared().Started()) << peers::SmbServerPeer::Shared().StartError();
    ScopedTempDir flpath("share-flpath");
    ThreadParameters params(transfertest::ShareParameters() + " ;CHGDIR=side");
    Norvabank::CTransFileConnect connect;
    char err[512] = {};
    connect.SetParam(QVProperty("FLPATH=" + flpath.Path()), err, sizeof err);
    WriteFileBytes(flpath.PathOf("p.txt"), "p");
    WriteFileBytes(flpath.PathOf("e.txt"), "e");
    const std::string landed = peers::SmbServerPeer::Shared().ShareFolder() + "/e.txt";
    // The share folder outlives a single test, so an e.txt from an earlier run is removed first
    // and the file read below must come from this one.
    unlink(landed.c_str());
    connect.SetSendData(Request({{"p.txt", "sub"}, {"e.txt", ""}}));
    std::string reply;
    ASSERT_EQ(0, connect.Send(reply, err, sizeof err));
    EXPECT_EQ(Reply({{"FTP或者共享传输子目录同级目录不能同时设置", "p.txt", "2"}, {"文件上传成功", "e.txt", "0"}}), reply);
    EXPECT_EQ("e", ReadFileBytes(landed));
    unlink(landed.c_str());
}

}  // namespace
