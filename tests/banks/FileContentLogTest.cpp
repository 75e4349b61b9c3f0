// A request's file contents in the log, through the exported functions, for each adapter that
// hides them: an element that closes shows its size in its place, and one cut short (no end
// tag) hides everything to the end of the message, so nothing of the file reaches the log.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/FileUtils.h"
#include "support/BankDriver.h"
#include "support/ClosedPort.h"
#include "support/DbfTable.h"
#include "support/TestSupport.h"

namespace {

using testsupport::BankDriver;

const std::string kFile = "CanaryFileBytes-7731";

struct Site {
    const char* name;
    // Writes what the adapter needs before Init and gives the init text.
    std::function<std::string(BankDriver&)> prepare;
    const char* header;
    std::string before;   // the message up to the element's content
    std::string after;    // from its end tag on (left out when the element is cut short)
    std::string element;  // its name
    const char* mask;     // the adapter's fixed text; null: "文件内容日志中不显示(N字节)"
};
void PrintTo(const Site& site, std::ostream* os) { *os << site.name; }

std::string Plain(BankDriver&, const char* bankType, const char* version) {
    return BankDriver::InitText(bankType, version, testsupport::ClosedPort());
}

// GRB A writes the batch file into UPPATH before it sends.
std::string Grba(BankDriver& driver) {
    return BankDriver::InitText("GRB", "A", testsupport::ClosedPort(), "UPPATH=" + driver.Dir() + "/up");
}

// CSDC's ZCB: a licence and the two tables.
std::string Csdc(BankDriver& driver) {
    driver.SetConfig("ExtInfo.licenseKey", "licence-CSDC-1");
    for (const char* folder : {"up", "down", "root"}) EXPECT_TRUE(CreateFolder(driver.Dir() + "/" + folder));
    testsupport::WriteFileBytes(driver.Dir() + "/up/up.dbf", testsupport::Table(2, 40, 0));
    testsupport::WriteFileBytes(driver.Dir() + "/down/down.dbf", testsupport::Table(1, 40, 0));
    return "BNKTYP=ZCB ;BNKVER=N ;SERVIP=127.0.0.1 ;PZJSXK=" + driver.Dir() + "/up ;PZJXXK=" + driver.Dir() +
           "/down ;FZJSXK=up.dbf ;FZJXXK=down.dbf ;HEDLEN=65 ;CONLEN=40 ;SXHLEN=97";
}

std::string Hidden(std::size_t bytes) { return "文件内容日志中不显示(" + std::to_string(bytes) + "字节)"; }

const std::string kKpx = "<KPXDATA><FILENAME>a.txt</FILENAME>";
const std::string kKpxEnd = "</KPXDATA>";

const Site kSites[] = {
    {"SftpFamily", [](BankDriver& d) { return Plain(d, "DBS", "N"); }, "TRSCOD=SNDFIL", kKpx + "<FILECONT>",
     "</FILECONT>" + kKpxEnd, "FILECONT", nullptr},
    {"Scb", [](BankDriver& d) { return Plain(d, "SCB", "A"); }, "TRSCOD=SNDFIL", kKpx + "<FILECONT>",
     "</FILECONT>" + kKpxEnd, "FILECONT", nullptr},
    {"Smb", [](BankDriver& d) { return Plain(d, "SMB", "N"); }, "TRSCOD=SNDFIL", kKpx + "<FILECONT>",
     "</FILECONT>" + kKpxEnd, "FILECONT", nullptr},
    {"CebFilcot", [](BankDriver& d) { return Plain(d, "CEB", "N"); }, "TRSCOD=U01",
     "<Root><KPXDATA><URLPAM>/up.do</URLPAM><BUSTYP>UPLOADFILE</BUSTYP><FILNAM>p.txt</FILNAM><FILCOT>",
     "</FILCOT></KPXDATA><a/></Root>", "FILCOT", nullptr},
    {"CibFilcon", [](BankDriver& d) { return Plain(d, "CIB", "N"); }, "TRSCOD=Q01", "<FOX><KPXDATA><FILCON>",
     "</FILCON></KPXDATA><a/></FOX>", "FILCON", nullptr},
    {"CsdcFilecont", Csdc, "TRSCOD=ZJSXK", "<KPXDATA><BUSETYPE>ZJSXK</BUSETYPE><FILENAME>up.dbf</FILENAME><FILECONT>",
     "</FILECONT>" + kKpxEnd, "FILECONT", nullptr},
    {"GrbaFilecont", Grba, "TRSCOD=AGENTPAY", kKpx + "<FILECONT>",
     "</FILECONT>" + kKpxEnd + "<msg/>", "FILECONT", "文件内容日志中不显示"},
};

class FileContentLogTest : public ::testing::TestWithParam<Site> {
protected:
    // The log of one request of message on a fresh adapter.
    std::vector<std::string> LogOf(const std::string& message) {
        BankDriver driver;
        const testsupport::BankRun init = driver.Init(GetParam().prepare(driver));
        EXPECT_EQ(0, init.result) << init.error;
        driver.Request(GetParam().header, message);
        std::vector<std::string> texts;
        for (const auto& entry : driver.Logs()) texts.push_back(entry.text);
        EXPECT_FALSE(driver.LogsWith("[Request]").empty());
        return texts;
    }
    static bool Holds(const std::vector<std::string>& texts, const std::string& part) {
        for (const std::string& text : texts) {
            if (text.find(part) != std::string::npos) return true;
        }
        return false;
    }
};

TEST_P(FileContentLogTest, AClosedElementShowsItsSizeOnly) {
    const Site& site = GetParam();
    const std::vector<std::string> texts = LogOf(site.before + kFile + site.after);
    EXPECT_FALSE(Holds(texts, kFile));
    const std::string shown = "<" + site.element + ">" + (site.mask ? site.mask : Hidden(kFile.size())) + "</" +
                              site.element + ">";
    EXPECT_TRUE(Holds(texts, shown)) << shown;
}

TEST_P(FileContentLogTest, AnElementCutShortHidesTheRestOfTheMessage) {
    const Site& site = GetParam();
    const std::vector<std::string> texts = LogOf(site.before + kFile);
    for (const std::string& text : texts) EXPECT_EQ(std::string::npos, text.find(kFile)) << text;
    const std::string shown = "<" + site.element + ">" + (site.mask ? site.mask : Hidden(kFile.size()));
    EXPECT_TRUE(Holds(texts, shown)) << shown;
}

INSTANTIATE_TEST_SUITE_P(Sites, FileContentLogTest, ::testing::ValuesIn(kSites),
                         [](const ::testing::TestParamInfo<Site>& info) { return std::string(info.param.name); });

}  // namespace
