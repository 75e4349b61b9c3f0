// CHbrBank through the exports: the host's Base64 frame goes out as bytes and the answer comes
// back as Base64; the bodies reach the log in clear only with the stored key; batch files with
// tries and pauses on the fake clock.
#include <gmock/gmock.h>
#include <unistd.h>

#include <string>

#include "LoginKeysFixture.h"
#include "banks/common/MessageKeyStore.h"
#include "foundation/Base64.h"

namespace {

using peers::Expect;
using peers::TcpBankSimulator;
using sockettest::LoginKeysTest;
using ::testing::HasSubstr;

// Stored by a test that needs it and also searched for in the logs, where it must not appear.
const std::string kKey = "MTIzNDU2Nzg5MDEyMzQ1Njc4OTAxMjM0";
// The same frame serves as request and as reply, so one constant covers both directions of the
// Base64 step.
const std::string kFrame = "SEhISEhISEhISEhISEhISEhISEhISEhIMDAwMDE2HdUJNbcCCEuTNcwvx4XCaw==";

class HbrTest : public LoginKeysTest {
protected:
    // The adapter starts before a test stores a key, so the key has to be found when a message is
    // handled and not at start-up.
    void SetUp() override {
        LoginKeysTest::SetUp();
        ASSERT_EQ(0, Start("HBR", "N", m_bank.Port())) << Err();
    }
    // Expects the call itself to succeed even when the batch fails: the failure is told by RETCOD
    // inside the answer, which the caller compares.
    std::string Batch(const std::string& fields) {
        std::string answer;
        EXPECT_EQ(0, Ask("<KPXDATA><FILEFLAG>1</FILEFLAG>" + fields + "</KPXDATA>", &answer)) << Err();
        return answer;
    }
    // The exact answer text, tabs and line ends included. In these tests FILEEXIST is 0 for a file
    // that never came, 1 for one that is delivered and 2 for a request refused because of its
    // fields.
    static std::string BatchAnswer(const std::string& rc, const std::string& msg, const std::string& state,
                                   const std::string& content) {
        return "<KPXDATA>\r\n\t<RETCOD>" + rc + "</RETCOD>\r\n\t<ERRMSG>" + msg + "</ERRMSG>\r\n\t<FILEEXIST>" + state +
               "</FILEEXIST>\r\n\t<FILECONT>" + Base64Encode(content) + "</FILECONT>\r\n</KPXDATA>";
    }
    TcpBankSimulator m_bank;
};

TEST_F(HbrTest, FrameGoesOutAsBytesAndTheWholeAnswerComesBackAsBase64) {
    WriteMessageKey("HBR", kKey);
    m_bank.Script({Expect(Base64Decode(kFrame)), peers::Send(Base64Decode(kFrame))});
    std::string answer;
    ASSERT_EQ(0, Ask(kFrame, &answer)) << Err();
    EXPECT_EQ(kFrame, answer);
    EXPECT_EQ("", m_bank.Mismatch());
    const std::string logs = AllLogs();
    EXPECT_THAT(logs, HasSubstr("[Request]: 请求报文明文:"));
    EXPECT_THAT(logs, HasSubstr("[PostRequestRevDataHandle]:响应报文明文:"));
    // The clear bodies may be logged here, but the key that opened them may not.
    EXPECT_THAT(logs, ::testing::Not(HasSubstr(kKey)));
}

TEST_F(HbrTest, WithoutAKeyTheMessageStillGoesAndTheLogSaysWhy) {
    // The first 24 bytes of the frame, six digits that count the body, and a body of one byte. At
    // 31 bytes it is just long enough to be accepted.
    const std::string reply = Base64Decode(kFrame).substr(0, 24) + "000001" + "z";  // 31 bytes
    m_bank.Script({Expect(Base64Decode(kFrame)), peers::Send(reply)});
    std::string answer;
    ASSERT_EQ(0, Ask(kFrame, &answer)) << Err();
    EXPECT_EQ(Base64Encode(reply), answer);
    EXPECT_THAT(AllLogs(), HasSubstr("[Request]: 请求报文解密失败,原因:"));
}

TEST_F(HbrTest, ShortOrGarbledMessagesAndShortAnswersFail) {
    std::string answer;
    // Thirty bytes are only the part before the body, and that is already refused.
    EXPECT_EQ(1, Ask(Base64Encode(std::string(30, 'H')), &answer));
    EXPECT_EQ("请求报文长度小于30", Err());
    // Text that does not decode ends in the same error as a short message.
    EXPECT_EQ(1, Ask("not base64!", &answer));
    EXPECT_EQ("请求报文长度小于30", Err());
    EXPECT_EQ(0, m_bank.Accepted());
    // A reply with 24 bytes, a zero count and no body: 30 bytes, one fewer than the shortest reply
    // accepted above.
    m_bank.Script({Expect(Base64Decode(kFrame)), peers::Send(std::string(24, 'H') + "000000")});
    EXPECT_EQ(1, Ask(kFrame, &answer));
    EXPECT_EQ("返回业务报文处理失败,原因： 响应报文长度小于30", Err());
    EXPECT_EQ("(null)", answer);
}

TEST_F(HbrTest, BatchFileTriesPausesAndAnswersWhatIsMissing) {
    EXPECT_EQ(BatchAnswer("1", "文件(b.txt)不存在", "0", ""),
              Batch("<FILENAME>b.txt</FILENAME><FILEPATH>" + Dl() + "</FILEPATH><TOTALCOUNT>3</TOTALCOUNT>"
                    "<SLEEPTM>2</SLEEPTM>"));
    // Three tries with a SLEEPTM of 2 add up to 6000 on the fake clock, so there is a pause for
    // every try and not just between tries.
    EXPECT_EQ(6000, m_clock.Slept());
    // The reason is in the error text as well as in ERRMSG, although the call returned 0.
    EXPECT_EQ("文件(b.txt)不存在", Err());
    EXPECT_EQ(3u, LogsWith("下载失败").size());
}

TEST_F(HbrTest, BatchFileFieldsAreChecked) {
    EXPECT_EQ(BatchAnswer("1", "请求报文中TOTALCOUNT或SLEEPTM格式不正确", "2", ""),
              Batch("<FILENAME>b.txt</FILENAME><TOTALCOUNT>3a</TOTALCOUNT>"));
    EXPECT_EQ(BatchAnswer("1", "请求报文中FILENAME为空", "2", ""), Batch("<TOTALCOUNT>1</TOTALCOUNT>"));
    // Only the return code is checked for a name with a path in it; the wording of the refusal is
    // left open.
    EXPECT_THAT(Batch("<FILENAME>../b.txt</FILENAME><TOTALCOUNT>1</TOTALCOUNT>"), HasSubstr("<RETCOD>1</RETCOD>"));
    // Bad fields are refused before the first try, so no time passes.
    EXPECT_EQ(0, m_clock.Slept());
}

TEST_F(HbrTest, BatchFileArrivesIsAnsweredAndLeavesNothingBehind) {
    testsupport::WriteFileBytes(Dl() + "/b.txt", "CANARY-BATCH");
    EXPECT_EQ(BatchAnswer("0", "", "1", "CANARY-BATCH"),
              Batch("<FILENAME>b.txt</FILENAME><FILEPATH>" + Dl() + "</FILEPATH><TOTALCOUNT>2</TOTALCOUNT>"));
    // The fetched copy must be gone from FLPATH once its content is in the answer.
    EXPECT_NE(0, ::access((Fl() + "/b.txt").c_str(), F_OK));
    const std::string logs = AllLogs();
    EXPECT_THAT(logs, ::testing::Not(HasSubstr("CANARY-BATCH")));
    // The content travels as Base64 in the answer, so the logs are searched for that form too.
    EXPECT_THAT(logs, ::testing::Not(HasSubstr(Base64Encode("CANARY-BATCH"))));
}

TEST_F(HbrTest, BatchFileWithoutTriesAnswersFromTheLocalFolder) {
    // The file lies in FLPATH and not in DLPATH. An empty TOTALCOUNT means no fetch, so only a
    // local file can be answered, and it is deleted afterwards like a fetched one.
    testsupport::WriteFileBytes(Fl() + "/b.txt", "left");
    EXPECT_EQ(BatchAnswer("0", "", "1", "left"), Batch("<FILENAME>b.txt</FILENAME><TOTALCOUNT></TOTALCOUNT>"));
    EXPECT_NE(0, ::access((Fl() + "/b.txt").c_str(), F_OK));
}

}  // namespace
