/*
 * Runs CCsdcConnect against real dBASE tables, in a local temporary folder and on a Windows share,
 * and compares both the reported results and the bytes left on disk. The connector reads its
 * library folders and transfer type from the calling thread's context, so the fixture fills that
 * context before a test and removes it afterwards. The expected offsets follow from the table
 * layout: 32 header bytes, 32 per field and one end byte, which gives 65 for one field and 129 for
 * three. Calls on the test's thread share one error buffer, so a message has to be compared before
 * another call fails.
 */
#include "channels/CCsdcConnect.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "TransferPeers.h"
#include "foundation/FileUtils.h"
#include "foundation/QVProperty.h"
#include "foundation/ThreadContext.h"
#include "peers/SmbServerPeer.h"
#include "support/DbfTable.h"
#include "support/TestSupport.h"

namespace {

using Norvabank::CCsdcConnect;
using testsupport::Le32;
using testsupport::ReadFileBytes;
using testsupport::Table;
using testsupport::ScopedTempDir;
using testsupport::WriteFileBytes;

// A 30-byte record whose group field (bytes 14 to 21) is group.
std::string Record(const std::string& group, char fill) {
    // The name is padded with eight blanks and then cut to eight bytes, so a short or a long group
    // still leaves the record at 30 bytes: "A" becomes A and seven blanks. Byte 0 is the blank
    // that dBASE uses for a record that is not deleted.
    std::string record(30, fill);
    record[0] = ' ';
    record.replace(14, 8, (group + "        ").substr(0, 8));
    return record;
}

// The members depend on their order of declaration: the temporary folder has to exist before the
// paths are formed from it, and both paths before m_folders creates the two folders. All of that
// is done by the time SetUp writes the paths into the thread's context.
class CsdcTest : public testing::Test {
protected:
    void SetUp() override { SetThreadParams(""); }
    void TearDown() override { ThreadContextMap::Remove(CurrentThreadKey()); }
    // Replaces the whole parameter set of the calling thread, so nothing from an earlier call
    // stays behind. extra goes last, and a key repeated there overrides the earlier one: with
    // "PZJSXK=" the connector sees an empty up folder. A worker thread has to call this itself,
    // because the context is looked up by thread key.
    void SetThreadParams(const std::string& extra) {
        ThreadContextMap::FindOrCreate(CurrentThreadKey())->parameters =
            QVProperty("BNKTYP=ZCB ;PZJSXK=" + m_up + " ;PZJXXK=" + m_down + " ;" + extra);
    }
    std::string Err() const { return m_err; }

    ScopedTempDir m_tmp{"csdc"};
    const std::string m_dir = m_tmp.Path();
    const std::string m_up = m_tmp.PathOf("up");
    const std::string m_down = m_tmp.PathOf("down");
    bool m_folders = CreateFolder(m_up) && CreateFolder(m_down);
    CCsdcConnect m_csdc;
    char m_err[512] = {};
};

TEST_F(CsdcTest, HeaderAndRecordLengths) {
    WriteFileBytes(m_dir + "/t3.dbf", Table(3, 30, 0));
    // The 40 x bytes follow the field descriptions where the end byte would stand, so the search
    // for it has to fail instead of giving a length.
    WriteFileBytes(m_dir + "/none.dbf", Table(3, 30, 0, std::string(40, 'x'), false, false));
    // The record length occupies bytes 10 and 11 of the header, so a file of 11 bytes is one byte
    // short of holding it.
    WriteFileBytes(m_dir + "/short.dbf", std::string(11, '\0'));
    int header = 0, record = 0;
    ASSERT_TRUE(m_csdc.GetDbfHeaderLength(m_dir, "t3.dbf", &header, m_err, sizeof m_err)) << m_err;
    EXPECT_EQ(129, header);
    ASSERT_TRUE(m_csdc.GetDbfRecordLength(m_dir, "t3.dbf", &record, m_err, sizeof m_err));
    EXPECT_EQ(30, record);
    EXPECT_FALSE(m_csdc.GetDbfHeaderLength(m_dir, "none.dbf", &header, m_err, sizeof m_err));
    EXPECT_EQ("文件[" + m_dir + "/none.dbf]头格式错误，未找到头结束符！", Err());
    EXPECT_FALSE(m_csdc.GetDbfRecordLength(m_dir, "short.dbf", &record, m_err, sizeof m_err));
    EXPECT_EQ("文件[" + m_dir + "/short.dbf]头长度不够！", Err());
    EXPECT_FALSE(m_csdc.GetDbfRecordLength(m_dir, "absent.dbf", &record, m_err, sizeof m_err));
    EXPECT_EQ("文件[" + m_dir + "/absent.dbf]不存在！", Err());
    int size = 0;
    ASSERT_TRUE(m_csdc.GetDbfFileSize(m_dir, "t3.dbf", &size, m_err, sizeof m_err));
    EXPECT_EQ(129, size);
}

TEST_F(CsdcTest, AppendsRaiseTheRecordCount) {
    const std::string file = m_dir + "/a.dbf";
    // The count field starts at 255 although no record follows the header, so a single append has
    // to carry into the next byte: FF 00 00 00 becomes 00 01 00 00. Raising the low byte alone
    // would leave zero.
    WriteFileBytes(file, Table(1, 30, 255));
    int before = 0;
    ASSERT_TRUE(m_csdc.AppendDbfRecords(m_dir, "a.dbf", Record("A", 'r'), &before, m_err, sizeof m_err)) << m_err;
    // The value handed back is the file size ahead of the append, which is also the offset where
    // the new record starts.
    EXPECT_EQ(65, before);
    const std::string bytes = ReadFileBytes(file);
    EXPECT_EQ(Le32(256), bytes.substr(4, 4));
    EXPECT_EQ(Record("A", 'r'), bytes.substr(65));

    EXPECT_FALSE(m_csdc.AppendDbfRecords(m_dir, "gone.dbf", "x", &before, m_err, sizeof m_err));
    EXPECT_EQ("文件[" + m_dir + "/gone.dbf]不存在！", Err());
    EXPECT_FALSE(FileExists(m_dir + "/gone.dbf")) << "a missing file is not made from the records";

    // The up library: the first record of an empty table gets its blank.
    WriteFileBytes(m_up + "/up.dbf", Table(1, 30, 0));
    // The data is one byte short of a record because the call puts the blank in front, changing
    // the caller's string. The size reported is 65 + 1 = 66, where the caller's own bytes begin.
    // The second append finds the file longer than headerLength, adds no blank and reports 65 + 30
    // = 95.
    std::string data = std::string(29, 'd');
    int size = 0, headerLength = 65;
    ASSERT_TRUE(m_csdc.AppendUpFileRecords("up.dbf", data, &size, &headerLength, m_err, sizeof m_err)) << m_err;
    EXPECT_EQ(66, size);
    EXPECT_EQ(" " + std::string(29, 'd'), data);
    data = std::string(30, 'e');
    ASSERT_TRUE(m_csdc.AppendUpFileRecords("up.dbf", data, &size, &headerLength, m_err, sizeof m_err));
    EXPECT_EQ(95, size);
    const std::string up = ReadFileBytes(m_up + "/up.dbf");
    EXPECT_EQ(Le32(2), up.substr(4, 4));
    EXPECT_EQ(" " + std::string(29, 'd') + std::string(30, 'e'), up.substr(65));

    EXPECT_FALSE(m_csdc.AppendUpFileRecords("nope.dbf", data, &size, &headerLength, m_err, sizeof m_err));
    EXPECT_EQ("文件[" + m_up + "/nope.dbf]不存在！", Err());
    SetThreadParams("PZJSXK=");
    EXPECT_FALSE(m_csdc.AppendUpFileRecords("up.dbf", data, &size, &headerLength, m_err, sizeof m_err));
    EXPECT_EQ("参数PZJSXK为空！", Err());
}

// Four threads add 25 records each to one file through separate connectors, so reading the count,
// raising it and writing at the end have to stay together across objects. Two appends that read
// the same count would leave it below 100, and two that chose the same end would leave the file
// shorter than 65 + 3000 bytes.
TEST_F(CsdcTest, AppendsFromManyThreadsKeepEveryRecordAndTheCount) {
    WriteFileBytes(m_dir + "/many.dbf", Table(1, 30, 0));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run. The
        // thread also removes its own context at the end, since TearDown removes just the entry of
        // the test's thread.
        threads.emplace_back([&, t] {
            SetThreadParams("");
            CCsdcConnect csdc;
            char err[256] = {};
            for (int i = 0; i < 25; ++i) {
                if (!csdc.AppendDbfRecords(m_dir, "many.dbf", Record("T", static_cast<char>('a' + t)), nullptr, err,
                                           sizeof err))
                    ADD_FAILURE() << err;
            }
            ThreadContextMap::Remove(CurrentThreadKey());
        });
    }
    for (std::thread& t : threads) t.join();
    const std::string bytes = ReadFileBytes(m_dir + "/many.dbf");
    EXPECT_EQ(Le32(100), bytes.substr(4, 4));
    EXPECT_EQ(65u + 100 * 30, bytes.size());
}

TEST_F(CsdcTest, DownRecordsOfOneGroup) {
    const std::string records = Record("GROUP_A1", '1') + Record("GROUP_A1", '2') + Record("GROUP_B1", '3');
    WriteFileBytes(m_down + "/down.dbf", Table(1, 30, 3, records));
    std::string out;
    bool flag = true;
    int size = 0;
    // Reading starts at the given offset and goes on while the group equals that of the first
    // record. From 65 it takes the two GROUP_A1 records, stops at GROUP_B1 and clears the flag.
    // size is that of the whole file, 65 + 3 * 30 = 155, not of the part read.
    ASSERT_TRUE(m_csdc.ReadDownFileRecords("down.dbf", out, 65, 30, &flag, &size, m_err, sizeof m_err)) << m_err;
    EXPECT_EQ(records.substr(0, 60), out);
    EXPECT_FALSE(flag);
    EXPECT_EQ(65 + 90, size);
    // Every call starts its own group; the end of the table leaves the flag alone.
    out.clear();
    // The caller has to set the flag again, because the call before cleared it. Offset 125 is 65 +
    // 2 * 30, the start of the third record.
    flag = true;
    ASSERT_TRUE(m_csdc.ReadDownFileRecords("down.dbf", out, 125, 30, &flag, &size, m_err, sizeof m_err));
    EXPECT_EQ(records.substr(60), out);
    EXPECT_TRUE(flag);
    WriteFileBytes(m_down + "/two.dbf", Table(1, 30, 2, records.substr(0, 60), true));
    out.clear();
    ASSERT_TRUE(m_csdc.ReadDownFileRecords("two.dbf", out, 65, 30, &flag, &size, m_err, sizeof m_err));
    EXPECT_EQ(records.substr(0, 60), out);
    EXPECT_TRUE(flag);
    EXPECT_FALSE(m_csdc.ReadDownFileRecords("two.dbf", out, 65, -30, &flag, &size, m_err, sizeof m_err));
    EXPECT_EQ("读取文件[" + m_down + "/two.dbf]失败！", Err());
}

TEST_F(CsdcTest, BlockAndRangeReads) {
    WriteFileBytes(m_dir + "/b.bin", "12345");
    std::string out = "kept";
    int size = 0;
    // An offset equal to the file size counts as success and leaves out untouched, so a caller
    // that reads block after block has to compare size with its offset to notice the end. A block
    // that is only partly there is a failure, as with 8 bytes wanted from a file of 5.
    EXPECT_TRUE(m_csdc.ReadFileBlock(m_dir, "b.bin", out, 5, 8, &size, m_err, sizeof m_err));
    EXPECT_EQ("kept", out) << "at the exact end nothing is read";
    EXPECT_EQ(5, size);
    EXPECT_FALSE(m_csdc.ReadFileBlock(m_dir, "b.bin", out, 0, 8, &size, m_err, sizeof m_err));
    EXPECT_EQ("读取文件[" + m_dir + "/b.bin]失败，本次读取长度[5]，需要读取的长度[8]！", Err());
    EXPECT_FALSE(m_csdc.ReadFileBlock(m_dir, "b.bin", out, -1, 2, &size, m_err, sizeof m_err));
    EXPECT_EQ("读取文件[" + m_dir + "/b.bin]失败！", Err());
    EXPECT_FALSE(m_csdc.ReadFileBlock(m_dir, "absent", out, 0, 2, &size, m_err, sizeof m_err));
    // For an absent file size is set to -1, which keeps it apart from a file that is there but
    // empty.
    EXPECT_EQ(-1, size);
    ASSERT_TRUE(m_csdc.ReadFileBlock(m_dir, "b.bin", out, 1, 3, &size, m_err, sizeof m_err));
    EXPECT_EQ("234", out);
    // The folder-and-name form reads the same bytes.
    ASSERT_TRUE(m_csdc.ReadDbfBlock(m_dir, "b.bin", out, 2, 3, &size, m_err, sizeof m_err));
    EXPECT_EQ("345", out);
    EXPECT_FALSE(m_csdc.ReadDbfBlock(m_dir, "b.bin", out, 3, 3, &size, m_err, sizeof m_err));
    EXPECT_EQ("读取文件[" + m_dir + "/b.bin]失败，本次读取长度[2]，需要读取的长度[3]！", Err());

    // The explicit length of 10 keeps the zero byte in the middle: head is at 0 to 3, the zero at
    // 4, tail at 5 to 8 and the end-of-file byte at 9.
    WriteFileBytes(m_dir + "/d.dbf", std::string("head\0tail\x1A", 10));
    // A length of -1 asks for the rest of the file. The result stops at a zero byte, so {0, -1}
    // gives head, and the closing 0x1A is dropped, so {5, 5} and {5, 4} both give tail. Offset 10
    // is the exact end and succeeds, while 11 leaves 10 - 11 = -1 bytes and fails.
    const struct {
        int offset;
        int length;
        bool ok;
        std::string out;  // or the error
    } kCases[] = {
        {5, -1, true, "tail"},
        {0, -1, true, "head"},
        {5, 5, true, "tail"},
        {5, 4, true, "tail"},
        {10, 0, true, ""},
        {6, 5, false, "读取文件[" + m_dir + "/d.dbf]失败，本次读取长度[5]，剩余总长度[4]！"},
        {11, -1, false, "读取文件[" + m_dir + "/d.dbf]失败，本次读取长度[-1]，剩余总长度[-1]！"},
        {-1, 2, false, "读取文件[" + m_dir + "/d.dbf]失败！"},
        {0, -2, false, "读取文件[" + m_dir + "/d.dbf]失败！"},
    };
    for (const auto& c : kCases) {
        // The old text shows that a successful read replaces the string even when there is nothing
        // to read, as in {10, 0}; ReadFileBlock leaves it alone in that position.
        std::string data = "old";
        const bool ok = m_csdc.ReadFileData(m_dir, "d.dbf", data, c.offset, c.length, false, m_err, sizeof m_err);
        EXPECT_EQ(c.ok, ok) << c.offset << "," << c.length;
        EXPECT_EQ(c.out, ok ? data : Err()) << c.offset << "," << c.length;
    }
    std::string data;
    // The last flag asks for the file to be removed after reading. Removal depends on a successful
    // read, so a range that is too long must not cost the caller the data.
    EXPECT_FALSE(m_csdc.ReadFileData(m_dir, "d.dbf", data, 6, 5, true, m_err, sizeof m_err));
    EXPECT_TRUE(FileExists(m_dir + "/d.dbf")) << "kept after a failed read";
    EXPECT_TRUE(m_csdc.ReadFileData(m_dir, "d.dbf", data, 0, -1, true, m_err, sizeof m_err));
    EXPECT_FALSE(FileExists(m_dir + "/d.dbf"));
}

TEST_F(CsdcTest, CreateNeverReplacesAndWritePatchesInPlace) {
    const std::string table = Table(1, 30, 0);
    ASSERT_TRUE(m_csdc.CreateDbfFile(m_dir, "c.dbf", table.data(), static_cast<int>(table.size()), m_err,
                                     sizeof m_err));
    EXPECT_EQ(table, ReadFileBytes(m_dir + "/c.dbf"));
    EXPECT_FALSE(m_csdc.CreateDbfFile(m_dir, "c.dbf", "x", 1, m_err, sizeof m_err));
    EXPECT_EQ("文件[" + m_dir + "/c.dbf]存在！", Err());
    EXPECT_EQ(table, ReadFileBytes(m_dir + "/c.dbf"));
    // The second byte is zero, so the length argument has to decide how much is written, not the
    // end of a C string. Offset 4 is the start of the record count, and the size check shows that
    // nothing is cut off behind the patch.
    ASSERT_TRUE(m_csdc.WriteFileData(m_dir, "c.dbf", 4, "\x07\x00", 2, m_err, sizeof m_err));
    EXPECT_EQ(std::string("\x07\x00", 2), ReadFileBytes(m_dir + "/c.dbf").substr(4, 2));
    EXPECT_EQ(table.size(), ReadFileBytes(m_dir + "/c.dbf").size());
    EXPECT_FALSE(m_csdc.WriteFileData(m_dir, "none.dbf", 0, "x", 1, m_err, sizeof m_err));
    EXPECT_EQ("文件[" + m_dir + "/none.dbf]不存在！", Err());
}

TEST_F(CsdcTest, TransferTypesAndNames) {
    WriteFileBytes(m_dir + "/t.dbf", Table(1, 30, 0));
    WriteFileBytes(m_up + "/t.dbf", Table(1, 30, 0));
    int n = 0;
    std::string out, data = "x";
    SetThreadParams("TRSTYP=1");
    // t.dbf exists in both folders, so a missing file cannot be what makes these calls fail. The
    // elements of a braced list are evaluated from first to last, which means that m_err holds the
    // text of the ReadDbfBlock call afterwards.
    const std::vector<bool> folderSet = {
        m_csdc.CreateDbfFile(m_dir, "n.dbf", "x", 1, m_err, sizeof m_err),
        m_csdc.AppendDbfRecords(m_dir, "t.dbf", "x", &n, m_err, sizeof m_err),
        m_csdc.GetDbfHeaderLength(m_dir, "t.dbf", &n, m_err, sizeof m_err),
        m_csdc.GetDbfRecordLength(m_dir, "t.dbf", &n, m_err, sizeof m_err),
        m_csdc.ReadFileData(m_dir, "t.dbf", out, 0, -1, false, m_err, sizeof m_err),
        m_csdc.WriteFileData(m_dir, "t.dbf", 0, "x", 1, m_err, sizeof m_err),
        m_csdc.GetDbfFileSize(m_dir, "t.dbf", &n, m_err, sizeof m_err),
        m_csdc.AppendUpFileRecords("t.dbf", data, &n, &n, m_err, sizeof m_err),
        m_csdc.ReadFileBlock(m_dir, "t.dbf", out, 0, 1, &n, m_err, sizeof m_err),
        m_csdc.ReadDbfBlock(m_dir, "t.dbf", out, 0, 1, &n, m_err, sizeof m_err),
    };
    for (bool ok : folderSet) EXPECT_FALSE(ok);
    EXPECT_EQ("不支持的文件传输方式", Err());
    EXPECT_EQ(Table(1, 30, 0), ReadFileBytes(m_up + "/t.dbf"));

    SetThreadParams("TRSTYP=3");
    EXPECT_TRUE(m_csdc.GetDbfFileSize(m_dir, "t.dbf", &n, m_err, sizeof m_err));

    SetThreadParams("");
    // Seen from the up folder, "../t.dbf" leads to the table written to m_dir above, so its
    // refusal has to come from the name itself and not from a file that is absent.
    for (const char* name : {"../t.dbf", "sub/t.dbf", "", ".."}) {
        EXPECT_FALSE(m_csdc.GetDbfFileSize(m_up, name, &n, m_err, sizeof m_err)) << name;
        EXPECT_FALSE(m_csdc.AppendUpFileRecords(name, data, &n, &n, m_err, sizeof m_err)) << name;
        EXPECT_NE("", Err()) << name;
    }
}

// The folder-and-name set on a real Windows share (smbd).
TEST_F(CsdcTest, ShareFilesAreReachedThroughTheShare) {
    peers::SmbServerPeer& server = peers::SmbServerPeer::Shared();
    ASSERT_TRUE(server.Started()) << server.StartError();
    SetThreadParams(transfertest::ShareParameters());
    const std::string folder = "csdc_" + std::to_string(getpid());
    ASSERT_TRUE(CreateFolder(server.ShareFolder() + "/" + folder));
    ASSERT_EQ(0, chmod((server.ShareFolder() + "/" + folder).c_str(), 0777)) << "the share's user writes there";
    const std::string table = Table(3, 30, 255);
    // Doubled backslashes count as one.
    const std::string shareFolder = folder + "\\\\";
    ASSERT_TRUE(m_csdc.CreateDbfFile(shareFolder, "s.dbf", table.data(), static_cast<int>(table.size()), m_err,
                                     sizeof m_err))
        << m_err;
    int before = 0, header = 0, record = 0, size = 0;
    ASSERT_TRUE(m_csdc.AppendDbfRecords(shareFolder, "s.dbf", Record("A", 'q'), &before, m_err, sizeof m_err))
        << m_err;
    EXPECT_EQ(129, before);
    ASSERT_TRUE(m_csdc.GetDbfHeaderLength(folder, "s.dbf", &header, m_err, sizeof m_err)) << m_err;
    ASSERT_TRUE(m_csdc.GetDbfRecordLength(folder, "s.dbf", &record, m_err, sizeof m_err));
    ASSERT_TRUE(m_csdc.GetDbfFileSize(folder, "s.dbf", &size, m_err, sizeof m_err));
    EXPECT_EQ(129, header);
    EXPECT_EQ(30, record);
    EXPECT_EQ(159, size);
    // Byte 10 is the low byte of the record length, so the header now says 31 instead of 30. The
    // reads below pass their own offset and length and are not affected by it.
    ASSERT_TRUE(m_csdc.WriteFileData(folder, "s.dbf", 10, "\x1F", 1, m_err, sizeof m_err));
    const std::string onDisk = ReadFileBytes(server.ShareFolder() + "/" + folder + "/s.dbf");
    EXPECT_EQ(Le32(256), onDisk.substr(4, 4));
    EXPECT_EQ('\x1F', onDisk[10]);
    std::string out;
    ASSERT_TRUE(m_csdc.ReadDbfBlock(folder, "s.dbf", out, 129, 30, &size, m_err, sizeof m_err)) << m_err;
    EXPECT_EQ(Record("A", 'q'), out);
    ASSERT_TRUE(m_csdc.ReadFileData(folder, "s.dbf", out, 129, -1, true, m_err, sizeof m_err)) << m_err;
    EXPECT_EQ(Record("A", 'q'), out);
    EXPECT_FALSE(FileExists(server.ShareFolder() + "/" + folder + "/s.dbf"));
    EXPECT_FALSE(m_csdc.GetDbfFileSize(folder, "s.dbf", &size, m_err, sizeof m_err));
    EXPECT_EQ("文件[\\\\127.0.0.1\\bank\\" + folder + "\\s.dbf]不存在！", Err());

    // The second TRSPWD comes later in the text and overrides the right one. Just the start of the
    // message is compared, because the reason that follows it is not fixed by the test.
    SetThreadParams(transfertest::ShareParameters() + " ;TRSPWD=wrong");
    EXPECT_FALSE(m_csdc.GetDbfFileSize(folder, "s.dbf", &size, m_err, sizeof m_err));
    EXPECT_EQ(0u, Err().find("映射服务器失败,原因:")) << Err();
    DeleteDirectory(server.ShareFolder() + "/" + folder, true);
}

// The up and down library operations on a real Windows share (smbd): PZJSXK and PZJXXK are
// folders below the share, reached through the share transfer.
TEST_F(CsdcTest, LibraryFilesOnAShareGoThroughTheShareTransfer) {
    peers::SmbServerPeer& server = peers::SmbServerPeer::Shared();
    ASSERT_TRUE(server.Started()) << server.StartError();
    const std::string folder = "csdc_lib_" + std::to_string(getpid());
    const std::string disk = server.ShareFolder() + "/" + folder;
    ASSERT_TRUE(CreateFolder(disk));
    ASSERT_EQ(0, chmod(disk.c_str(), 0777)) << "the share's user writes there";
    const std::string table = Table(3, 30, 255);
    WriteFileBytes(disk + "/up.dbf", table);
    ASSERT_EQ(0, chmod((disk + "/up.dbf").c_str(), 0666));
    const std::string unc = "\\\\127.0.0.1\\bank\\" + folder + "\\";
    // Here PZJSXK and PZJXXK hold folder names relative to the share, not local paths as in
    // SetThreadParams. more stands last so that it can override a share parameter such as the
    // password.
    auto useShare = [&](const std::string& up, const std::string& more) {
        ThreadContextMap::FindOrCreate(CurrentThreadKey())->parameters = QVProperty(
            "BNKTYP=ZCC ;PZJSXK=" + up + " ;PZJXXK=" + folder + " ;" + transfertest::ShareParameters() + more);
    };
    useShare(folder, "");

    // The first record of an empty table gets the blank in front; the count goes up by one each.
    int size = 0, header = 129;
    std::string data = Record("A", 'a');
    ASSERT_TRUE(m_csdc.AppendUpFileRecords("up.dbf", data, &size, &header, m_err, sizeof m_err)) << m_err;
    EXPECT_EQ(130, size);
    data = Record("A", 'b');
    ASSERT_TRUE(m_csdc.AppendUpFileRecords("up.dbf", data, &size, &header, m_err, sizeof m_err)) << m_err;
    EXPECT_EQ(160, size);
    // Two appends raise the count from 255 to 257; the extra blank is not counted as a record. The
    // file ends at 129 + 1 + 60 = 190 bytes, which the block reads below rely on.
    std::string expected = table + " " + Record("A", 'a') + Record("A", 'b');
    expected.replace(4, 4, Le32(257));
    EXPECT_EQ(expected, ReadFileBytes(disk + "/up.dbf"));

    std::string out = "kept";
    ASSERT_TRUE(m_csdc.ReadFileBlock(folder, "up.dbf", out, 160, 30, &size, m_err, sizeof m_err)) << m_err;
    EXPECT_EQ(Record("A", 'b'), out);
    EXPECT_EQ(190, size);
    out = "kept";
    EXPECT_TRUE(m_csdc.ReadFileBlock(folder, "up.dbf", out, 190, 1, &size, m_err, sizeof m_err)) << m_err;
    EXPECT_EQ("kept", out);
    EXPECT_FALSE(m_csdc.ReadFileBlock(folder, "up.dbf", out, 185, 8, &size, m_err, sizeof m_err));
    EXPECT_EQ("读取文件[" + unc + "up.dbf]失败，本次读取长度[5]，需要读取的长度[8]！", Err());
    // The down library is read record by record over the same way.
    bool flag = true;
    out.clear();
    // Reading starts at 130 and not at the header's end, because the added blank at 129 moves the
    // records on by one byte.
    ASSERT_TRUE(m_csdc.ReadDownFileRecords("up.dbf", out, 130, 30, &flag, &size, m_err, sizeof m_err)) << m_err;
    EXPECT_EQ(Record("A", 'a') + Record("A", 'b'), out);
    EXPECT_TRUE(flag);

    EXPECT_FALSE(m_csdc.AppendUpFileRecords("none.dbf", data, &size, &header, m_err, sizeof m_err));
    EXPECT_EQ("文件[" + unc + "none.dbf]不存在！", Err());
    for (const char* name : {"../up.dbf", "x\\up.dbf", ""}) {
        EXPECT_FALSE(m_csdc.AppendUpFileRecords(name, data, &size, &header, m_err, sizeof m_err)) << name;
        EXPECT_FALSE(m_csdc.ReadFileBlock(folder, name, out, 0, 1, &size, m_err, sizeof m_err)) << name;
    }
    EXPECT_EQ(expected, ReadFileBytes(disk + "/up.dbf"));

    // An empty PZJSXK is the share's root.
    const std::string rootName = folder + ".dbf";
    WriteFileBytes(server.ShareFolder() + "/" + rootName, table);
    ASSERT_EQ(0, chmod((server.ShareFolder() + "/" + rootName).c_str(), 0666));
    useShare("", "");
    ASSERT_TRUE(m_csdc.AppendUpFileRecords(rootName, data, &size, &header, m_err, sizeof m_err)) << m_err;
    EXPECT_EQ(Le32(256), ReadFileBytes(server.ShareFolder() + "/" + rootName).substr(4, 4));
    unlink((server.ShareFolder() + "/" + rootName).c_str());

    useShare(folder, " ;TRSPWD=wrong");
    EXPECT_FALSE(m_csdc.ReadFileBlock(folder, "up.dbf", out, 0, 1, &size, m_err, sizeof m_err));
    EXPECT_EQ(0u, Err().find("映射服务器失败,原因:")) << Err();
    DeleteDirectory(disk, true);
}

// A table made by another dBASE implementation, appended to here, read back by a third.
TEST_F(CsdcTest, TablesOfOtherImplementationsStayReadable) {
    const std::string python = "/usr/bin/python3";
    ASSERT_TRUE(FileExists(python));
    const std::string table = m_dir + "/py.dbf";
    const std::string make = python + " -c \"import dbf; t = dbf.Table('" + table +
                             "', 'CODE C(8); NAME C(12)', dbf_type='db3'); t.open(dbf.READ_WRITE); "
                             "t.append(('A0000001', 'first')); t.close()\" 2>&1";
    ASSERT_EQ(0, std::system(make.c_str())) << "python3-dbf";
    int header = 0, record = 0, before = 0;
    ASSERT_TRUE(m_csdc.GetDbfHeaderLength(m_dir, "py.dbf", &header, m_err, sizeof m_err)) << m_err;
    ASSERT_TRUE(m_csdc.GetDbfRecordLength(m_dir, "py.dbf", &record, m_err, sizeof m_err));
    // Two fields give 32 + 2 * 32 + 1 = 97 header bytes, and a record is the deletion mark plus
    // the field widths, 1 + 8 + 12 = 21.
    EXPECT_EQ(97, header);
    EXPECT_EQ(21, record);
    // The other side's end-of-file byte goes; records follow the last one.
    int size = 0;
    ASSERT_TRUE(m_csdc.GetDbfFileSize(m_dir, "py.dbf", &size, m_err, sizeof m_err));
    const std::string bytes = ReadFileBytes(table);
    // Records are appended at the end of the file, so a 0x1A left there would sit between the
    // first and second record and shift the later fields by one byte. CreateDbfFile refuses an
    // existing name, hence the copy of size - 1 bytes under another name and the rename over the
    // table.
    if (bytes.back() == '\x1A') {
        ASSERT_TRUE(m_csdc.CreateDbfFile(m_dir, "copy.dbf", bytes.data(), size - 1, m_err, sizeof m_err));
        ASSERT_EQ(0, std::rename((m_dir + "/copy.dbf").c_str(), table.c_str()));
    }
    // Both rows have to be exactly 21 bytes, blank, code and padded name, because the reader finds
    // records by their fixed length.
    for (const char* row : {" A0000002second      ", " A0000003third       "}) {
        ASSERT_TRUE(m_csdc.AppendDbfRecords(m_dir, "py.dbf", row, &before, m_err, sizeof m_err)) << m_err;
    }
    const std::string out = m_dir + "/read.txt";
    // The result goes through a file because std::system hands back a status and not the output.
    // dbfread strips the padding, so the names come back without trailing blanks.
    const std::string read = python + " -c \"import dbfread; t = dbfread.DBF('" + table +
                             "'); open('" + out + "', 'w').write(str(len(t)) + '|' + "
                             "'|'.join(r['CODE'] + ':' + r['NAME'] for r in t))\" 2>&1";
    ASSERT_EQ(0, std::system(read.c_str())) << "python3-dbfread";
    EXPECT_EQ("3|A0000001:first|A0000002:second|A0000003:third", ReadFileBytes(out));
}

}  // namespace
