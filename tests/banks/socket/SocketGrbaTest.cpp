// CGrbaBank through the exports: the six-digit head that counts itself, batch-file uploads, the
// detail file put into the answer and, above MAXFIL, split into pieces the host walks locally.
#include <gmock/gmock.h>

#include <string>

#include "SocketBanksFixture.h"
#include "banks/socket/CGrbaBank.h"

namespace {

using peers::Expect;
using peers::TcpBankSimulator;
using sockettest::SocketBanksTest;
using ::testing::HasSubstr;

// The FILEDATA text of an answer.
std::string FileData(const std::string& answer) {
    // The 10 is the length of the opening tag. The answer must hold both tags: on a miss, npos
    // plus 10 wraps round to 9 and the result would be unrelated text.
    const std::size_t from = answer.find("<FILEDATA>") + 10;
    return answer.substr(from, answer.find("</FILEDATA>") - from);
}

class GrbaTest : public SocketBanksTest {
protected:
    int StartGrba(const std::string& extra = std::string()) { return Start("GRB", "A", m_bank.Port(), extra); }
    TcpBankSimulator m_bank{peers::Framing::LengthHead(6, 0, 6, true)};
};

// The head includes its own six characters, so an empty request goes out as 000006 and the longest
// body is 999993 bytes, giving 999999. One byte more would need 1000000, seven digits, and is
// refused.
TEST_F(GrbaTest, HeadCountsItselfUpToSixDigits) {
    m_bank.Script({Expect("000006"), m_bank.Reply("<msg/>")});
    m_bank.Script({Expect("999999" + std::string(999993, 'x')), m_bank.Reply("<msg/>")});
    ASSERT_EQ(0, StartGrba()) << Err();
    std::string answer;
    ASSERT_EQ(0, Ask("", &answer)) << Err();
    EXPECT_EQ("<msg/>", answer);
    ASSERT_EQ(0, Ask(std::string(999993, 'x'), &answer)) << Err();
    // Two scripts were laid down for the two requests that succeed; this third one has none, as it
    // must fail before anything is sent.
    EXPECT_EQ(1, Ask(std::string(999994, 'x'), &answer));
    EXPECT_THAT(Err(), HasSubstr("发送报文过长！"));
    EXPECT_EQ("", m_bank.Mismatch());
}

TEST_F(GrbaTest, PaymentUploadsItsBatchFileAndCutsTheBlock) {
    // What remains after the cut is 7 bytes, the msg element and the x behind it; with the 6 of
    // the head that makes 13.
    m_bank.Script({Expect("000013<msg/>x"), m_bank.Reply("<msg/>")});
    ASSERT_EQ(0, StartGrba("UPPATH=" + Up())) << Err();
    std::string answer;
    ASSERT_EQ(0, Ask("<KPXDATA><FILENAME>b.txt</FILENAME><FILECONT>CANARY-BATCH</FILECONT></KPXDATA><msg/>x", &answer,
                     "TRSCOD=AGENTPAY"))
        << Err();
    EXPECT_EQ("CANARY-BATCH", testsupport::ReadFileBytes(Up() + "/b.txt"));
    // The batch content is in the request, so each log entry is checked to make sure that none
    // repeats it in clear.
    for (const auto& entry : Logs()) EXPECT_THAT(entry.text, ::testing::Not(HasSubstr("CANARY-BATCH")));
    // A block with a file name but no FILECONT is an error under this code, not an upload of an
    // empty file.
    EXPECT_EQ(1, Ask("<KPXDATA><FILENAME>b.txt</FILENAME></KPXDATA>", &answer, "TRSCOD=AGENTDEDUCT"));
    EXPECT_THAT(Err(), HasSubstr("请求报文FILECONT为空！"));
}

TEST_F(GrbaTest, SmallDetailFileGoesIntoTheAnswer) {
    testsupport::WriteFileBytes(Dl() + "/d.txt", "line1\nline2\n");
    // The reply is deliberately not well-formed: main_data is closed twice. The expected answer
    // keeps both tags and puts FILEDATA straight after the closing one, so the place is found by
    // text and not through a parsed document.
    m_bank.Script({Expect("000006"), m_bank.Reply("<msg><FILENM>d.txt</FILENM><main_data/></main_data></msg>")});
    ASSERT_EQ(0, StartGrba("DWLCOD=Q01")) << Err();
    std::string answer;
    ASSERT_EQ(0, Ask("", &answer)) << Err();
    EXPECT_EQ("<msg><FILENM>d.txt</FILENM><main_data/></main_data><FILEDATA>line1\nline2\n</FILEDATA></msg>", answer);
}

TEST_F(GrbaTest, BigDetailFileIsSplitAndWalkedLocally) {
    // Lines of 100 bytes are added until the size reaches 5242880, which takes 52429 lines and
    // gives 5242900 bytes. Whole lines matter because the pieces must join to the same bytes.
    std::string big;
    const std::string line(99, 'l');
    while (big.size() < 5u * 1048576u) big += line + "\n";  // 5 MiB of whole lines
    testsupport::WriteFileBytes(Dl() + "/big.txt", big);
    // The file is named in HPANWJ here, where the small-file test uses FILENM; both tags lead to
    // the detail file.
    m_bank.Script({Expect("000006"), m_bank.Reply("<msg><HPANWJ>big.txt</HPANWJ><main_data></main_data></msg>")});
    ASSERT_EQ(0, StartGrba("DWLCOD=Q01")) << Err();
    std::string answer;
    ASSERT_EQ(0, Ask("", &answer)) << Err();
    // The first answer already carries piece 1 and names piece 2 as the next one to ask for.
    EXPECT_THAT(answer, HasSubstr("<KPXDATA>\r\n<FILENAME>big.txt002</FILENAME>\r\n</KPXDATA>\r\n</msg>"));
    std::string joined = FileData(answer);
    std::string next = "big.txt002";
    // Starts at 1 for the piece that came with the bank's answer.
    int pieces = 1;
    // Follows the name given in each answer until it is empty, which marks the last piece. The
    // assertion inside ends the test on a failed request, so a broken chain cannot loop on an old
    // answer.
    while (!next.empty()) {
        ASSERT_EQ(0, Ask("<KPXDATA><BUSETYPE>GETLOCALDTLFILE</BUSETYPE><FILENAME>" + next + "</FILENAME></KPXDATA>",
                         &answer))
            << Err();
        EXPECT_THAT(answer, ::testing::StartsWith("YQ264000000000000000BBBB#<?xml version=\"1.0\" encoding=\"gbk\"?>\r\n"));
        joined += FileData(answer);
        const std::size_t at = answer.find("<FILENAME>") + 10;
        next = answer.substr(at, answer.find("</FILENAME>") - at);
        ++pieces;
    }
    EXPECT_EQ(3, pieces);
    EXPECT_EQ(big, joined);
    // One connection in all, the one for the first request.
    EXPECT_EQ(0, m_bank.Accepted() - 1);  // the pieces never reach the bank
}

// MAXFIL and SIGSIZ 0: every line of the detail file is a piece of its own.
TEST_F(GrbaTest, PiecesGoOnPast999WithFourDigits) {
    std::string lines;
    for (int i = 1; i <= 1001; ++i) lines += "L" + std::to_string(i) + "\n";
    testsupport::WriteFileBytes(Dl() + "/d.txt", lines);
    m_bank.Script({Expect("000006"), m_bank.Reply("<msg><FILENM>d.txt</FILENM><main_data></main_data></msg>")});
    ASSERT_EQ(0, StartGrba("DWLCOD=Q01 ;MAXFIL=0 ;SIGSIZ=0")) << Err();
    std::string answer;
    ASSERT_EQ(0, Ask("", &answer)) << Err();
    EXPECT_EQ("L1\n", FileData(answer));
    // Piece 999 is asked for straight after the first answer, so pieces need not be walked in
    // order. The suffix has at least three digits and simply grows: 999 is followed by 1000, not
    // by 000. The last row expects an empty next name.
    const struct {
        const char* piece;
        const char* data;
        const char* next;
    } rows[] = {{"d.txt999", "L999\n", "d.txt1000"}, {"d.txt1000", "L1000\n", "d.txt1001"}, {"d.txt1001", "L1001\n", ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.piece);
        ASSERT_EQ(0, Ask(std::string("<KPXDATA><BUSETYPE>GETLOCALDTLFILE</BUSETYPE><FILENAME>") + row.piece +
                             "</FILENAME></KPXDATA>",
                         &answer))
            << Err();
        EXPECT_EQ(row.data, FileData(answer));
        EXPECT_THAT(answer, HasSubstr(std::string("<FILENAME>") + row.next + "</FILENAME>"));
    }
}

TEST_F(GrbaTest, LocalPieceRequestsTakeOnlyPieceNames) {
    ASSERT_EQ(0, StartGrba()) << Err();
    std::string answer;
    // A path, a name without a number and a number with a letter in it are each refused. The name
    // comes from the host and selects a local file, so only the piece pattern may pass.
    for (const char* name : {"../x001", "abc", "x00a"}) {
        EXPECT_EQ(1, Ask(std::string("<KPXDATA><BUSETYPE>GETLOCALDTLFILE</BUSETYPE><FILENAME>") + name +
                             "</FILENAME></KPXDATA>",
                         &answer))
            << name;
        EXPECT_EQ("(null)", answer);
    }
    // The name has the right form but there is no such piece, so the failure is the missing file
    // and not the pattern.
    EXPECT_EQ(1, Ask("<KPXDATA><BUSETYPE>GETLOCALDTLFILE</BUSETYPE><FILENAME>none001</FILENAME></KPXDATA>", &answer));
    EXPECT_THAT(Err(), HasSubstr("文件不存在"));
    EXPECT_EQ(0, m_bank.Accepted());
}

}  // namespace
