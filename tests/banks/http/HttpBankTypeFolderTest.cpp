// The HTTP adapters whose key folders are named by the host's BNKTYP refuse one that is no
// plain name: the factory picks the adapter by the first three letters, so "ZGC/../y" still
// reaches ZGC, and its key folder would leave JKS (or key).
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "foundation/FileUtils.h"
#include "peers/HttpBankPeer.h"
#include "support/BankDriver.h"

namespace {

using peers::HttpBankPeer;
using testsupport::BankDriver;
using testsupport::BankRun;

enum class Step { kLogin, kRequest };

bool IsSignStep(const peers::HttpRequest& r) { return r.Header("Content-Type") == "CFCA_SIGN/1.0"; }

struct KeyFolderRow {
    const char* name;
    const char* bank;  // the adapter's code, followed by "/../y" in BNKTYP
    const char* version;
    std::string extra;  // "{dir}" stands for the test's folder
    Step step;
    std::string message;     // the request's, for kRequest
    std::string textBefore;  // what the adapter puts before the refusal
};

void PrintTo(const KeyFolderRow& row, std::ostream* os) { *os << row.name; }

const KeyFolderRow kRows[] = {
    {"Zgc", "ZGC", "N", "CMDSTR=/api", Step::kLogin, "", "登录校验失败："},
    // The signature of step one comes back; the key that would sign step two is never read.
    {"ZgcSigning", "ZGC", "N", "CMDSTR=/api", Step::kRequest,
     "<req><sign_content>{\"a\":1}</sign_content><trade_code>Q01</trade_code></req>", "发送到对方银行失败,原因:"},
    {"Szr", "SZR", "N", "CMDSTR=/szr ;LGNPWD=p", Step::kLogin, "", "发送登录校验失败："},
    {"Icbu", "ICB", "U", "CMDSTR=/icb ;TRSTYP=3 ;UPPATH={dir}/up ;FLPATH={dir}/fl ;DLPATH={dir}/dl", Step::kRequest,
     "<KPXDATA><REQDATA>{\"q\":1}</REQDATA><FILEFLAG>1</FILEFLAG><FILENAME>pay.txt</FILENAME><DOWNLOADURL>"
     "{url}/file/f</DOWNLOADURL></KPXDATA>",
     "预处理业务报文失败:文件签名失败："},
};

class HttpBankTypeFolderTest : public ::testing::TestWithParam<KeyFolderRow> {
protected:
    std::string Filled(std::string text) const {
        const std::pair<std::string, std::string> places[] = {
            {"{dir}", driver.Dir()}, {"{url}", "http://127.0.0.1:" + std::to_string(bank.Port())}};
        for (const auto& place : places) {
            for (std::size_t at = text.find(place.first); at != std::string::npos; at = text.find(place.first)) {
                text.replace(at, place.first.size(), place.second);
            }
        }
        return text;
    }

    BankDriver driver;
    HttpBankPeer bank;
};

TEST_P(HttpBankTypeFolderTest, ABankTypeWithFolderLevelsIsRefused) {
    const KeyFolderRow& row = GetParam();
    ASSERT_TRUE(bank.Started()) << bank.Error();
    bank.Route("GET", "/file/f", {HttpBankPeer::Ok("line\r\n", "application/octet-stream")});
    bank.RouteWhen(IsSignStep, {HttpBankPeer::Ok("<sign>s1</sign>")});
    for (const char* folder : {"/up", "/fl", "/dl"}) ASSERT_TRUE(CreateDirectories((driver.Dir() + folder).c_str()));
    const std::string bankType = std::string(row.bank) + "/../y";
    ASSERT_EQ(0, driver.Init(BankDriver::InitText(bankType, row.version, bank.Port(), Filled(row.extra))).result);
    const BankRun run = row.step == Step::kLogin ? driver.Login("LGNNAM=op ;LGNPWD=p")
                                                 : driver.Request("TRSCOD=PAY", Filled(row.message));
    EXPECT_EQ(1, run.result);
    EXPECT_EQ(row.textBefore + "BNKTYP不合法:文件名[" + bankType + "]不合法:含有路径分隔符", run.error);
    for (const char* escaped : {"/root/y", "/root/JKS/y", "/root/key/y", "/y"}) {
        EXPECT_FALSE(PathExists(driver.Dir() + escaped)) << escaped;
    }
    // Nothing was asked of the bank but the file to deliver or a signature.
    for (const peers::HttpRequest& request : bank.Requests()) {
        EXPECT_TRUE(request.path == "/file/f" || IsSignStep(request)) << request.path;
    }
}

INSTANTIATE_TEST_SUITE_P(, HttpBankTypeFolderTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
