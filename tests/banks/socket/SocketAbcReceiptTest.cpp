// ABC U's local services: receipts from the store in ELREPT (list and single mode, MAXPKT,
// CURNUM), the date's archives fetched from ELEPTH and unpacked by the built-in extraction or by
// the external archiver's stand-in, and GETELEBILLINFO answered from an archive already there.
#include <gmock/gmock.h>
#include <minizip/zip.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "SocketBanksFixture.h"
#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "foundation/QVXmlDocument.h"
#include "support/ZipFiles.h"

namespace {

using peers::Expect;
using peers::TcpBankSimulator;
using sockettest::SocketBanksTest;
using testing::HasSubstr;
using testing::Not;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

using ziptest::WriteZip;

// One record of an answer. The tests compare whole documents, so the order of the elements counts;
// tail is the file's content or the error text.
std::string Rec(const std::string& code, const std::string& name, const std::string& total, const std::string& tail) {
    return "<KPXDATA><RETCOD>" + code + "</RETCOD><FILNAM>" + name + "</FILNAM><TOTNUM>" + total + "</TOTNUM>" + tail +
           "</KPXDATA>";
}
// total is the number of receipts found, not the number in this answer, and the content travels as
// Base64.
std::string Ok(const std::string& name, const std::string& total, const std::string& bytes) {
    return Rec("0", name, total, "<FILCOT>" + Base64Encode(bytes) + "</FILCOT>");
}
std::string Bad(const std::string& name, const std::string& total, const std::string& text) {
    return Rec("1", name, total, "<ERRMSG>" + text + "</ERRMSG>");
}
// The records follow one another with no line breaks, as the comparison is exact.
std::string Doc(const std::string& records) {
    return "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<ROOT>" + records + "</ROOT>";
}

// Gives the adapter two folders: the store it answers from and the place where archives arrive.
// The bank simulator runs beside them mainly to prove that it is not contacted.
class AbcReceiptTest : public SocketBanksTest {
protected:
    // The base class goes first, since both folders lie under its m_dir.
    void SetUp() override {
        SocketBanksTest::SetUp();
        ASSERT_TRUE(CreateDirectories(Ele().c_str()));
        ASSERT_TRUE(CreateDirectories(Store().c_str()));
    }
    std::string Store() const { return m_dir + "/elr"; }
    std::string Ele() const { return m_dir + "/ele"; }
    // extra is joined with its separator only when there is one, so the plain start has no empty
    // setting at the end.
    int Start(const std::string& extra = std::string()) {
        return SocketBanksTest::Start("ABC", "U", m_bank.Port(),
                                      "ELREPT=" + Store() + " ;ELEPTH=" + Ele() + " ;CUSTNO=C01" +
                                          (extra.empty() ? "" : " ;" + extra));
    }
    // ELREFLAG 1 marks the request as a receipt request. FILENAME in fields asks for a single
    // file; without it CURNUM says where in the list to begin.
    int Receipts(const std::string& fields, std::string* answer) {
        return Ask("<KPXDATA><ELREFLAG>1</ELREFLAG>" + fields + "</KPXDATA>", answer);
    }
    // The date and the account are only parts of the folder names, x20240105 and acc-A1, so the
    // lookup has to match within a name. One of the three files lies in a sub-folder and still
    // counts.
    void FillStore() {
        const std::string account = Store() + "/x20240105/acc-A1";
        ASSERT_TRUE(CreateDirectories((account + "/sub").c_str()));
        WriteFileBytes(account + "/r1.pdf", "one");
        WriteFileBytes(account + "/r2.pdf", "two");
        WriteFileBytes(account + "/sub/r3.pdf", "three");
    }

    TcpBankSimulator m_bank;
};

TEST_F(AbcReceiptTest, ListAndSingleModeFromTheStore) {
    FillStore();
    ASSERT_EQ(0, Start()) << Err();
    std::string answer;
    // CURNUM counts from 0. Without MAXPKT an answer holds one record, so the host asks again with
    // the next number until it has TOTNUM files.
    EXPECT_EQ(0, Receipts("<ACTNBR>A1</ACTNBR><ELEDAT>20240105</ELEDAT><CURNUM>0</CURNUM>", &answer)) << Err();
    EXPECT_EQ(Doc(Ok("r1.pdf", "3", "one")), answer);
    // The account is found in either letter case; position 2 is the file in the sub-folder.
    EXPECT_EQ(0, Receipts("<ACTNBR>a1</ACTNBR><ELEDAT>20240105</ELEDAT><CURNUM>2</CURNUM>", &answer));
    EXPECT_EQ(Doc(Ok("r3.pdf", "3", "three")), answer);
    // With three files, position 3 is past the end. That is told by RETCOD 1 within the record,
    // while the call itself succeeds.
    EXPECT_EQ(0, Receipts("<ACTNBR>A1</ACTNBR><ELEDAT>20240105</ELEDAT><CURNUM>3</CURNUM>", &answer));
    EXPECT_EQ(Doc(Bad("", "3", "无更多的回单文件")), answer);
    EXPECT_EQ(0, Receipts("<ACTNBR>A1</ACTNBR><ELEDAT>20240105</ELEDAT><FILENAME>r2.pdf</FILENAME>", &answer));
    EXPECT_EQ(Doc(Ok("r2.pdf", "1", "two")), answer);
    // A missing single file is also reported in its record, under the name asked for, with the
    // call returning 0.
    EXPECT_EQ(0, Receipts("<ACTNBR>A1</ACTNBR><ELEDAT>20240105</ELEDAT><FILENAME>r9.pdf</FILENAME>", &answer));
    EXPECT_EQ(Doc(Bad("r9.pdf", "1", "文件无法成功读取")), answer);
    EXPECT_EQ(0, m_bank.Accepted());
    // The log carries a fixed text in place of the receipt's content.
    EXPECT_EQ(std::vector<std::string>{}, LogsWith(Base64Encode("three")));
    EXPECT_FALSE(LogsWith("<FILCOT>电子回单内容日志中不显示</FILCOT>").empty());
}

TEST_F(AbcReceiptTest, MaxpktFillsSeventyPercent) {
    FillStore();
    // Each record here has 99 bytes and the declaration with the opening ROOT has 44, so one
    // record makes 143 and two make 242, beyond 238; r3.pdf waits for the next request.
    ASSERT_EQ(0, Start("MAXPKT=340")) << Err();  // limit 238: the second record reaches it
    std::string answer;
    EXPECT_EQ(0, Receipts("<ACTNBR>A1</ACTNBR><ELEDAT>20240105</ELEDAT><CURNUM>0</CURNUM>", &answer)) << Err();
    EXPECT_EQ(Doc(Ok("r1.pdf", "3", "one") + Ok("r2.pdf", "3", "two")), answer);
}

TEST_F(AbcReceiptTest, NegativeMaxpktSetsNoLimitAndNamesAreEscaped) {
    FillStore();
    WriteFileBytes(Store() + "/x20240105/acc-A1/s&t.pdf", "four");
    ASSERT_EQ(0, Start("MAXPKT=-10")) << Err();
    std::string answer;
    EXPECT_EQ(0, Receipts("<ACTNBR>A1</ACTNBR><ELEDAT>20240105</ELEDAT><CURNUM>0</CURNUM>", &answer)) << Err();
    // All four files come in one answer, those of the folder itself before the one in its
    // sub-folder.
    EXPECT_EQ(Doc(Ok("r1.pdf", "4", "one") + Ok("r2.pdf", "4", "two") + Ok("s&amp;t.pdf", "4", "four") +
                  Ok("r3.pdf", "4", "three")),
              answer);
    // Parsing the answer shows that the escaped name reads back as it was. The index in the path
    // counts from 1, so 3 is the s&t.pdf record.
    QVXmlDocument document;
    char err[128] = {};
    ASSERT_TRUE(document.LoadXmlFile(answer, err, sizeof err));
    EXPECT_EQ("s&t.pdf", document.GetElementText(err, "/ROOT/KPXDATA[3]/FILNAM", sizeof err));
}

TEST_F(AbcReceiptTest, Failures) {
    FillStore();
    ASSERT_EQ(0, Start()) << Err();
    std::string answer;
    // A missing account is the one failure here without an answer document; the cases below return
    // a record and give the same text as the error.
    EXPECT_EQ(1, Receipts("<ELEDAT>20240105</ELEDAT>", &answer));
    EXPECT_EQ("请求报文ACTNBR或者ELEDAT为空", Err());
    EXPECT_EQ("(null)", answer);
    // An absent CURNUM and one that is not a number are refused alike. Wildcards and path
    // separators are refused in the names themselves, before they can select anything outside the
    // intended folder. The last row's date has neither a folder nor an archive.
    struct { std::string fields; std::string text; } cases[] = {
        {"<ACTNBR>A1</ACTNBR><ELEDAT>20240105</ELEDAT>", "CURNUM[]不是十进制数"},
        {"<ACTNBR>A1</ACTNBR><ELEDAT>20240105</ELEDAT><CURNUM>x</CURNUM>", "CURNUM[x]不是十进制数"},
        {"<ACTNBR>A*</ACTNBR><ELEDAT>20240105</ELEDAT><CURNUM>0</CURNUM>", "文件名[A*]不合法:含有通配符"},
        {"<ACTNBR>A1</ACTNBR><ELEDAT>../elr</ELEDAT><CURNUM>0</CURNUM>", "文件名[../elr]不合法:含有路径分隔符"},
        {"<ACTNBR>A1</ACTNBR><ELEDAT>20240105</ELEDAT><FILENAME>../r1.pdf</FILENAME>",
         "文件名[../r1.pdf]不合法:含有路径分隔符"},
        {"<ACTNBR>A1</ACTNBR><ELEDAT>20240109</ELEDAT><CURNUM>0</CURNUM>", "不存在对应的回单文件"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(1, Receipts(c.fields, &answer)) << c.fields;
        EXPECT_EQ(Doc(Bad("", "0", c.text)), answer);
        EXPECT_EQ(c.text, Err());
    }
    EXPECT_EQ(0, m_bank.Accepted());
}

// Only the customer's archives of the date are fetched; a later one replaces the date folder.
TEST_F(AbcReceiptTest, FetchesAndUnpacksTheDatesArchives) {
    // Two archives fit the customer and the date; of the other two, one differs in the customer
    // and one in the date.
    WriteZip(Ele() + "/C01_20240106_1.zip", {{"acc-A2/old.pdf", "old"}});
    WriteZip(Ele() + "/C01_20240106_2.zip", {{"acc-A2/new.pdf", "new"}});
    WriteZip(Ele() + "/C02_20240106.zip", {{"acc-A2/other.pdf", "other"}});
    WriteZip(Ele() + "/C01_20240107.zip", {{"acc-A2/later.pdf", "later"}});
    ASSERT_EQ(0, Start()) << Err();
    std::string answer;
    EXPECT_EQ(0, Receipts("<ACTNBR>A2</ACTNBR><ELEDAT>20240106</ELEDAT><CURNUM>0</CURNUM>", &answer)) << Err();
    // old.pdf from the first archive is gone and the total is 1: the contents are replaced, not
    // merged.
    EXPECT_EQ(Doc(Ok("new.pdf", "1", "new")), answer);
    // The first archive is still copied to the store, even though the second one's contents took
    // its place.
    EXPECT_TRUE(FileExists(Store() + "/C01_20240106_1.zip"));
    EXPECT_FALSE(FileExists(Store() + "/C02_20240106.zip"));
    EXPECT_FALSE(FileExists(Store() + "/C01_20240107.zip"));
}

TEST_F(AbcReceiptTest, ExternalArchiverStartedWithoutAShell) {
    // The blank and the quote in the folder's name would break a command line put together for a
    // shell.
    const std::string tool = m_dir + "/arch iv'er";
    ASSERT_TRUE(CreateDirectories(tool.c_str()));
    std::filesystem::copy_file(NORVABANK_FAKE_ARCHIVER, tool + "/WinRAR");
    WriteZip(Ele() + "/C01_20240108.zip", {{"unused", "x"}});
    const std::string record = m_dir + "/archiver.txt";
    testsupport::ScopedEnv recordSetting{"FAKE_ARCHIVER_RECORD", record.c_str()};
    testsupport::ScopedEnv outputSetting{"FAKE_ARCHIVER_OUTPUT", "acc-A3/y.pdf"};
    ASSERT_EQ(0, Start("UZPATH=" + tool)) << Err();
    std::string answer;
    {
        // Holds for this block only, so the request after it finds an archiver that succeeds.
        testsupport::ScopedEnv status{"FAKE_ARCHIVER_STATUS", "3"};
        EXPECT_EQ(1, Receipts("<ACTNBR>A3</ACTNBR><ELEDAT>20240108</ELEDAT><CURNUM>0</CURNUM>", &answer));
        // The host learns only that the account's folder is missing; the exit code goes to the
        // log.
        EXPECT_EQ(Doc(Bad("", "0", "日期(20240108)对应的账号(A3)目录不存在")), answer);
        EXPECT_FALSE(LogsWith("失败，原因：退出码3").empty());
    }
    const std::string folder = Store() + "/20240108";
    // Each argument arrives whole, blank and quote included, and the tool runs in its own folder.
    EXPECT_EQ("cwd=" + tool + "\narg=x\narg=" + Store() + "/C01_20240108.zip\narg=" + folder + "\n", ReadFileBytes(record));
    // An unpacking that failed does not block the date: the same request succeeds once the tool
    // does.
    EXPECT_EQ(0, Receipts("<ACTNBR>A3</ACTNBR><ELEDAT>20240108</ELEDAT><CURNUM>0</CURNUM>", &answer)) << Err();
    EXPECT_EQ(Doc(Ok("y.pdf", "1", "unpacked")), answer);
}

// The archiver restores a link to a file outside the store: the link is skipped and logged, the
// unpacked receipt beside it is still handed over, and the link's target never reaches the host.
TEST_F(AbcReceiptTest, LinkFromTheExternalArchiverNeverHandsOverItsTarget) {
    const std::string tool = m_dir + "/archiver";
    ASSERT_TRUE(CreateDirectories(tool.c_str()));
    std::filesystem::copy_file(NORVABANK_FAKE_ARCHIVER, tool + "/WinRAR");
    const std::string secret = m_dir + "/private.pem";
    WriteFileBytes(secret, "PRIVATE-KEY-CANARY");
    WriteZip(Ele() + "/C01_20240110.zip", {{"unused", "x"}});
    testsupport::ScopedEnv outputSetting{"FAKE_ARCHIVER_OUTPUT", "acc-A4/y.pdf"};
    const std::string link = "acc-A4/key.pem=" + secret;
    testsupport::ScopedEnv linkSetting{"FAKE_ARCHIVER_LINK", link.c_str()};
    ASSERT_EQ(0, Start("UZPATH=" + tool)) << Err();
    const std::string linked = Store() + "/20240110/acc-A4/key.pem";
    std::string answer;
    EXPECT_EQ(0, Receipts("<ACTNBR>A4</ACTNBR><ELEDAT>20240110</ELEDAT><CURNUM>0</CURNUM>", &answer)) << Err();
    // Without this check the test could pass merely because no link had been made.
    ASSERT_EQ(secret, std::filesystem::read_symlink(linked).string());  // the archiver made the link
    // The link is not counted either: the total is 1.
    EXPECT_EQ(Doc(Ok("y.pdf", "1", "unpacked")), answer);
    EXPECT_FALSE(LogsWith("符号链接" + linked + "已跳过").empty());
    // Asking for the link by name must not get around the check made for the list.
    EXPECT_EQ(0, Receipts("<ACTNBR>A4</ACTNBR><ELEDAT>20240110</ELEDAT><FILENAME>key.pem</FILENAME>", &answer));
    EXPECT_EQ(Doc(Bad("key.pem", "1", "文件无法成功读取")), answer);
    // Receipts travel as Base64, so the target's content has to be looked for in that form.
    EXPECT_THAT(answer, Not(HasSubstr(Base64Encode("PRIVATE-KEY-CANARY"))));
}

TEST_F(AbcReceiptTest, BillArchiveAlreadyThereIsAnsweredLocally) {
    // The customer number and the date only have to occur in the archive's name.
    WriteFileBytes(Store() + "/C01_x_20240105_y.zip", "zip");
    // Only the request with an empty date should reach this script. A message starts with 0 and
    // its length padded with blanks to six characters: 32 for the request and 5 for <ap/>.
    m_bank.Script({Expect("032    <ap><StartDate></StartDate></ap>"), peers::Send("0" + std::string("5     ") + "<ap/>")});
    ASSERT_EQ(0, Start()) << Err();
    std::string answer;
    EXPECT_EQ(0, Ask("<ap><StartDate>20240105</StartDate></ap>", &answer, "TRSCOD=GETELEBILLINFO")) << Err();
    EXPECT_EQ("<ap><RespCode>0000</RespCode><RespInfo></RespInfo></ap>", answer);
    // Checked before the second request, which does connect.
    EXPECT_EQ(0, m_bank.Accepted());
    EXPECT_EQ(0, Ask("<ap><StartDate></StartDate></ap>", &answer, "TRSCOD=GETELEBILLINFO")) << Err();
    EXPECT_EQ("<ap/>", answer);
    EXPECT_EQ("", m_bank.Mismatch());
}

// Every request first deletes the batch files in FLPATH, sub-folders included, and the files of
// the receipt store ELREPT older than CLRDAY days, each folder once per local day; younger files
// and the receipts it answers from stay.
TEST_F(AbcReceiptTest, DailyCleanUpDeletesOnlyExpiredFilesOncePerDay) {
    using testsupport::WriteFileHoursOld;
    FillStore();
    ASSERT_TRUE(CreateDirectories((Fl() + "/sub").c_str()));
    // CLRDAY=2 puts the limit at 48 hours, so 49 and 47 hours lie just on either side of it. The
    // receipts from FillStore are newly written and must survive.
    WriteFileHoursOld(Fl() + "/old.txt", 49);
    WriteFileHoursOld(Fl() + "/sub/old.txt", 49);
    WriteFileHoursOld(Fl() + "/young.txt", 47);
    WriteFileHoursOld(Store() + "/old.pdf", 49);
    WriteFileHoursOld(Store() + "/young.pdf", 47);
    ASSERT_EQ(0, Start("CLRDAY=2")) << Err();
    const std::string list = "<ACTNBR>A1</ACTNBR><ELEDAT>20240105</ELEDAT><CURNUM>0</CURNUM>";
    std::string answer;
    EXPECT_EQ(0, Receipts(list, &answer)) << Err();
    EXPECT_EQ(Doc(Ok("r1.pdf", "3", "one")), answer);
    EXPECT_FALSE(FileExists(Fl() + "/old.txt"));
    EXPECT_FALSE(FileExists(Fl() + "/sub/old.txt"));
    EXPECT_TRUE(FileExists(Fl() + "/young.txt"));
    EXPECT_FALSE(FileExists(Store() + "/old.pdf")) << "the store keeps a day of its own";
    EXPECT_TRUE(FileExists(Store() + "/young.pdf"));

    // Expired files put back on the same day must stay, because each folder has had its cleaning.
    WriteFileHoursOld(Fl() + "/old.txt", 49);
    WriteFileHoursOld(Store() + "/old.pdf", 49);
    EXPECT_EQ(0, Receipts(list, &answer)) << Err();
    EXPECT_TRUE(FileExists(Fl() + "/old.txt")) << "cleaned already today";
    EXPECT_TRUE(FileExists(Store() + "/old.pdf")) << "cleaned already today";

    // One second past local midnight is enough to begin a new day for the cleaning.
    m_clock.SetUnixMillis(testsupport::LocalUnixMillis(2026, 12, 22, 0, 0, 1));
    // The store's old.pdf is not written again: the one kept by the same-day request is expired
    // already and must go now.
    WriteFileHoursOld(Fl() + "/old.txt", 49);
    WriteFileHoursOld(Fl() + "/young.txt", 47);
    WriteFileHoursOld(Store() + "/young.pdf", 47);
    EXPECT_EQ(0, Receipts(list, &answer)) << Err();
    EXPECT_FALSE(FileExists(Fl() + "/old.txt")) << "the first request of the next day cleans again";
    EXPECT_TRUE(FileExists(Fl() + "/young.txt"));
    EXPECT_FALSE(FileExists(Store() + "/old.pdf")) << "and the store too";
    EXPECT_TRUE(FileExists(Store() + "/young.pdf"));
    EXPECT_EQ(Doc(Ok("r1.pdf", "3", "one")), answer);
    EXPECT_EQ(0, m_bank.Accepted());
}

TEST_F(AbcReceiptTest, DailyCleanUpIsOffUnlessClrdayIsAPositiveNumber) {
    FillStore();
    // An empty value, zero with or without blanks, and a negative number all switch the cleaning
    // off. Each round ends with Release, so the next Start reads its own setting.
    for (const char* clrday : {"", "0", " 0 ", "-1"}) {
        SCOPED_TRACE(std::string("CLRDAY=[") + clrday + "]");
        // At 400 days the file would fall to any limit in ordinary use, so its survival shows that
        // no cleaning ran.
        testsupport::WriteFileHoursOld(Fl() + "/old.txt", 24 * 400);
        ASSERT_EQ(0, Start(std::string("CLRDAY=") + clrday)) << Err();
        std::string answer;
        EXPECT_EQ(0, Receipts("<ACTNBR>A1</ACTNBR><ELEDAT>20240105</ELEDAT><CURNUM>0</CURNUM>", &answer)) << Err();
        EXPECT_EQ(Doc(Ok("r1.pdf", "3", "one")), answer);
        EXPECT_TRUE(FileExists(Fl() + "/old.txt"));
        ::Release();
    }
}

}  // namespace
