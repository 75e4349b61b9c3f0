// Receipt batches through the exported Request over TRSTYP "3": BCM's daily archive holding
// account archives, paged by MAXPKT until the work folder is empty, one named receipt, the
// short answers, the refused names and parameters; GDBA's folder copy, single file and
// "cgb_data=" form post. Receipt bytes never reach the log.
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "banks/http/common/ReceiptBatch.h"
#include "foundation/Base64.h"
#include "foundation/Encoding.h"
#include "foundation/FileUtils.h"
#include "norvabank.h"
#include "peers/HttpBankPeer.h"
#include "support/BankDriver.h"
#include "support/TestSupport.h"
#include "support/ZipFiles.h"

namespace {

using peers::HttpBankPeer;
using testsupport::BankDriver;
using testsupport::BankRun;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// 17 characters of text and 80 of filling make 97 bytes, which is 132 in Base64. Two such receipts
// fit a page of 700 together with their tags.
const std::string kR1 = "%PDF-1 CANARY-r1 " + std::string(80, 'a');
const std::string kR2 = "%PDF-1 CANARY-r2 " + std::string(80, 'b');
// 617 bytes become 824 in Base64, so this receipt cannot fit a page of 700 even when it is alone
// there.
const std::string kR3 = "%PDF-1 CANARY-r3 " + std::string(600, 'c');  // Base64 past 700
const std::string kList = "r1|r2|r3";

// ELREFLAG 1 asks for receipts. An empty TOTNUM starts a batch, a filled one without FILENAME asks
// for a further page, and a FILENAME asks for that one receipt. The flow number has a default
// because one row alone needs it empty.
std::string Receipt(const std::string& account, const std::string& date, const std::string& total,
                    const std::string& fileName, const std::string& flow = "F1") {
    return "<r><KPXDATA><ELREFLAG>1</ELREFLAG><ACTNBR>" + account + "</ACTNBR><ELEDAT>" + date + "</ELEDAT><INSFLW>" +
           flow + "</INSFLW><TOTNUM>" + total + "</TOTNUM><FILENAME>" + fileName + "</FILENAME></KPXDATA></r>";
}

// BCM's answers are declared as UTF-8, so those that may hold Chinese text go through here before
// they are compared with the literals of this file.
std::string Ansi(std::string utf8) {
    Utf8ToAnsi(utf8);
    return utf8;
}

// Gives bare names in sorted order, so that a whole folder can be compared with one list whatever
// order the file system returns.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> files;
    ListFiles(folder, files, false);
    for (std::string& file : files) file = GetFileNameFromPath(file);
    std::sort(files.begin(), files.end());
    return files;
}

class ReceiptBatchTest : public ::testing::Test {
protected:
    // Adds the receipt root unless the caller brings an ELREPT of its own, which lets a row test
    // the empty value. The text is kept in init because the threads of one test have to call Init
    // themselves.
    void Start(const std::string& bank, const std::string& version, const std::string& more) {
        ASSERT_TRUE(CreateDirectories(remote.c_str()));
        const std::string rootItem = more.find("ELREPT=") == std::string::npos ? "ELREPT=" + root + " ;" : "";
        init = BankDriver::InitText(bank, version, 1, rootItem + "TRSTYP=3 ;" + more);
        ASSERT_EQ(0, driver.Init(init).result);
    }
    // CUSTNO and CORPID differ on purpose: archives and work folder carry C01, so a test passes
    // only if CUSTNO is preferred to CORPID.
    void StartBcm(const std::string& more = "MAXPKT=1000") {
        Start("BCM", "N", "CUSTNO=C01 ;CORPID=OTHER ;ELEPTH=" + remote + " ;" + more);
    }
    // C01's batch of 2024-05-06: A1's archive (three receipts, a list and an MD5 file), a second
    // A1 archive and A2's archive; a second daily archive that must be ignored.
    void PutDailyArchive() {
        // One scratch file serves for the inner archives in turn, as their bytes are held in
        // strings before the next one is written.
        const std::string scratch = driver.Dir() + "/inner.zip";
        const std::string a1 = ziptest::ZipBytes(scratch, {{"r1.pdf", kR1},
                                                           {"r2.pdf", kR2},
                                                           {"r3.pdf", kR3},
                                                           {"A1_20240506_list.txt", kList},
                                                           {"A1_20240506_md5.txt", "d41d8cd9"}});
        const std::string a1b = ziptest::ZipBytes(scratch, {{"b.pdf", "%PDF second"}});
        const std::string a2 = ziptest::ZipBytes(scratch, {{"x.pdf", "%PDF other account"}});
        ziptest::WriteZip(remote + "/C01_20240506_day.zip",
                          {{"A1_20240506.zip", a1}, {"A1_20240506_b.zip", a1b}, {"A2_20240506.zip", a2}});
        // Holds b.pdf under the name of A1's proper archive. If this daily archive were used, the
        // answer would show b.pdf or lack r1 to r3.
        ziptest::WriteZip(remote + "/C01_20240506_day2.zip", {{"A1_20240506.zip", a1b}});
    }
    // The work folder is root/bank/date/customer/account. BCM's date has no dashes here, whatever
    // the request sent, while GDBA's is kept as sent.
    std::string Work(const std::string& bank = "BCM", const std::string& date = "20240506",
                     const std::string& customer = "C01") const {
        return root + "/" + bank + "/" + date + "/" + customer + "/A1";
    }

    // Has to come before remote and root, which are built from its folder.
    BankDriver driver;
    const std::string remote = driver.Dir() + "/remote";
    const std::string root = driver.Dir() + "/rep";
    std::string init;
};

TEST_F(ReceiptBatchTest, BcmPagesABatchUntilTheWorkFolderIsEmpty) {
    StartBcm();
    PutDailyArchive();
    // Sent with dashes, while the archives and the work folder use 20240506. The second page is
    // asked for without dashes and finds the same folder.
    const BankRun first = driver.Request("TRSCOD=ELE", Receipt("A1", "2024-05-06", "", ""));
    ASSERT_EQ(0, first.result) << first.error;
    // The first item is spelled out to pin the layout of the tags. The second is built by
    // ReceiptBatchItem, so a change there that breaks the layout shows as well.
    const std::string item1 =
        "\r\n\t\t<KPXDATA>\r\n\t\t\t<RETCOD>0</RETCOD>\r\n\t\t\t<ERRMSG></ERRMSG>\r\n\t\t\t"
        "<FILNAM>r1.pdf</FILNAM>\r\n\t\t\t<FILCOT>" +
        Base64Encode(kR1) + "</FILCOT>\r\n\t\t</KPXDATA>";
    const std::string body =
        "\r\n\t<RETCOD>0</RETCOD>\r\n\t<ERRMSG></ERRMSG>\r\n\t<INSFLW>F1</INSFLW>\r\n\t"
        "<TOTNUM>3</TOTNUM>\r\n\t<LSLCOT>" +
        Base64Encode(kList) + "</LSLCOT>\r\n\t<LIST>" + item1 + ReceiptBatchItem("0", "", "r2.pdf", Base64Encode(kR2)) +
        "\r\n\t</LIST>";
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ROOT>" + body + "\r\n</ROOT>", first.answer);
    // The limit is seven tenths of MAXPKT. The body with r1 and r2 takes 643 characters, and r3
    // with its 824 of Base64 has to wait for the next page.
    EXPECT_LE(body.size(), 700u);  // MAXPKT 1000: a limit of 700
    // The delivered receipts, the list and the MD5 file are gone; A2's archive was not unpacked.
    EXPECT_EQ((std::vector<std::string>{"A1_20240506.zip", "A1_20240506_b.zip", "A2_20240506.zip",
                                        "C01_20240506_day.zip", "r3.pdf"}),
              FilesIn(Work()));

    // A further page: no fetch, no list, the receipt too large for the page reported and set aside.
    std::remove((remote + "/C01_20240506_day.zip").c_str());
    // TOTNUM 3 with no FILENAME makes this a further page. The number comes back as sent, although
    // one receipt is left.
    const BankRun second = driver.Request("TRSCOD=ELE", Receipt("A1", "20240506", "3", ""));
    ASSERT_EQ(0, second.result) << second.error;
    const std::string r3 = Work() + "/r3.pdf";
    // The failure belongs to the item: r3 has RETCOD 1 and no content, while the answer as a whole
    // keeps RETCOD 0. Reporting it here stops it from blocking later pages.
    EXPECT_EQ(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ROOT>\r\n\t<RETCOD>0</RETCOD>\r\n\t<ERRMSG></ERRMSG>"
        "\r\n\t<INSFLW>F1</INSFLW>\r\n\t<TOTNUM>3</TOTNUM>\r\n\t<LSLCOT></LSLCOT>\r\n\t<LIST>" +
            ReceiptBatchItem("1", "电子回单文件" + r3 + "过大", "r3.pdf", "") + "\r\n\t</LIST>\r\n</ROOT>",
        Ansi(second.answer));
    // The error folder for receipts lies beside the root, at error/BCM, not below it.
    EXPECT_EQ(kR3, ReadFileBytes(root + "/../error/BCM/r3.pdf"));
    // With the last receipt gone the archives are removed too, so nothing of this batch is left
    // for a later one.
    EXPECT_TRUE(FilesIn(Work()).empty());

    // Twenty Base64 characters stand for the first 15 bytes, "%PDF-1 CANARY-r", which the three
    // receipts share. The one prefix therefore looks for each of them in the log.
    for (const std::string& canary : {std::string("CANARY"), Base64Encode(kR1).substr(0, 20), Base64Encode(kList)}) {
        EXPECT_TRUE(driver.LogsWith(canary).empty()) << canary;
    }
    // The two placeholders prove that the answer was logged at all, without which the checks above
    // would say nothing.
    EXPECT_FALSE(driver.LogsWith("<FILCOT>电子回单文件内容不显示</FILCOT>").empty());
    EXPECT_FALSE(driver.LogsWith("<LSLCOT>电子回单文件内容不显示</LSLCOT>").empty());
}

// A receipt whose copy to the receipt error folder fails stays in the work folder, the reason
// logged; the answer is the same. A folder in the copy's place fails it, for root too.
TEST_F(ReceiptBatchTest, BcmKeepsAReceiptWhoseCopyFailed) {
    StartBcm();
    PutDailyArchive();
    const std::string target = driver.Dir() + "/error/BCM/r3.pdf";
    ASSERT_TRUE(CreateDirectories(target.c_str()));
    // The first page takes r1 and r2 away, so that the next request meets r3 alone.
    ASSERT_EQ(0, driver.Request("TRSCOD=ELE", Receipt("A1", "20240506", "", "")).result);
    const BankRun second = driver.Request("TRSCOD=ELE", Receipt("A1", "20240506", "3", ""));
    ASSERT_EQ(0, second.result) << second.error;
    const std::string r3 = Work() + "/r3.pdf";
    EXPECT_NE(std::string::npos,
              Ansi(second.answer).find(ReceiptBatchItem("1", "电子回单文件" + r3 + "过大", "r3.pdf", "")));
    // The archives are cleaned up all the same. The receipt is the one thing kept, because this is
    // its last copy in the work folder.
    EXPECT_EQ(std::vector<std::string>{"r3.pdf"}, FilesIn(Work()));
    EXPECT_EQ(kR3, ReadFileBytes(r3));
    EXPECT_FALSE(driver.LogsWith("电子回单文件" + r3 + "复制到" + root + "/../error/BCM/r3.pdf失败，原因：错误码:21, "
                                 "Is a directory，文件保留在工作目录")
                     .empty());

    // A receipt that cannot be read is not read again for its copy: it stays, said so.
    const std::string a1 = ziptest::ZipBytes(driver.Dir() + "/inner.zip", {{"x.pdf/inside", "%PDF"}});
    // Another date gives a work folder of its own, apart from the r3.pdf kept above. The inner
    // entry "x.pdf/inside" makes x.pdf a folder, which exists but cannot be read as a file.
    ziptest::WriteZip(remote + "/C01_20240507.zip", {{"A1_20240507.zip", a1}});
    const BankRun named = driver.Request("TRSCOD=ELE", Receipt("A1", "20240507", "", "x.pdf"));
    ASSERT_EQ(0, named.result) << named.error;
    const std::string x = Work("BCM", "20240507") + "/x.pdf";
    EXPECT_NE(std::string::npos, Ansi(named.answer).find("<ERRMSG>电子回单pdf文件" + x + "读取失败</ERRMSG>"));
    EXPECT_TRUE(PathExists(x + "/inside"));
    // Keeping the unreadable receipt does not stop the cleaning of the rest.
    EXPECT_FALSE(FileExists(Work("BCM", "20240507") + "/A1_20240507.zip"));
    EXPECT_FALSE(driver.LogsWith("电子回单文件" + x + "复制到" + root + "/../error/BCM/x.pdf失败，原因：文件不可读").empty());
}

TEST_F(ReceiptBatchTest, BcmNamedReceiptFetchesAgainAndEmptiesTheFolder) {
    StartBcm();
    PutDailyArchive();
    ASSERT_TRUE(CreateDirectories(Work().c_str()));
    // A leftover of an earlier run. It must neither be answered nor survive the request.
    WriteFileBytes(Work() + "/old.pdf", "left from before");
    // TOTNUM is filled as for a further page, but the FILENAME decides: the archive is fetched
    // although the work folder already exists.
    const BankRun run = driver.Request("TRSCOD=ELE", Receipt("A1", "20240506", "3", "r2.pdf"));
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ROOT>\r\n\t<RETCOD>0</RETCOD>\r\n\t<ERRMSG></ERRMSG>"
        "\r\n\t<INSFLW>F1</INSFLW>\r\n\t<TOTNUM>3</TOTNUM>\r\n\t<LSLCOT></LSLCOT>\r\n\t<LIST>" +
            ReceiptBatchItem("0", "", "r2.pdf", Base64Encode(kR2)) + "\r\n\t</LIST>\r\n</ROOT>",
        run.answer);
    // r1 and r3 were unpacked as well and are dropped undelivered. Asking for one of them later
    // means fetching again.
    EXPECT_TRUE(FilesIn(Work()).empty());
}

TEST_F(ReceiptBatchTest, BcmSkipsAnArchiveEntryThatLeavesTheWorkFolder) {
    StartBcm();
    // The bad entry comes first, so r1.pdf is delivered only if unpacking goes on after skipping
    // it.
    const std::string a1 = ziptest::ZipBytes(driver.Dir() + "/inner.zip", {{"../x.pdf", "%PDF out"}, {"r1.pdf", kR1}});
    ziptest::WriteZip(remote + "/C01_20240506.zip", {{"A1_20240506.zip", a1}});
    const BankRun run = driver.Request("TRSCOD=ELE", Receipt("A1", "20240506", "", ""));
    ASSERT_EQ(0, run.result) << run.error;
    // The skipped entry is not counted.
    EXPECT_NE(std::string::npos, run.answer.find("<TOTNUM>1</TOTNUM>"));
    EXPECT_NE(std::string::npos, run.answer.find("<FILNAM>r1.pdf</FILNAM>"));
    // This is where "../x.pdf" would land, one level above A1's work folder.
    EXPECT_FALSE(FileExists(root + "/BCM/20240506/C01/x.pdf"));
}

TEST_F(ReceiptBatchTest, BcmPagesAskedForOnTwoThreadsDeliverEachReceiptOnce) {
    // Seven tenths of 715 is 500.5, cut to 500. One receipt takes 132 characters of Base64 and its
    // tags, and a second would pass the limit.
    StartBcm("MAXPKT=715");  // limit 500: one receipt a page
    ziptest::Entries receipts;
    for (int i = 1; i <= 5; ++i) receipts.push_back({"r" + std::to_string(i) + ".pdf", kR1});
    const std::string a1 = ziptest::ZipBytes(driver.Dir() + "/inner.zip", receipts);
    ziptest::WriteZip(remote + "/C01_20240506.zip", {{"A1_20240506.zip", a1}});
    // Fetches and unpacks before the threads start, so they compete for the pages and not for the
    // download.
    const BankRun first = driver.Request("TRSCOD=ELE", Receipt("A1", "20240506", "", ""));
    ASSERT_EQ(0, first.result) << first.error;
    // One list for each thread, so adding to them needs no lock.
    std::vector<std::string> answers[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        // t is captured by value because the loop changes it. The lists are captured by reference
        // and outlive the threads, which are joined below. Each thread calls Init and Release for
        // itself.
        threads.emplace_back([this, t, &answers] {
            char err[512] = {};
            if (::Init(init.c_str(), nullptr, 0, 0, err, sizeof err) == 0) {
                // Two threads with two pages each make four requests, just enough for r2 to r5.
                for (int page = 0; page < 2; ++page) {
                    char* out = nullptr;
                    const std::string message = Receipt("A1", "20240506", "5", "");
                    if (::Request("TRSCOD=ELE", message.c_str(), &out, err, sizeof err) == 0 && out) {
                        // Copies the text before FreeBuffer gives the buffer back.
                        answers[t].push_back(out);
                    }
                    ::FreeBuffer(out);
                }
            }
            ::Release();
        });
    }
    // The lists may be read only after both threads have ended.
    for (std::thread& thread : threads) thread.join();
    std::vector<std::string> delivered = {"r1.pdf"};
    ASSERT_NE(std::string::npos, first.answer.find("<FILNAM>r1.pdf</FILNAM>"));
    for (const auto& list : answers) {
        for (const std::string& answer : list) {
            for (std::size_t at = answer.find("<FILNAM>"); at != std::string::npos;
                 at = answer.find("<FILNAM>", at + 1)) {
                // "<FILNAM>" is 8 characters long, so the name starts at at + 8 and runs to the
                // closing tag.
                delivered.push_back(answer.substr(at + 8, answer.find("</FILNAM>", at) - at - 8));
            }
        }
    }
    // Which thread gets which receipt is open. After sorting, a receipt delivered twice or lost
    // still shows as a difference.
    std::sort(delivered.begin(), delivered.end());
    EXPECT_EQ((std::vector<std::string>{"r1.pdf", "r2.pdf", "r3.pdf", "r4.pdf", "r5.pdf"}), delivered);
    EXPECT_TRUE(FilesIn(Work()).empty());
}

struct LimitRow {
    const char* name;
    std::string maxPacket;
    int result;
    std::string error;               // empty: none
    std::vector<std::string> items;  // receipts answered
    bool fetched;                    // the work folder was made
    std::vector<std::string> left;   // what stays in the work folder
};
// GoogleTest finds this function by the row's type and prints the name in place of the raw bytes
// of the row.
void PrintTo(const LimitRow& row, std::ostream* os) { *os << row.name; }
class BcmLimitTest : public ReceiptBatchTest, public ::testing::WithParamInterface<LimitRow> {};

TEST_P(BcmLimitTest, PageLimit) {
    const LimitRow& row = GetParam();
    StartBcm("MAXPKT=" + row.maxPacket);
    PutDailyArchive();
    const BankRun run = driver.Request("TRSCOD=ELE", Receipt("A1", "20240506", "", ""));
    EXPECT_EQ(row.result, run.result);
    EXPECT_EQ(row.error, run.error);
    // An unusable MAXPKT is found before anything is fetched, so there is no answer to look at and
    // the rest of the test does not apply.
    if (!row.fetched) {
        EXPECT_EQ("(null)", run.answer);
        EXPECT_FALSE(FileExists(Work()));
        return;
    }
    for (const char* name : {"r1.pdf", "r2.pdf", "r3.pdf"}) {
        const bool expected = std::find(row.items.begin(), row.items.end(), name) != row.items.end();
        EXPECT_EQ(expected, run.answer.find(std::string("<FILNAM>") + name + "</FILNAM>") != std::string::npos) << name;
    }
    // The same reason stands in the error buffer and in the answer.
    if (!row.error.empty()) {
        EXPECT_NE(std::string::npos, Ansi(run.answer).find("<ERRMSG>" + row.error + "</ERRMSG>"));
    }
    // Archives are left out, so a row lists just the unpacked files that stay.
    std::vector<std::string> left;
    for (const std::string& file : FilesIn(Work())) {
        if (file.find(".zip") == std::string::npos) left.push_back(file);
    }
    EXPECT_EQ(row.left, left);
}

// In the order FilesIn returns, where upper case sorts before lower case.
const std::vector<std::string> kAll = {"A1_20240506_list.txt", "A1_20240506_md5.txt", "r1.pdf", "r2.pdf", "r3.pdf"};
// MAXPKT 100 gives a limit of 70, less than the tags around the list need. The request fails, but
// the unpacked files stay where they are. "1k" is refused as a whole and not read as 1.
INSTANTIATE_TEST_SUITE_P(
    Rows, BcmLimitTest,
    ::testing::Values(LimitRow{"NegativeMeansNoLimit", "-1", 0, "", {"r1.pdf", "r2.pdf", "r3.pdf"}, true, {}},
                      LimitRow{"TooSmallDeletesNothing", "100", 1, "银行接口个性化参数MAXPKT过小", {}, true, kAll},
                      LimitRow{"Empty", "", 1, "银行接口个性化参数MAXPKT为空或不合法", {}, false, {}},
                      LimitRow{"NoNumber", "1k", 1, "银行接口个性化参数MAXPKT为空或不合法", {}, false, {}}),
    [](const ::testing::TestParamInfo<LimitRow>& info) { return std::string(info.param.name); });

struct ShortRow {
    const char* name;
    std::vector<std::string> remoteFiles;  // archives put into the remote folder
    std::string accountArchive;            // what the daily archives hold as A1's archive; empty: none
    int result;
    std::string moved;  // the archive moved to the error folder; empty: none
};
void PrintTo(const ShortRow& row, std::ostream* os) { *os << row.name; }
class BcmShortAnswerTest : public ReceiptBatchTest, public ::testing::WithParamInterface<ShortRow> {};

// The name of the remote file and the row's archive decide what is written: "bad" gives a damaged
// daily archive, an empty accountArchive one for another account, and anything else A1's archive
// with the given bytes.
TEST_P(BcmShortAnswerTest, NoReceiptsInTheAnswer) {
    const ShortRow& row = GetParam();
    StartBcm();
    for (const std::string& name : row.remoteFiles) {
        if (name.find("bad") != std::string::npos) {
            WriteFileBytes(remote + "/" + name, "PK\x03\x04 damaged");
        } else if (row.accountArchive.empty()) {
            // A9's entry is no real archive. The row still expects success, since entries of other
            // accounts are not opened.
            ziptest::WriteZip(remote + "/" + name, {{"A9_20240506.zip", "x"}, {"note.txt", "n"}});
        } else {
            ziptest::WriteZip(remote + "/" + name, {{"A1_20240506.zip", row.accountArchive}});
        }
    }
    const BankRun run = driver.Request("TRSCOD=ELE", Receipt("A1", "20240506", "", ""));
    EXPECT_EQ(row.result, run.result);
    const std::string retcod = row.result == 0 ? "0" : "1";
    // Unlike the refused requests further down, these get a full answer even with result 1. TOTNUM
    // tells the cases apart: "0" when there is nothing to deliver, empty after a failure.
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ROOT>\r\n\t<RETCOD>" + retcod +
                  "</RETCOD>\r\n\t<ERRMSG>" + (row.result == 0 ? std::string() : run.error) +
                  "</ERRMSG>\r\n\t<INSFLW>F1</INSFLW>\r\n\t<TOTNUM>" + (row.result == 0 ? "0" : "") +
                  "</TOTNUM>\r\n\t<LSLCOT></LSLCOT>\r\n\t<LIST>\r\n\t</LIST>\r\n</ROOT>",
              Ansi(run.answer));
    if (!row.moved.empty()) {
        // Damaged archives go to root/BCM/error, a different place from the error/BCM folder
        // beside the root that takes receipts.
        EXPECT_TRUE(FileExists(root + "/BCM/error/" + row.moved));
        EXPECT_FALSE(driver.LogsWith("移动到error目录成功").empty());
    }
    EXPECT_TRUE(FilesIn(Work()).empty());
}

// The files of the first row each miss by one part: another customer, another date, another
// extension.
INSTANTIATE_TEST_SUITE_P(
    Rows, BcmShortAnswerTest,
    ::testing::Values(
        ShortRow{"NoDailyArchive", {"C02_20240506.zip", "C01_20240507.zip", "C01_20240506.txt"}, "", 0, ""},
        ShortRow{"NoAccountArchiveInside", {"C01_20240506.zip"}, "", 0, ""},
        ShortRow{"DamagedDailyArchive", {"C01_20240506_bad.zip"}, "", 1, "C01_20240506_bad.zip"},
        ShortRow{"DamagedAccountArchive", {"C01_20240506.zip"}, "PK\x03\x04 damaged", 1, "A1_20240506.zip"}),
    [](const ::testing::TestParamInfo<ShortRow>& info) { return std::string(info.param.name); });

struct CheckRow {
    const char* name;
    std::string bank;  // "BCM" or "GDB"
    std::string more;  // further init items
    std::string message;
    std::string error;    // empty: the name check's text for refused
    std::string refused;  // the name the check refuses
};
void PrintTo(const CheckRow& row, std::ostream* os) { *os << row.name; }
class ReceiptBatchCheckTest : public ReceiptBatchTest, public ::testing::WithParamInterface<CheckRow> {};

TEST_P(ReceiptBatchCheckTest, FailsWithoutAnswer) {
    const CheckRow& row = GetParam();
    if (row.bank == "BCM") {
        // No CUSTNO is set here, so the customer comes from CORPID unless the row adds one. The
        // row's items stand last.
        Start("BCM", "N", "ELEPTH=" + remote + " ;MAXPKT=1000 ;" + row.more);
    } else {
        // As with ELREPT in Start, the default is left out when the row sets the item, so that an
        // empty ELRPTH reaches the code.
        const std::string remoteItem = row.more.find("ELRPTH=") == std::string::npos ? "ELRPTH=" + remote + " ;" : "";
        Start("GDB", "A", remoteItem + "MAXPKT=1000 ;" + row.more);
    }
    const BankRun run = driver.Request("TRSCOD=ELE", row.message);
    EXPECT_EQ(1, run.result);
    std::string expected = row.error;
    if (expected.empty()) {
        // Asks the name check itself for its text, so the rows need not repeat its wording. The
        // assertion also proves that the row's name is one the check refuses.
        ASSERT_FALSE(IsPlainFileName(row.refused, &expected));
    }
    EXPECT_EQ(expected, run.error);
    EXPECT_EQ("(null)", run.answer);
    EXPECT_FALSE(FileExists(root + "/" + row.bank));
}

// Every value that becomes part of a path has a row: customer, account, date and file name. The
// date 2024/05/06 is refused although 2024-05-06 is accepted by BCM, since its slashes would make
// folders. In GdbaNoMaxPacket the empty MAXPKT follows the 1000 set by the test and has to win.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReceiptBatchCheckTest,
    ::testing::Values(
        CheckRow{"BcmNoCustomer", "BCM", "CORPID=", Receipt("A1", "20240506", "", ""), "企业号CORPID为空", ""},
        CheckRow{"BcmNoAccount", "BCM", "CORPID=C01", Receipt("", "20240506", "", ""), "请求报文ACTNBR为空", ""},
        CheckRow{"BcmNoDate", "BCM", "CORPID=C01", Receipt("A1", "", "", ""), "请求报文ELEDAT为空", ""},
        CheckRow{"BcmNoFlow", "BCM", "CORPID=C01", Receipt("A1", "20240506", "", "", ""), "请求报文INSFLW为空", ""},
        CheckRow{"BcmNoRoot", "BCM", "CORPID=C01 ;ELREPT=", Receipt("A1", "20240506", "", ""),
                 "银行接口个性化参数ELREPT为空", ""},
        CheckRow{"BcmCustomerNumberWithFolder", "BCM", "CORPID=C01 ;CUSTNO=..", Receipt("A1", "20240506", "", ""), "",
                 ".."},
        CheckRow{"BcmAccountWithFolder", "BCM", "CORPID=C01", Receipt("../A1", "20240506", "", ""), "", "../A1"},
        CheckRow{"BcmDateWithFolder", "BCM", "CORPID=C01", Receipt("A1", "2024/05/06", "", ""), "", "2024/05/06"},
        CheckRow{"BcmFileNameWithFolder", "BCM", "CORPID=C01", Receipt("A1", "20240506", "", "x/r1.pdf"), "",
                 "x/r1.pdf"},
        CheckRow{"GdbaNoCorporation", "GDB", "", Receipt("A1", "20240506", "", ""), "企业号CORPID为空", ""},
        CheckRow{"GdbaNoRoot", "GDB", "CORPID=C01 ;ELREPT=", Receipt("A1", "20240506", "", ""),
                 "银行接口个性化参数ELREPT为空", ""},
        // Nothing is read: not the file system's top folder either.
        CheckRow{"GdbaNoRemoteRoot", "GDB", "CORPID=C01 ;ELRPTH=", Receipt("A1", "20240506", "", ""),
                 "银行接口个性化参数ELRPTH为空", ""},
        CheckRow{"GdbaNoMaxPacket", "GDB", "CORPID=C01 ;MAXPKT=", Receipt("A1", "20240506", "", ""),
                 "银行接口个性化参数MAXPKT为空或不合法", ""},
        CheckRow{"GdbaCorporationWithFolder", "GDB", "CORPID=a\\b", Receipt("A1", "20240506", "", ""), "", "a\\b"}),
    [](const ::testing::TestParamInfo<CheckRow>& info) { return std::string(info.param.name); });

class GdbaReceiptTest : public ReceiptBatchTest {
protected:
    // GDBA needs no archives: the receipts lie as plain files under account and date, and the
    // request copies that folder. note.txt is there to show that other files are not taken for
    // receipts.
    void StartGdba(const std::string& maxPacket) {
        Start("GDB", "A", "CORPID=C01 ;ELRPTH=" + remote + " ;DLPATH=" + remote + " ;MAXPKT=" + maxPacket);
        const std::string day = remote + "/A1/2024-05-06";
        ASSERT_TRUE(CreateDirectories(day.c_str()));
        WriteFileBytes(day + "/r1.pdf", kR1);
        WriteFileBytes(day + "/r2.pdf", kR2);
        WriteFileBytes(day + "/note.txt", "not a receipt");
    }
    // Stops after the opening TOTNUM tag, because the number differs between the tests. GDBA's
    // answer has neither INSFLW nor LSLCOT.
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<ROOT>\r\n\t<RETCOD>0</RETCOD>\r\n\t"
        "<ERRMSG></ERRMSG>\r\n\t<TOTNUM>";
};

TEST_F(GdbaReceiptTest, FolderCopyIsPagedAndEmptied) {
    StartGdba("500");  // limit 350: one receipt a page
    const BankRun first = driver.Request("TRSCOD=ELE", Receipt("A1", "2024-05-06", "", ""));
    ASSERT_EQ(0, first.result) << first.error;
    // The total is 2, so note.txt was not counted.
    EXPECT_EQ(head + "2</TOTNUM>\r\n\t<LIST>" + ReceiptBatchItem("0", "", "r1.pdf", Base64Encode(kR1)) +
                  "\r\n\t</LIST>\r\n</ROOT>",
              first.answer);
    const std::string work = Work("GDB", "2024-05-06");
    EXPECT_FALSE(driver.LogsWith("电子回单文件" + work + "/r2.pdf加入上送报文后超过上送阈值").empty());
    // Just the delivered receipt is removed. note.txt was copied with the folder and stays until
    // the batch ends.
    EXPECT_EQ((std::vector<std::string>{"note.txt", "r2.pdf"}), FilesIn(work));

    const BankRun second = driver.Request("TRSCOD=ELE", Receipt("A1", "2024-05-06", "2", ""));
    ASSERT_EQ(0, second.result) << second.error;
    EXPECT_EQ(head + "2</TOTNUM>\r\n\t<LIST>" + ReceiptBatchItem("0", "", "r2.pdf", Base64Encode(kR2)) +
                  "\r\n\t</LIST>\r\n</ROOT>",
              second.answer);
    // After the last receipt note.txt is cleared away too.
    EXPECT_TRUE(FilesIn(work).empty());
    EXPECT_TRUE(driver.LogsWith("CANARY").empty());
}

TEST_F(GdbaReceiptTest, SingleFile) {
    StartGdba("10000");
    const BankRun named = driver.Request("TRSCOD=ELE", Receipt("A1", "2024-05-06", "", "r2.pdf"));
    ASSERT_EQ(0, named.result) << named.error;
    // For a named receipt TOTNUM is the request's own value, here empty, and not a count.
    EXPECT_EQ(head + "</TOTNUM>\r\n\t<LIST>" + ReceiptBatchItem("0", "", "r2.pdf", Base64Encode(kR2)) +
                  "\r\n\t</LIST>\r\n</ROOT>",
              named.answer);
    EXPECT_TRUE(FilesIn(Work("GDB", "2024-05-06")).empty());
    // A name the folder lacks (compared exactly): nothing to deliver.
    const BankRun none = driver.Request("TRSCOD=ELE", Receipt("A1", "2024-05-06", "", "R2.pdf"));
    EXPECT_EQ(0, none.result) << none.error;
    // A name that is not found is no failure: result 0, a total of 0 and an empty list.
    EXPECT_EQ(head + "0</TOTNUM>\r\n\t<LIST>\r\n\t</LIST>\r\n</ROOT>", none.answer);
    // The date is a folder name as sent: without its dashes it is another folder.
    const BankRun other = driver.Request("TRSCOD=ELE", Receipt("A1", "20240506", "", "r2.pdf"));
    EXPECT_EQ(std::string::npos, other.answer.find("<FILNAM>r2.pdf</FILNAM>")) << other.answer;
}

TEST(GdbaOrdinaryRequest, PostsTheWholeMessageAsCgbData) {
    HttpBankPeer bank;
    ASSERT_TRUE(bank.Started());
    bank.Route("POST", "/gdb/svc", {HttpBankPeer::Ok("<a/>")});
    BankDriver driver;
    // URLPRM and CMDSTR name different paths, so the target checked below shows which is used.
    // CTNTYP is set to a type that must not be sent.
    ASSERT_EQ(
        0, driver.Init(BankDriver::InitText("GDB", "A", bank.Port(), "URLPRM=/gdb/svc ;CMDSTR=/other ;CTNTYP=text/xml"))
               .result);
    // ELREFLAG 0 makes this an ordinary request. The characters & + = and the space would change
    // under form encoding, and the part after KPXDATA would be missing if that element alone were
    // sent.
    const std::string message = "<r><KPXDATA><ELREFLAG>0</ELREFLAG><A>x&y</A></KPXDATA><b>+ =</b></r>";
    const BankRun run = driver.Request("TRSCOD=Q", message);
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ("<a/>", run.answer);
    EXPECT_EQ("/gdb/svc", bank.LastRequest().target);
    // The message follows "cgb_data=" byte for byte, without percent encoding.
    EXPECT_EQ("cgb_data=" + message, bank.LastRequest().body);
    std::string contentType;
    for (const auto& header : bank.LastRequest().headers) {
        // Header names are compared without regard to case, as HTTP treats them.
        if (strcasecmp(header.first.c_str(), "Content-Type") == 0) contentType = header.second;
    }
    // The form type is sent in spite of CTNTYP=text/xml in the init text.
    EXPECT_EQ("application/x-www-form-urlencoded", contentType);
}

}  // namespace
