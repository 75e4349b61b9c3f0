// Continued queries through the exported functions, for a bank code without an adapter of its
// own: the base adapter asks the loopback bank for a page, then BeContinue runs the host's
// script (kept in scripts/) on the request and the answer and hands back the next query.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "norvabank.h"
#include "peers/LoopbackHttpServer.h"
#include "platform/CodePage.h"
#include "support/CoreHost.h"
#include "support/TestSupport.h"

namespace {

using testsupport::ReadFileBytes;

// Quotes, CR LF and a lone LF: each must reach the script and come back as it was.
const std::string kRequest =
    "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<SDKDATA><KPXDATA><ACCNBR>6222020200112233</ACCNBR>"
    "<PAGE>1</PAGE><KEY></KEY>\n<MEMO>代发</MEMO></KPXDATA></SDKDATA>";
const std::string kPageWithKey =
    "<KPXDATA><RETCOD>0</RETCOD><RECORD no=\"1\"><MEMO>工资代发第二批</MEMO></RECORD>"
    "<NXTKEY>K20261221-0042</NXTKEY></KPXDATA>";
const std::string kLastPage = "<KPXDATA><RETCOD>0</RETCOD><RECORD no=\"9\"><MEMO>末页</MEMO></RECORD></KPXDATA>";
const std::string kNextQuery =
    "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<SDKDATA><KPXDATA><ACCNBR>6222020200112233</ACCNBR>"
    "<PAGE>2</PAGE><KEY>K20261221-0042</KEY>\n<MEMO>代发</MEMO></KPXDATA></SDKDATA><!-- 2 -->\r\n";
const char kStale[] = "stale";

struct ContinueCase {
    const char* name;
    const char* scriptKey;
    std::string fileKey;
    int queryCount;
    std::string bankAnswer;  // the answer to the first request, handed to BeContinue
    int result;
    std::string out;         // the next query; empty: no buffer
    std::string err;         // empty: errBuf untouched
    std::vector<std::string> log;  // all in one log entry
    bool leftoverFile = false;     // a file from an earlier run lies at the path
    std::string bankType = "SMP";  // BNKTYP of the bank's Init
};

void PrintTo(const ContinueCase& c, std::ostream* os) { *os << c.name; }

const ContinueCase kCases[] = {
    {"PageFromRequestKeyFromAnswer", "PAGE", "Q", 2, kPageWithKey, 1, kNextQuery, "", {"[BeContinue]: 脚本执行成功"}},
    {"ChineseCutWithMid", "MEMO", "M", 1, kPageWithKey, 1,
     "<KPXDATA><MEMO>工资代发</MEMO><LEN>7</LEN><REST>第二批</REST></KPXDATA>", "", {}},
    {"LastPageWritesNothing", "PAGE", "Q", 2, kLastPage, -1, "", "", {"[BeContinue]: 续传文件不存在:", "/Data/SMP/Q2"}},
    {"LeftoverFileIsNeverTheAnswer", "PAGE", "Q", 3, kLastPage, -1, "", "", {"[BeContinue]: 续传文件不存在:"}, true},
    {"BlankFileIsNoQuery", "BLANK", "B", 1, kLastPage, -1, "", "", {"[BeContinue]: 续传文件为空:"}},
    {"RunawayLoop", "LOOP", "L", 1, kLastPage, -1, "", "",
     {"[BeContinue]: 脚本执行失败:SMP_N_LOOP_QRYDTL 第", "行:超过执行时间上限"}},
    {"PathNotGranted", "OTHER", "Q", 2, kLastPage, -1, "", "",
     {"[BeContinue]: 脚本执行失败:SMP_N_OTHER_QRYDTL 第3行:未授权的路径:", "/Data/SMP/Q2.bak"}},
    {"ShellObject", "SHELL", "S", 1, kLastPage, -1, "", "",
     {"[BeContinue]: 脚本执行失败:SMP_N_SHELL_QRYDTL 第5行:不允许创建对象:WScript.Shell"}},
    {"SyntaxError", "SYNTAX", "S", 2, kLastPage, -1, "", "",
     {"[BeContinue]: 脚本执行失败:SMP_N_SYNTAX_QRYDTL 第5行:语法错误:缺少End If"}},
    {"NoScript", "NONE", "Q", 1, kLastPage, -1, "", "执行续传失败:脚本不存在", {"[BeContinue]: 执行续传失败:脚本不存在"}},
    {"AboveConmax", "PAGE", "Q", 4, kPageWithKey, 2, "", "查询次数超过最大限制!", {}},
    {"FileKeyWithFolder", "PAGE", "../Q", 1, kPageWithKey, -1, "",
     "处理续传报文错误 fileKey不合法:文件名[../Q]不合法:含有路径分隔符", {}},
    {"FileKeyWithQuote", "PAGE", "Q\" & x & \"", 1, kPageWithKey, -1, "",
     "处理续传报文错误 fileKey不合法:含有引号或控制字符", {}},
    // The base adapter still answers for "SMP/../y"; its folder would be Data/y.
    {"BankTypeWithFolder", "PAGE", "Q", 1, kPageWithKey, -1, "",
     "处理续传报文错误 BNKTYP不合法:文件名[SMP/../y]不合法:含有路径分隔符", {}, false, "SMP/../y"},
};

// Reads of the monotonic clock move it on a millisecond while ticking, so that a script's
// ten seconds pass at once.
class TickingClock : public coretest::FixedClock {
public:
    std::int64_t NowMillis() override { return m_ticking ? ++m_ticks : FixedClock::NowMillis(); }
    void Tick(bool on) { m_ticking = on; }

private:
    std::atomic<bool> m_ticking{false};
    std::atomic<std::int64_t> m_ticks{0};
};

class BeContinueTest : public coretest::CoreHostTest, public ::testing::WithParamInterface<ContinueCase> {
protected:
    std::string ExtraConfig() const override {
        // From the source tree: a compiler cache can make __FILE__ relative to the build folder.
        const std::string folder = std::string(NORVABANK_PEER_SCRIPTS) + "/../core/scripts/";
        std::string config = "LocalFile.RootDir=" + m_root + "\n";
        const char* const scripts[][2] = {{"PAGE", "next_page"},   {"MEMO", "memo_cut"}, {"LOOP", "runaway"},
                                          {"OTHER", "other_path"}, {"SHELL", "shell"},   {"SYNTAX", "syntax_error"},
                                          {"BLANK", "blank"}};
        for (const auto& s : scripts) {
            // Scripts are kept in UTF-8; the host holds them in the ANSI code page.
            const std::string utf8 = ReadFileBytes(folder + s[1] + ".vbs");
            EXPECT_FALSE(utf8.empty()) << s[1];
            const std::string gbk = m_dir + "/" + s[1] + ".vbs";
            testsupport::WriteFileBytes(gbk, platform::ConvertCodePage(utf8.data(), utf8.size(),
                                                                       platform::kCodePageUtf8,
                                                                       platform::kCodePageGbk));
            config += std::string("ScriptFile.SMP_N_") + s[0] + "_QRYDTL=" + gbk + "\n";
        }
        return config;
    }

    void SetUp() override {
        CoreHostTest::SetUp();
        SetConnectorFactoryForTesting(nullptr);  // the bank is the loopback server
        ASSERT_TRUE(m_bank.Started()) << m_bank.StartError();
    }
    void TearDown() override {
        ::Release();
        CoreHostTest::TearDown();
    }

    std::string InitText(const std::string& bankType) const {
        return "BNKTYP=" + bankType + " ;BNKVER=N ;SERVIP=127.0.0.1 ;SENDPT=" + std::to_string(m_bank.Port()) +
               " ;CMDSTR=/bank/query ;CTNTYP=text/xml ;HTTPOT=10 ;CONMAX=3";
    }
    // The bank's answer to message, as the host gets it.
    std::string Ask(const std::string& message) {
        char* out = nullptr;
        EXPECT_EQ(0, ::Request("TRSCOD=QRYDTL", message.c_str(), &out, m_err, sizeof m_err)) << m_err;
        const std::string answer = out ? out : "";
        ::FreeBuffer(out);
        return answer;
    }

    const std::string m_root = m_dir + "/root";
    TickingClock m_ticker;
    testsupport::ScopedClock m_useTicker{m_ticker};
    LoopbackHttpServer m_bank;
    char m_err[512] = {};
};

TEST_P(BeContinueTest, ScriptBuildsTheNextQuery) {
    const ContinueCase& c = GetParam();
    m_bank.Script({LoopbackHttpServer::Reply(200, c.bankAnswer, "text/xml")});
    ASSERT_EQ(0, ::Init(InitText(c.bankType).c_str(), ScHandle(), 0, 0, m_err, sizeof m_err)) << m_err;
    const std::string answer = Ask(kRequest);
    ASSERT_EQ(c.bankAnswer, answer);

    const std::string path = m_root + "/Data/SMP/" + c.fileKey + std::to_string(c.queryCount);
    if (c.leftoverFile) {
        std::filesystem::create_directories(m_root + "/Data/SMP");
        testsupport::WriteFileBytes(path, "<KPXDATA><PAGE>9</PAGE></KPXDATA>");
    }
    std::strcpy(m_err, kStale);
    char* out = nullptr;
    m_ticker.Tick(true);
    const int result = ::BeContinue("BNKTYP=SMP ;BNKVER=N", c.scriptKey, c.fileKey.c_str(), "TRSCOD=QRYDTL",
                                    kRequest.c_str(), answer.c_str(), &out, c.queryCount, m_err, sizeof m_err);
    m_ticker.Tick(false);
    EXPECT_EQ(c.result, result);
    EXPECT_EQ(c.out, out ? std::string(out) : std::string());
    EXPECT_EQ(c.out.empty(), out == nullptr);
    EXPECT_EQ(c.err.empty() ? kStale : c.err, std::string(m_err));
    ::FreeBuffer(out);
    EXPECT_FALSE(testsupport::ReadFileBytes(path).size() || std::ifstream(path).good()) << "left behind: " << path;
    EXPECT_FALSE(std::ifstream(path + ".bak").good());
    EXPECT_FALSE(std::filesystem::exists(m_root + "/Data/y"));

    bool logged = c.log.empty();
    for (const LogEntry& entry : Logs()) {
        if (entry.text.find("[BeContinue]") == std::string::npos) continue;
        // The script and what the host put into it stay out of the log.
        EXPECT_EQ(std::string::npos, entry.text.find("6222020200112233")) << entry.text;
        EXPECT_EQ(std::string::npos, entry.text.find("CreateObject")) << entry.text;
        bool all = !c.log.empty();
        for (const std::string& part : c.log) all = all && entry.text.find(part) != std::string::npos;
        logged = logged || all;
    }
    EXPECT_TRUE(logged);

    // The next query goes to the bank exactly as the script wrote it.
    if (result == 1 && c.out == kNextQuery) {
        Ask(c.out);
        const std::string request = m_bank.LastRequest();
        EXPECT_EQ(kNextQuery, request.substr(request.find("\r\n\r\n") + 4));
    }
}

INSTANTIATE_TEST_SUITE_P(, BeContinueTest, ::testing::ValuesIn(kCases),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
