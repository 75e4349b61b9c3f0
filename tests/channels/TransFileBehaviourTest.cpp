// One table of file-transfer behaviour run against every transfer alike: the local transfer on
// scratch folders, FTP against a real FTP server and the share transfer against a real smbd.
// Files are seeded and checked on disk where the server keeps them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TransferPeers.h"
#include "channels/ITransFile.h"
#include "foundation/FileUtils.h"
#include "support/TestSupport.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;
using transfertest::Backend;

std::string Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& name : names) out += name + ";";
    return out;
}

class TransFileBehaviourTest : public ::testing::TestWithParam<const Backend*> {
protected:
    void SetUp() override {
        const Backend& backend = *GetParam();
        std::string why;
        if (!backend.Ready(&why)) GTEST_FAIL() << why;
        static std::atomic<int> counter{0};
        m_case = "case" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        ASSERT_EQ(0, mkdir(Disk("").c_str(), 0777));
        chmod(Disk("").c_str(), 0777);  // the share's own user writes here
        m_transFile = backend.make();
    }

    // Where a case path lies on the server's disk, and how the transfer names it.
    std::string Disk(const std::string& rel) const { return GetParam()->root() + "/" + m_case + (rel.empty() ? "" : "/" + rel); }
    std::string Remote(const std::string& rel) const { return GetParam()->remote(m_case + (rel.empty() ? "" : "/" + rel)); }
    std::string Local(const std::string& name) const { return m_local.PathOf(name); }
    void Seed(const std::string& rel, const std::string& bytes) const {
        WriteFileBytes(Disk(rel), bytes);
        chmod(Disk(rel).c_str(), 0666);
    }
    void Folder(const std::string& rel) const {
        mkdir(Disk(rel).c_str(), 0777);
        chmod(Disk(rel).c_str(), 0777);
    }
    std::string Text(const std::string& pattern, const std::string& rel, const std::string& local = "") const {
        return GetParam()->Expand(pattern, Remote(rel), local);
    }

    std::string m_case;
    testsupport::ScopedTempDir m_local{"transfer-local"};
    std::unique_ptr<ITransFile> m_transFile;
    char m_err[2048] = {};
};

TEST_P(TransFileBehaviourTest, DownloadsAndUploadsFilesByteForByte) {
    const std::string bytes = testsupport::PseudoRandomBytes(200000, 7) + std::string("\0\r\n", 3);
    Seed("a b.txt", bytes);
    ASSERT_TRUE(m_transFile->DownLoadFile(m_err, Remote("a b.txt"), Local("got"), sizeof m_err)) << m_err;
    EXPECT_EQ(bytes, ReadFileBytes(Local("got")));
    ASSERT_TRUE(m_transFile->UpLoadFile(m_err, Remote("sent.txt"), Local("got"), sizeof m_err)) << m_err;
    EXPECT_EQ(bytes, ReadFileBytes(Disk("sent.txt")));
    ASSERT_TRUE(m_transFile->WriteFile(m_err, "written", 7, Remote("w.txt"), sizeof m_err)) << m_err;
    EXPECT_EQ("written", ReadFileBytes(Disk("w.txt")));
    ASSERT_TRUE(m_transFile->WriteFile(m_err, "", 0, Remote("empty.txt"), sizeof m_err)) << m_err;
    EXPECT_EQ(0, access(Disk("empty.txt").c_str(), F_OK));
}

TEST_P(TransFileBehaviourTest, FailedTransfersSayWhyAndLeaveNoPartialFile) {
    EXPECT_FALSE(m_transFile->DownLoadFile(m_err, Remote("missing.txt"), Local("got"), sizeof m_err));
    EXPECT_EQ(Text(GetParam()->missingDownload, "missing.txt"), m_err);
    EXPECT_TRUE(IsDirectoryEmpty(m_local.Path()));
    WriteFileBytes(Local("up.txt"), "up");
    EXPECT_FALSE(m_transFile->UpLoadFile(m_err, Remote("nofolder/up.txt"), Local("up.txt"), sizeof m_err));
    EXPECT_EQ(Text(GetParam()->refusedUpload, "nofolder/up.txt", Local("up.txt")), m_err);
}

TEST_P(TransFileBehaviourTest, DownLoadDirHonoursTheLimitAndReportsFailedCopies) {
    Folder("dir");
    for (const char* name : {"1.txt", "2.txt", "3.txt"}) Seed(std::string("dir/") + name, name);
    Folder("dir/sub");
    struct Limit { int maxFiles; std::size_t copied; };
    for (const Limit& limit : {Limit{0, 3}, Limit{2, 2}, Limit{-1, 3}}) {
        testsupport::ScopedTempDir into("transfer-into");
        int maxFiles = limit.maxFiles;
        m_err[0] = '\0';
        ASSERT_TRUE(m_transFile->DownLoadDir(m_err, Remote("dir"), into.Path(), &maxFiles, sizeof m_err)) << m_err;
        EXPECT_STREQ("", m_err);
        std::size_t copied = 0;
        for (const char* name : {"1.txt", "2.txt", "3.txt"}) {
            const std::string got = ReadFileBytes(into.PathOf(name));
            if (got.empty()) continue;
            ++copied;
            EXPECT_EQ(name, got);
        }
        EXPECT_EQ(limit.copied, copied) << "limit " << limit.maxFiles;
        EXPECT_TRUE(ReadFileBytes(into.PathOf("sub")).empty());
    }
    // A folder in the way of one target: that copy fails, the others arrive.
    testsupport::ScopedTempDir into("transfer-into");
    ASSERT_EQ(0, mkdir(into.PathOf("2.txt").c_str(), 0755));
    WriteFileBytes(into.PathOf("2.txt/keep"), "k");
    int noLimit = 0;
    ASSERT_TRUE(m_transFile->DownLoadDir(m_err, Remote("dir"), into.Path(), &noLimit, sizeof m_err)) << m_err;
    const std::string report = m_err;
    EXPECT_EQ(0u, report.find("部分文件下载失败失败!:\r\n 下载文件")) << report;
    EXPECT_NE(std::string::npos, report.find("到" + into.PathOf("2.txt") + "失败, 错误原因: ")) << report;
    EXPECT_EQ(1, std::count(report.begin(), report.end(), '\n')  - 1) << report;
    EXPECT_EQ("1.txt", ReadFileBytes(into.PathOf("1.txt")));
    EXPECT_EQ("3.txt", ReadFileBytes(into.PathOf("3.txt")));
}

TEST_P(TransFileBehaviourTest, ListsFilesFoldersOrBoth) {
    Folder("list");
    Seed("list/f 1.txt", "1");
    Seed("list/f2.txt", "2");
    Folder("list/d1");
    std::vector<std::string> names = {"stale"};
    ASSERT_TRUE(m_transFile->ListDirectory(names, Remote("list"), 1, m_err, sizeof m_err)) << m_err;
    EXPECT_EQ("f 1.txt;f2.txt;", Sorted(names));
    ASSERT_TRUE(m_transFile->ListDirectory(names, Remote("list"), 2, m_err, sizeof m_err)) << m_err;
    EXPECT_EQ(GetParam()->listsDots ? ".;..;d1;" : "d1;", Sorted(names));
    ASSERT_TRUE(m_transFile->ListDirectory(names, Remote("list"), 3, m_err, sizeof m_err)) << m_err;
    EXPECT_EQ(GetParam()->listsDots ? ".;..;d1;f 1.txt;f2.txt;" : "d1;f 1.txt;f2.txt;", Sorted(names));
    EXPECT_FALSE(m_transFile->ListDirectory(names, Remote("nothere"), 1, m_err, sizeof m_err));
    EXPECT_EQ(Text(GetParam()->missingFolder, "nothere"), m_err);
}

TEST_P(TransFileBehaviourTest, ExistenceDeleteRenameAndFolders) {
    Seed("e.txt", "e");
    Folder("d");
    EXPECT_TRUE(m_transFile->IsFileExist(Remote("e.txt"), m_err, sizeof m_err)) << m_err;
    EXPECT_FALSE(m_transFile->IsFileExist(Remote("none.txt"), m_err, sizeof m_err));
    EXPECT_TRUE(m_transFile->IsDirectoryExist(Remote("d"), m_err, sizeof m_err)) << m_err;
    EXPECT_FALSE(m_transFile->IsDirectoryExist(Remote("e.txt"), m_err, sizeof m_err));
    EXPECT_FALSE(m_transFile->IsDirectoryExist(Remote("none"), m_err, sizeof m_err));

    m_err[0] = '\0';
    EXPECT_EQ(GetParam()->deleteMissing.empty(), m_transFile->DeleteFile(Remote("none.txt"), m_err, sizeof m_err));
    EXPECT_EQ(Text(GetParam()->deleteMissing, "none.txt"), m_err);
    EXPECT_TRUE(m_transFile->Rename(Remote("e.txt"), Remote("r.txt"), m_err, sizeof m_err)) << m_err;
    EXPECT_EQ("e", ReadFileBytes(Disk("r.txt")));
    EXPECT_FALSE(m_transFile->Rename(Remote("none.txt"), Remote("x.txt"), m_err, sizeof m_err));
    EXPECT_EQ(Text(GetParam()->refusedRename, "none.txt"), m_err);
    EXPECT_TRUE(m_transFile->DeleteFile(Remote("r.txt"), m_err, sizeof m_err)) << m_err;
    EXPECT_NE(0, access(Disk("r.txt").c_str(), F_OK));

    EXPECT_TRUE(m_transFile->CreateDirectory(Remote("d"), m_err, sizeof m_err)) << m_err;
    EXPECT_TRUE(m_transFile->CreateDirectory(Remote("new"), m_err, sizeof m_err)) << m_err;
    struct stat st{};
    EXPECT_TRUE(stat(Disk("new").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    EXPECT_FALSE(m_transFile->CreateDirectory(Remote("no/deeper"), m_err, sizeof m_err));
    EXPECT_EQ(Text(GetParam()->refusedFolder, "no/deeper"), m_err);
}

// A link in the outgoing folder sends nothing: the upload of that file fails naming it, and the
// next file goes as before.
TEST_P(TransFileBehaviourTest, AnUploadNeverSendsALinksTarget) {
    WriteFileBytes(Local("private.pem"), "secret");
    chmod(Local("private.pem").c_str(), 0600);
    ASSERT_EQ(0, symlink(Local("private.pem").c_str(), Local("pay.txt").c_str()));
    EXPECT_FALSE(m_transFile->UpLoadFile(m_err, Remote("pay.txt"), Local("pay.txt"), sizeof m_err));
    EXPECT_NE(std::string::npos, std::string(m_err).find(LinkRefusedText(Local("pay.txt")))) << m_err;
    EXPECT_NE(0, access(Disk("pay.txt").c_str(), F_OK));
    WriteFileBytes(Local("next.txt"), "next");
    ASSERT_TRUE(m_transFile->UpLoadFile(m_err, Remote("next.txt"), Local("next.txt"), sizeof m_err)) << m_err;
    EXPECT_EQ("next", ReadFileBytes(Disk("next.txt")));
}

TEST_P(TransFileBehaviourTest, OperationsTheTransferDoesNotOfferAnswerNotImplemented) {
    EXPECT_FALSE(m_transFile->MoveDir(Remote("a"), Remote("b"), m_err, sizeof m_err));
    EXPECT_STREQ("未实现MoveDir", m_err);
    if (GetParam()->libraryFiles) return;
    std::string data;
    int length = 0, header = 0;
    EXPECT_FALSE(m_transFile->ReadFromDbfFile(Remote("a"), data, 0, 4, &length, m_err, sizeof m_err));
    EXPECT_STREQ("未实现ReadFromDbfFile", m_err);
    EXPECT_FALSE(m_transFile->WriteToDbfFile(Remote("a"), data, &length, &header, m_err, sizeof m_err));
    EXPECT_STREQ("未实现WriteToDbfFile", m_err);
}

INSTANTIATE_TEST_SUITE_P(, TransFileBehaviourTest, ::testing::ValuesIn(transfertest::Backends()),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
