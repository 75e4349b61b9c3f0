// The electronic-receipt download through HBB's exported Request: receipts already in the
// folder, archives made here (good, damaged) unpacked on TRSTYP "3", the refused names, and
// the receipt's bytes kept out of the log; HBB's ordinary URL against the HTTP bank peer.
#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <string>
#include <vector>

#include "banks/http/common/EleReceipt.h"
#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "peers/HttpBankPeer.h"
#include "support/BankDriver.h"
#include "support/TestSupport.h"
#include "support/ZipFiles.h"

namespace {

using peers::HttpBankPeer;
using testsupport::BankDriver;
using testsupport::BankRun;

const std::string kPdf = "%PDF-1.4 CANARY-receipt";

using ziptest::WriteZip;

std::string Receipt(const std::string& name, const std::string& zip = "") {
    return "<r><KPXDATA><ELREFLAG>1</ELREFLAG><FILENAME>" + name + "</FILENAME><FILEZIP>" + zip +
           "</FILEZIP></KPXDATA></r>";
}

class EleReceiptTest : public ::testing::Test {
protected:
    void Start(const std::string& trstyp = "3") {
        folder = driver.Dir() + "/receipts";
        ASSERT_EQ(0, driver.Init(BankDriver::InitText("HBB", "A", 1, "FLPATH=" + folder + " ;TRSTYP=" + trstyp))
                         .result);
    }
    BankDriver driver;
    std::string folder;
};

TEST_F(EleReceiptTest, ReceiptAlreadyPresentIsAnsweredByteForByte) {
    Start();
    ASSERT_TRUE(CreateDirectories(folder.c_str()));
    testsupport::WriteFileBytes(folder + "/R1.pdf", kPdf);
    const BankRun run = driver.Request("TRSCOD=ELE", Receipt("r1.PDF"));
    EXPECT_EQ(0, run.result) << run.error;
    EXPECT_EQ(EleReceiptEnvelope("0", "电子回单(" + folder + "/R1.pdf)读取成功", "R1.pdf", Base64Encode(kPdf)),
              run.answer);
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<KPXDATA>\r\n\t<RETCOD>0</RETCOD>\r\n\t<ERRMSG>m</ERRMSG>"
              "\r\n\t<FILENAME>f</FILENAME>\r\n\t<FILECONT>c</FILECONT>\r\n</KPXDATA>",
              EleReceiptEnvelope("0", "m", "f", "c"));
    EXPECT_TRUE(driver.LogsWith(Base64Encode(kPdf)).empty());
    EXPECT_FALSE(driver.LogsWith("<FILECONT>电子回单内容不显示</FILECONT>").empty());
}

TEST_F(EleReceiptTest, ArchivesAreUnpackedIntoTheSubFolderAndDeleted) {
    Start();
    ASSERT_TRUE(CreateDirectories(folder.c_str()));
    WriteZip(folder + "/day.zip", "A1/R2.pdf", kPdf);
    testsupport::WriteFileBytes(folder + "/bad.zip", "PK\x03\x04 damaged");
    const BankRun run = driver.Request("TRSCOD=ELE", Receipt("R2.pdf", "A1"));
    EXPECT_EQ(0, run.result) << run.error;
    EXPECT_EQ(EleReceiptEnvelope("0", "电子回单(" + folder + "/A1/R2.pdf)读取成功", "R2.pdf", Base64Encode(kPdf)),
              run.answer);
    EXPECT_FALSE(FileExists(folder + "/day.zip"));
    EXPECT_TRUE(FileExists(folder + "/bad.zip"));  // left for the next fetch
    EXPECT_FALSE(driver.LogsWith("解压(" + folder + "/bad.zip)失败").empty());
}

struct FailRow {
    const char* name;
    std::string trstyp;
    std::string fileName;
    std::string fileZip;
    std::string errmsg;  // the envelope's ERRMSG; empty: the error text
    std::string error;   // the beginning of the error text
};
void PrintTo(const FailRow& row, std::ostream* os) { *os << row.name; }
class EleReceiptFailTest : public EleReceiptTest, public ::testing::WithParamInterface<FailRow> {};

TEST_P(EleReceiptFailTest, FailureEnvelope) {
    Start(GetParam().trstyp);
    const BankRun run = driver.Request("TRSCOD=ELE", Receipt(GetParam().fileName, GetParam().fileZip));
    EXPECT_EQ(1, run.result);
    EXPECT_EQ(0u, run.error.find(GetParam().error)) << run.error;
    const std::string errmsg = GetParam().errmsg.empty() ? run.error : GetParam().errmsg;
    EXPECT_EQ(EleReceiptEnvelope("1", errmsg, GetParam().fileName, ""), run.answer);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EleReceiptFailTest,
    ::testing::Values(FailRow{"NoTransferType", "", "R.pdf", "", "下载电子回单失败", "未设置文件传输方式"},
                      FailRow{"AbsentAfterTheFetch", "3", "R.pdf", "", "电子回单文件不存在", "电子回单-R.pdf不存在"},
                      FailRow{"NameWithFolder", "3", "../x.pdf", "", "", ""},
                      FailRow{"NameWithWildcard", "3", "*.pdf", "", "", "文件名[*.pdf]不合法:含有通配符"},
                      FailRow{"SubFolderWithSeparator", "3", "R.pdf", "a/b", "", ""}),
    [](const ::testing::TestParamInfo<FailRow>& info) { return std::string(info.param.name); });

TEST(HbbOrdinaryRequest, UrlEndsInLocaleAndTheKpxBlockIsCut) {
    HttpBankPeer bank;
    ASSERT_TRUE(bank.Started());
    bank.Route("POST", "/svc/q.do", {HttpBankPeer::Ok("<a/>")});
    BankDriver driver;
    ASSERT_EQ(0, driver.Init(BankDriver::InitText("HBB", "A", bank.Port(), "CMDSTR=/svc/ ;LGNPWD=p w&1")).result);
    const BankRun run = driver.Request(
        "TRSCOD=Q", "<r><KPXDATA><URLPARAM>q</URLPARAM><SIGNFLAG>1</SIGNFLAG><ELREFLAG>1 </ELREFLAG></KPXDATA><b/></r>");
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ("<a/>", run.answer);
    EXPECT_EQ("/svc/q.do?userPassword=p%20w%261&SIGDATA=1&_locale=zh_CN", bank.LastRequest().target);
    EXPECT_EQ("<r><b/></r>", bank.LastRequest().body);
    const BankRun missing = driver.Request("TRSCOD=Q", "<r><KPXDATA><URLPARAM>q</URLPARAM></KPXDATA></r>");
    EXPECT_EQ(1, missing.result);
    EXPECT_NE(std::string::npos, missing.error.find("请求报文中缺失字段URLPARAM或SIGNFLAG"));
}

}  // namespace
