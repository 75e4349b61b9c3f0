// XWB through the exported functions: the HTTP bank peer answers, the local transfer (TRSTYP 3)
// holds the bank's detail files, and large files come back in parts.
#include <gtest/gtest.h>

#include <json/value.h>

#include <string>

#include "foundation/Base64.h"
#include "foundation/Encoding.h"
#include "foundation/FileUtils.h"
#include "foundation/JsonWriter.h"
#include "peers/HttpBankPeer.h"
#include "support/BankDriver.h"

namespace {

using peers::HttpBankPeer;
using testsupport::BankDriver;
using testsupport::BankRun;

// The file name appears twice, so a rename that replaced text throughout the reply would also
// change n.a and be noticed.
const std::string kReply = "{\"returnCode\":\"000000\",\"FILENAME\":\"d.txt\",\"n\":{\"a\":\"d.txt\"}}";

// size bytes of lines of lineLength bytes (the last cut short), every line ending in a line feed.
std::string Lines(std::size_t size, std::size_t lineLength) {
    std::string text;
    text.reserve(size);
    while (text.size() < size) {
        // Lines(2097152, 1000) gives 2097 lines of 1000 bytes and a last one of 152. lineLength
        // must not be 0, or n - 1 would wrap around.
        const std::size_t n = std::min(lineLength, size - text.size());
        // The letter changes with the line number, so lines that are lost or swapped change the
        // text. A last line of one byte is only the line feed.
        text.append(n - 1, static_cast<char>('a' + text.size() / lineLength % 26));
        text += '\n';
    }
    return text;
}

class XwbBankTest : public ::testing::Test {
protected:
    // Call this first in each test. An ASSERT that fails here returns only from Start, not from
    // the test that called it.
    void Start(const std::string& reply = kReply, const std::string& more = "") {
        ASSERT_TRUE(bank.Started()) << bank.Error();
        bank.Route("POST", "/x", {HttpBankPeer::Ok(reply, "application/json")});
        // The folder must exist before BankFile writes into it. The host folder is not created
        // here.
        CreateDirectories((driver.Dir() + "/bank").c_str());
        // DWLCOD lists two codes split by a bar, and the tests use the second, DTL. FLPATH is
        // where the local transfer finds the bank's files, HFLPTH where the host's copies go.
        std::string init = "CMDSTR=/x ;DWLCOD=Q1|DTL ;TRSTYP=3 ;FLPATH=" + driver.Dir() + "/bank ;HFLPTH=" + Folder();
        if (!more.empty()) init += " ;" + more;
        ASSERT_EQ(0, driver.Init(BankDriver::InitText("XWB", "N", bank.Port(), init)).result);
    }
    std::string Folder() const { return driver.Dir() + "/hf"; }
    // Binary mode keeps line feeds as single bytes, so sizes stay exact on Windows too.
    void BankFile(const std::string& content) { WriteWholeFile(driver.Dir() + "/bank/d.txt", content, "wb"); }
    BankRun Part(const std::string& name) {
        return driver.Request("TRSCOD=DTL", "<KPXDATA><FILENAME>" + name + "</FILENAME></KPXDATA>");
    }
    // Builds the expected answer as text: the closing brace is dropped and two members are added.
    // The reply must therefore end in a brace and already have a member, or the comma would be
    // misplaced.
    static std::string WithMembers(const std::string& reply, const std::string& content, const std::string& next) {
        return reply.substr(0, reply.size() - 1) + ",\"FILECONT\":\"" + Base64Encode(content) +
               "\",\"SPLITFILNAM\":\"" + next + "\"}";
    }

    HttpBankPeer bank;
    BankDriver driver;
};

TEST_F(XwbBankTest, FileUpToMaxfilComesWholeOneByteMoreSplits) {
    Start();
    // 2097152 is 2 * 1024 * 1024, the limit that applies when MAXFIL is not set.
    const std::string whole = Lines(2097152, 1000);
    BankFile(whole);
    BankRun run = driver.Request("TRSCOD=DTL", "{\"q\":1}");
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ(WithMembers(kReply, whole, ""), run.answer);
    EXPECT_FALSE(FileExists(Folder() + "/d.txt"));

    // One byte over the limit selects splitting, yet the first part holds the whole file. The
    // limit falls inside the last line, and a part runs on to the end of its line, so no next name
    // is left.
    const std::string more = Lines(2097153, 1000);
    BankFile(more);
    run = driver.Request("TRSCOD=DTL", "{\"q\":1}");
    ASSERT_EQ(0, run.result) << run.error;
    // Only FILENAME's value is renamed; the source stays.
    EXPECT_EQ(WithMembers("{\"returnCode\":\"000000\",\"FILENAME\":\"d.txt001\",\"n\":{\"a\":\"d.txt\"}}", more, ""),
              run.answer);
    // The split file stays in the host folder as the source for later parts, while the part just
    // served is gone. An unsplit file leaves nothing there.
    EXPECT_TRUE(FileExists(Folder() + "/d.txt"));
    EXPECT_FALSE(FileExists(Folder() + "/d.txt001"));
    EXPECT_TRUE(driver.LogsWith(more.substr(0, 200)).empty());
}

TEST_F(XwbBankTest, PartsJoinToTheFileAndEndWithAnEmptyName) {
    Start(kReply, "MAXFIL=1");
    // Thirty lines of 100000 bytes and a tail without a line feed, so the last part must also end
    // correctly in the middle of a line.
    const std::string file = Lines(3000000, 100000) + "end";
    BankFile(file);
    const BankRun first = driver.Request("TRSCOD=DTL", "{}");
    ASSERT_EQ(0, first.result) << first.error;
    Json::Value answer;
    ASSERT_TRUE(JsonParse(first.answer, &answer));
    EXPECT_EQ("d.txt001", answer["FILENAME"].asString());
    std::string joined = Base64Decode(answer["FILECONT"].asString());
    // MAXFIL=1 means 1048576 bytes, which falls in the eleventh line, so the part grows to 11 *
    // 100000.
    EXPECT_EQ(1100000u, joined.size());
    std::string next = answer["SPLITFILNAM"].asString();
    // These are the next names after parts two and three. By the same rule part two ends at
    // 2200000, and part three takes the remaining 800003 bytes, so its next name is empty.
    const char* const expected[] = {"d.txt003", ""};
    for (const char* after : expected) {
        const std::string asked = next;
        const BankRun part = Part(asked);
        ASSERT_EQ(0, part.result) << part.error;
        std::string text = part.answer;
        // Answers to part requests arrive in UTF-8, unlike the first answer, and must be converted
        // before they are compared with the Chinese literal below.
        Utf8ToAnsi(text);
        ASSERT_TRUE(JsonParse(text, &answer)) << text.substr(0, 200);
        EXPECT_EQ("000000", answer["returnCode"].asString());
        EXPECT_EQ("文件下载成功", answer["returnMsg"].asString());
        EXPECT_EQ(asked, answer["FILENAME"].asString());
        joined += Base64Decode(answer["FILECONT"].asString());
        next = answer["SPLITFILNAM"].asString();
        EXPECT_EQ(after, next);
        EXPECT_FALSE(FileExists(Folder() + "/" + asked));
    }
    EXPECT_EQ(file, joined);
    // Only the first request reached the bank; the later parts came from the host folder.
    EXPECT_EQ(1u, bank.RequestCount());
}

TEST_F(XwbBankTest, RepliesPassUnchangedWithoutADownload) {
    // The blank after the colon is the point: returnCode is still 000000, but with this spelling
    // even the download code DTL starts no download.
    const std::string blank = "{\"returnCode\": \"000000\",\"FILENAME\":\"d.txt\"}";
    Start(blank);
    // The file is in place, so the missing copy at the end cannot be blamed on a missing source.
    BankFile("x\n");
    const BankRun run = driver.Request("TRSCOD=DTL", "{}");
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ(blank, run.answer);
    // OTHER is not listed in DWLCOD, so its reply passes through as well.
    const BankRun other = driver.Request("TRSCOD=OTHER", "{}");
    ASSERT_EQ(0, other.result) << other.error;
    EXPECT_EQ(blank, other.answer);
    EXPECT_FALSE(FileExists(Folder() + "/d.txt"));
}

TEST(XwbFailureTest, EachFailureHasItsText) {
    const std::string prefix = "返回业务报文处理失败,原因： ";
    // The first four rows fail on the bank's reply and carry the prefix. The last two fail on the
    // part name the host asked for and do not, so their reply is empty.
    const struct {
        std::string reply;
        std::string message;
        std::string error;
    } rows[] = {
        {"{\"returnCode\":\"000000\",\"FILENAME\":\"../x\"}", "{}", prefix + "文件名[../x]不合法:含有路径分隔符"},
        {"{\"code\":\"000000\"}", "{}", prefix + "银行返回报文无returnCode节点"},
        {"{\"returnCode\":\"000000\"}", "{}", prefix + "银行返回报文无FILENAME节点，无法下载明细文件"},
        {"{\"returnCode\":\"000000\",\"FILENAME\":\"\"}", "{}", prefix + "FILENAME节点内容为空，无法下载明细文件"},
        {"", "<KPXDATA><FILENAME>../x</FILENAME></KPXDATA>", "文件名[../x]不合法:含有路径分隔符"},
        {"", "<KPXDATA><FILENAME>gone001</FILENAME></KPXDATA>", "读取文件[@/gone001]失败，原因：文件不存在"},
    };
    for (const auto& row : rows) {
        BankDriver driver;
        HttpBankPeer bank;
        ASSERT_TRUE(bank.Started()) << bank.Error();
        bank.Route("POST", "/x", {HttpBankPeer::Ok(row.reply)});
        const std::string folder = driver.Dir() + "/hf";
        ASSERT_EQ(0, driver.Init(BankDriver::InitText("XWB", "N", bank.Port(),
                                                      "CMDSTR=/x ;DWLCOD=DTL ;TRSTYP=3 ;HFLPTH=" + folder))
                         .result);
        const BankRun run = driver.Request("TRSCOD=DTL", row.message);
        EXPECT_EQ(1, run.result) << row.error;
        std::string error = row.error;
        // The host folder is known only at run time, so @ marks its place in the expected text.
        const std::size_t at = error.find('@');
        if (at != std::string::npos) error.replace(at, 1, folder);
        EXPECT_EQ(error, run.error);
        EXPECT_EQ("(null)", run.answer);
    }
}

}  // namespace
