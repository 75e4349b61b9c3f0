// Ways a request or the bank's answer can go wrong: each gives its text, result 1 and no answer.
#include <gmock/gmock.h>

#include <ostream>
#include <string>
#include <vector>

#include "SocketBanksFixture.h"
#include "foundation/FileUtils.h"

namespace {

using peers::Step;
using peers::TcpBankSimulator;
using sockettest::SocketBanksTest;
using testing::StartsWith;

// The prefix tells the stage that failed: kPost while handling the answer, kPre while preparing
// the request. These are plain char pointers, so the table wraps them in std::string before
// joining.
const char* const kPost = "返回业务报文处理失败,原因： ";
const char* const kPre = "预处理业务报文失败:";
// BJS and DLB report an answer without ap under this prefix, whereas LZB reports the same answer
// under kPost. The difference is part of what the rows hold fixed.
const char* const kPipeline = "发送到对方银行失败,原因:";

// An answer that announces a file. What goes into the body decides whether the file has a name.
std::string Flagged(const std::string& body) { return "<ap><head><file_flag>1</file_flag></head><body>" + body + "</body></ap>"; }
// Computes the ten-digit head, so that these rows fail on their content and not on a wrong length.
std::string Headed(const std::string& body) { return peers::Framing::LengthHead(10, 0, 10).Frame(body); }

struct FailureRow {
    const char* name;
    const char* bank;
    const char* version;
    std::string extra;
    std::string request;
    std::vector<Step> bank_steps;  // empty: the bank is never reached
    std::string text;              // the whole error text, or its start when startOnly
    bool startOnly;
};

void PrintTo(const FailureRow& row, std::ostream* os) { *os << row.name; }

// The host's text already has its head: 9 is the length of "<ap></ap>".
const std::string kPlain = "0000000009<ap></ap>";
const std::string kUpload = "<KPXDATA><FILEFLAG>1</FILEFLAG><FILENAME>{name}</FILENAME><FILECONT>x</FILECONT></KPXDATA><ap/>";

// Fills the name into a copy of the template; 6 is the length of "{name}". Without that mark in
// kUpload, replace would throw.
std::string Upload(const std::string& name) {
    std::string text = kUpload;
    return text.replace(text.find("{name}"), 6, name);
}

// A length of 100 with 9 bytes sent fails while reading the body, but 9999999999 is refused as a
// head error, without waiting for data. Names from the bank and from the host are treated
// differently. A bank's "a/.." is first cut to its last part, and the text then names "..". A
// host's "../p.txt" is refused whole, with the full name in the text. SJB cuts at a backslash as
// well, and JSB refuses one in a host's name. BJS carries its upload behind the ap text, not in a
// KPXDATA block.
const FailureRow kFailures[] = {
    // The wire.
    {"BankClosesEarly", "XMB", "A", "", "abc", {peers::Close()}, "接收报文头出错:", true},
    {"ShortHead", "XMB", "A", "", "abc", {peers::Send("00000"), peers::Close()}, "接收报文头出错:", true},
    {"LengthNotDigits", "LZB", "A", "", kPlain, {peers::Send("00000001x5<ap/>")}, "接收报文头出错:", true},
    {"LengthBeyondWhatArrives", "LZB", "A", "", kPlain, {peers::Send("0000000100<ap></ap>"), peers::Close()},
     "接收报文数据失败(recv)", true},
    {"LengthBeyondTheBound", "LZB", "A", "", kPlain, {peers::Send("9999999999<ap/>")}, "接收报文头出错:", true},
    // The answer.
    {"HanEmptyAnswer", "HAN", "N", "", "a", {peers::Send("0000000000")}, std::string(kPost) + "响应报文为空", false},
    {"LzbNoAp", "LZB", "A", "", kPlain, {peers::Send(Headed("<a/>"))}, std::string(kPost) + "银行返回报文格式有误。",
     false},
    // A receipt code's answer without the file is not handed over.
    {"LzbEleCodeWithoutFile", "LZB", "A", "ELECOD=E02|Q01", kPlain,
     {peers::Send("0000000046<ap><head><file_flag>0</file_flag></head></ap>")},
     std::string(kPost) + "处理返回报文错误  银行返回报文XML格式有误!", false},
    {"BjsNoAp", "BJS", "A", "", kPlain, {peers::Send(Headed("<a/>"))}, std::string(kPipeline) + "银行返回报文格式有误。",
     false},
    {"DlbNoAp", "DLB", "A", "", kPlain, {peers::Send(Headed("<a/>"))}, std::string(kPipeline) + "银行返回报文格式有误。",
     false},
    {"HsbGarbled", "HSB", "A", "", kPlain, {peers::Send(Headed("<ap><head>"))},
     std::string(kPost) + "返回XML报文格式有误!", false},
    {"BsrGarbled", "BSR", "A", "", "a", {peers::Send(Headed("<ap><x></ap>"))},
     std::string(kPost) + "返回XML报文格式有误!", false},
    {"LzbFlagWithoutName", "LZB", "A", "", kPlain, {peers::Send(Headed(Flagged("")))}, std::string(kPost) + "文件名为空",
     false},
    {"BjsFlagWithoutName", "BJS", "A", "", kPlain, {peers::Send(Headed(Flagged("")))},
     std::string(kPost) + "返回报文中文件名为空!", false},
    {"BsrFlagWithoutName", "BSR", "A", "", "a", {peers::Send(Headed(Flagged("")))}, std::string(kPost) + "文件名为空",
     false},
    {"SjbFlagWithoutNameTags", "SJB", "A", "", "a", {peers::Send(Headed(Flagged("")))},
     std::string(kPost) + "对方行返回file_flag为1却没有file_name节点", false},
    {"SjbNoTransferType", "SJB", "A", "TRSTYP=", "a", {peers::Send(Headed(Flagged("<file_name>f.txt</file_name>")))},
     std::string(kPost) + "未设置文件传输方式", false},
    // The local transfer names the missing source itself.
    {"SjbFileStillMissing", "SJB", "A", "TRSTYP=3", "a", {peers::Send(Headed(Flagged("<file_name>f.txt</file_name>")))},
     std::string(kPost) + "文件[f.txt]下载后仍不存在", false},
    {"JsbFileMissing", "JSB", "A", "", kPlain, {peers::Send(Headed(Flagged("<file_name>none.txt</file_name>")))},
     std::string(kPost) + "源文件[{dl}/none.txt]不存在！", false},
    // Outside names.
    {"BankNameEndingInDots", "LZB", "A", "", kPlain, {peers::Send(Headed(Flagged("<file_name>a/..</file_name>")))},
     std::string(kPost) + "文件名[..]不合法:不能是.或..", false},
    {"SjbBankNameEndingInDots", "SJB", "A", "", "a", {peers::Send(Headed(Flagged("<file_name>a\\..</file_name>")))},
     std::string(kPost) + "文件名[..]不合法:不能是.或..", false},
    {"HostNameWithFolder", "LZB", "A", "", Upload("../p.txt"), {}, std::string(kPre) + "文件名[../p.txt]不合法:含有路径分隔符",
     false},
    {"JsbHostNameWithFolder", "JSB", "A", "", Upload("a\\p.txt"), {}, std::string(kPre) + "文件名[a\\p.txt]不合法:含有路径分隔符",
     false},
    {"BsrHostNameWithFolder", "BSR", "A", "", Upload("/etc/p"), {}, std::string(kPre) + "文件名[/etc/p]不合法:含有路径分隔符",
     false},
    {"BjsHostNameWithFolder", "BJS", "A", "", "<ap></ap>file_name=../x\r\n\r\nfile_content=y", {},
     std::string(kPre) + "文件名[../x]不合法:含有路径分隔符", false},
    // The request.
    {"LzbUploadWithoutName", "LZB", "A", "", "<KPXDATA><FILEFLAG>1</FILEFLAG><FILECONT>x</FILECONT></KPXDATA>", {},
     std::string(kPre) + "请求报文FILENAME为空！", false},
    {"BsrUploadWithoutContent", "BSR", "A", "", "<KPXDATA><FILEFLAG>1</FILEFLAG><FILENAME>a</FILENAME></KPXDATA>", {},
     std::string(kPre) + "请求报文FILECONT为空！", false},
    {"BjsWithoutApEnd", "BJS", "A", "", "<ap>", {}, std::string(kPre) + "发送给银行的报文节点格式错误，请检查！", false},
};

class SocketFailuresTest : public SocketBanksTest, public ::testing::WithParamInterface<FailureRow> {};

// The scripted steps begin with sending or closing, so what the bank receives is not compared
// here; only the outcome for the host is.
TEST_P(SocketFailuresTest, FailsWithItsText) {
    const FailureRow& row = GetParam();
    TcpBankSimulator bank;
    if (!row.bank_steps.empty()) bank.Script(row.bank_steps);
    // The bank gets the simulator's port even in rows without steps, so that an unwanted
    // connection would be counted and not just fail.
    ASSERT_EQ(0, Start(row.bank, row.version, bank.Port(), row.extra)) << Err();
    std::string answer;
    EXPECT_EQ(1, Ask(row.request, &answer));
    std::string text = row.text;
    // The download folder is known only at run time, so the table holds "{dl}" in its place; 4 is
    // the length of that mark.
    const std::size_t at = text.find("{dl}");
    if (at != std::string::npos) text.replace(at, 4, Dl());
    // Texts of the wire rows are compared by their start only, which leaves open whatever detail
    // follows the prefix.
    if (row.startOnly) {
        EXPECT_THAT(Err(), StartsWith(text));
    } else {
        EXPECT_EQ(text, Err());
    }
    // The host must see no part of a bad answer, not even when the bank's bytes had arrived in
    // full.
    EXPECT_EQ("(null)", answer);
    if (row.bank_steps.empty()) {
        // A refused request must fail before any connection is made, not after the bank has seen
        // it.
        EXPECT_EQ(0, bank.Accepted());
    }
}

INSTANTIATE_TEST_SUITE_P(, SocketFailuresTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
