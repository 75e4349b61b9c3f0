// PSB: the length-and-flag head on business messages, the answer chain joined, and the file
// operations answered from their outcome without the bank.
#include <gmock/gmock.h>

#include <string>

#include "SocketBanksFixture.h"
#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "foundation/ThreadContext.h"

namespace {

using peers::Expect;
using peers::TcpBankSimulator;
using sockettest::SocketBanksTest;
using testing::HasSubstr;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// Drives a PSB adapter through Start and Ask against a scripted bank. The script checks business
// messages on the wire; file operations are checked by their answer text and by bank.Accepted()
// staying 0.
class PsbTest : public SocketBanksTest {
protected:
    // A null content leaves the FILCOT line out, as upload answers do; a pointer to an empty
    // string would still give an empty element.
    static std::string FileAnswer(const std::string& code, const std::string& name, const std::string& message,
                                  const std::string* content = nullptr) {
        return "<?xml version=\"1.0\" encoding=\"gbk\"?>\r\n<root>\r\n<KPXDATA>\r\n<RETCOD>" + code +
               "</RETCOD>\r\n<FILNAM>" + name + "</FILNAM>\r\n<ERRMSG>" + message + "</ERRMSG>\r\n" +
               (content ? "<FILCOT>" + *content + "</FILCOT>\r\n" : "") + "</KPXDATA>\r\n</root>";
    }
};

// The head has ten characters: five digits of body length, one flag and four fill characters. For
// 532 bytes that is 00532, 0 and four blanks. The fill turns to zeros when NEWPAD is exactly true;
// TRUE keeps the blanks.
TEST_F(PsbTest, HeadCarriesLengthFlagAndFill) {
    const std::string body(532, 'b');
    struct { std::string extra; std::string head; } cases[] = {
        {"", "005320    "},
        {"NEWPAD=true", "0053200000"},
        {"NEWPAD=TRUE", "005320    "},
    };
    for (const auto& c : cases) {
        TcpBankSimulator bank;
        // The answer comes in two packets; the host gets the bodies joined.
        bank.Script({Expect(c.head + body), peers::Send("000051    <a/>b0000300000c/>")});
        ASSERT_EQ(0, Start("PSB", "N", bank.Port(), c.extra)) << Err();
        std::string answer;
        EXPECT_EQ(0, Ask(body, &answer)) << Err();
        // The first packet is 00005, flag 1 and <a/>b, the last 00003, flag 0 and c/>. Flag 1
        // means that another packet follows. Both fills are accepted in an answer, whatever NEWPAD
        // says.
        EXPECT_EQ("<a/>bc/>", answer);
        EXPECT_EQ("", bank.Mismatch()) << c.extra;
        ::Release();
    }
}

TEST_F(PsbTest, LongestBodyGoesAndOneMoreIsRefused) {
    TcpBankSimulator bank;
    bank.Script({Expect("999990    " + std::string(99999, 'x')), peers::Send("000040    <a/>")});
    ASSERT_EQ(0, Start("PSB", "N", bank.Port())) << Err();
    std::string answer;
    EXPECT_EQ(0, Ask(std::string(99999, 'x'), &answer)) << Err();
    // Five digits end at 99999. The longer body is refused before a connection is made, so
    // Accepted still counts the first request alone.
    EXPECT_EQ(1, Ask(std::string(100000, 'x'), &answer));
    EXPECT_EQ("预处理业务报文失败:报文长度过长", Err());
    EXPECT_EQ("(null)", answer);
    EXPECT_EQ(1, bank.Accepted());
}

TEST_F(PsbTest, BlankAnswerFailsWithAnEmptyReason) {
    TcpBankSimulator bank;
    // The length 3 covers CR, LF and a blank: a correctly framed body without content is still a
    // failure.
    bank.Script({peers::Send("000030    \r\n ")});
    ASSERT_EQ(0, Start("PSB", "N", bank.Port())) << Err();
    std::string answer;
    EXPECT_EQ(1, Ask("<q/>", &answer));
    EXPECT_EQ("返回业务报文处理失败,原因： ", Err());
    EXPECT_EQ("(null)", answer);
}

TEST_F(PsbTest, SilentBankTimesOut) {
    TcpBankSimulator bank;
    bank.Script({Expect("000040    <q/>"), peers::Delay(120000)});  // ends when the bank goes
    // The script sends no answer before its long delay, so TIMOUT has to end the request.
    ASSERT_EQ(0, Start("PSB", "N", bank.Port(), "TIMOUT=300")) << Err();
    std::string answer;
    EXPECT_NE(0, Ask("<q/>", &answer));
    EXPECT_NE("", Err());
    EXPECT_EQ("(null)", answer);
}

TEST_F(PsbTest, UploadWritesIntoFlpathWithoutTheBank) {
    TcpBankSimulator bank;
    ASSERT_EQ(0, Start("PSB", "N", bank.Port())) << Err();
    std::string answer;
    EXPECT_EQ(0, Ask("<KPXDATA><BUSTYP>UPLOADFILE</BUSTYP></KPXDATA><FILNAM>u.txt</FILNAM><FILCOT>工资 1</FILCOT>",
                     &answer))
        << Err();
    EXPECT_EQ(FileAnswer("0", "u.txt", "成功"), answer);
    EXPECT_EQ("工资 1", ReadFileBytes(Fl() + "/u.txt"));
    // A refused name is still an answered request: Ask gives 0, and RETCOD 1 carries the failure.
    EXPECT_EQ(0, Ask("<BUSTYP>UPLOADFILE</BUSTYP><FILNAM>../u.txt</FILNAM><FILCOT>x</FILCOT>", &answer));
    EXPECT_EQ(FileAnswer("1", "../u.txt", "文件名[../u.txt]不合法:含有路径分隔符"), answer);
    EXPECT_EQ(0, bank.Accepted());
}

TEST_F(PsbTest, DownloadAnswersTheFileAsEscapedTextOrInBase64) {
    WriteFileBytes(Dl() + "/d.txt", "a<b>");
    TcpBankSimulator bank;
    // A TRSCOD listed in DWLCOD, here D2, gets the file in Base64; an unlisted one, here Q1, gets
    // XML-escaped text.
    ASSERT_EQ(0, Start("PSB", "N", bank.Port(), "DWLCOD=D1|D2")) << Err();
    const std::string request = "<BUSTYP>DOWNLOADFILE</BUSTYP><FILNAM>d.txt</FILNAM>";
    std::string answer;
    const std::string raw = "a<b>";
    const std::string text = "a&lt;b&gt;";
    EXPECT_EQ(0, Ask(request, &answer, "TRSCOD=Q1")) << Err();
    EXPECT_EQ(FileAnswer("0", "d.txt", "成功", &text), answer);
    const std::string encoded = Base64Encode(raw);
    EXPECT_EQ(0, Ask(request, &answer, "TRSCOD=D2")) << Err();
    EXPECT_EQ(FileAnswer("0", "d.txt", "成功", &encoded), answer);
    // Unlike a failed upload, a failed download keeps an empty FILCOT element.
    EXPECT_EQ(0, Ask("<BUSTYP>DOWNLOADFILE</BUSTYP><FILNAM>none.txt</FILNAM>", &answer, "TRSCOD=Q1"));
    EXPECT_THAT(answer, HasSubstr("<RETCOD>1</RETCOD>\r\n<FILNAM>none.txt</FILNAM>"));
    EXPECT_THAT(answer, HasSubstr("<FILCOT></FILCOT>"));
    EXPECT_EQ(0, bank.Accepted());
    EXPECT_EQ(std::vector<std::string>{}, LogsWith("a<b>"));
    EXPECT_EQ(std::vector<std::string>{}, LogsWith(text));
}

TEST_F(PsbTest, RemoteTransferClearsADriveLetterDlpath) {
    // A path behind the drive letter makes the whole DLPATH empty: C:\recv is cleared, while the
    // bare C: and the slash path stay.
    struct { std::string dlPath; std::string after; } cases[] = {{"C:\\recv", ""}, {"C:", "C:"}, {"/recv", "/recv"}};
    for (const auto& c : cases) {
        TcpBankSimulator bank;
        ASSERT_EQ(0, Start("PSB", "N", bank.Port(), "TRSTYP=1 ;TRSSIP=127.0.0.1 ;TRSPOT=1 ;DLPATH=" + c.dlPath)) << Err();
        std::string answer;
        EXPECT_EQ(0, Ask("<BUSTYP>DOWNLOADFILE</BUSTYP><FILNAM>d.txt</FILNAM>", &answer));
        EXPECT_THAT(answer, HasSubstr("<RETCOD>1</RETCOD>"));
        EXPECT_EQ(c.after, ThreadContextMap::ParametersOrEmpty().Get("DLPATH")) << c.dlPath;
        ::Release();
    }
}

}  // namespace
