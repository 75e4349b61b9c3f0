// ABC: the ENCODE-flag head of both versions, A's ap answer with its configured word
// replacement and the batch file put in as RespPrvData, U's upload and cut.
#include <gmock/gmock.h>

#include <string>

#include "SocketBanksFixture.h"
#include "banks/socket/common/PieceSplit.h"
#include "foundation/FileUtils.h"

namespace {

using peers::Expect;
using peers::TcpBankSimulator;
using sockettest::SocketBanksTest;
using testing::HasSubstr;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// Runs the ABC adapter through the exported functions against a simulated bank, checking the bytes
// the bank gets and the answer the host gets. Exchange carries a whole round: it scripts the
// simulator, starts the adapter on its port, asks, compares and releases, so a test can chain
// rounds with other settings. The scratch folders outlive a round, which lets AbcuBatchTest split
// a file in one round and fetch its pieces in the next. The PieceSplitTest cases call the split
// functions directly on a folder, with no adapter or bank.
const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"GBK\"?>";

class AbcTest : public SocketBanksTest {
protected:
    // One exchange: what the bank must get, the body it answers (behind its head), the host's answer.
    void Exchange(const std::string& version, const std::string& extra, const std::string& request,
                  const std::string& bankGets, const std::string& body, std::string* answer, int rc = 0) {
        // Lives for one round and is still there when Release runs. A failed ASSERT leaves only
        // this helper: the calling test goes on, and the adapter is then released in TearDown.
        TcpBankSimulator bank;
        // The answer's head is seven bytes: a flag, then the body's length, left-aligned and
        // filled with spaces to six. The body <r/> goes out behind 0, 4 and five spaces.
        bank.Script({Expect(bankGets), peers::Send("0" + Pad(body.size()) + body)});
        ASSERT_EQ(0, Start("ABC", version, bank.Port(), extra)) << Err();
        EXPECT_EQ(rc, Ask(request, answer)) << Err();
        EXPECT_EQ("", bank.Mismatch());
        ::Release();
    }
    // n may have at most six digits: the subtraction is unsigned, so a seventh digit would wrap it
    // to a huge fill count. 532 gets three spaces, 999999 none.
    static std::string Pad(std::size_t n) {
        std::string digits = std::to_string(n);
        return digits + std::string(6 - digits.size(), ' ');
    }
};

TEST_F(AbcTest, HeadFlagFollowsEncode) {
    const std::string body(532, 'b');
    std::string answer;
    // Of the settings tried here just ENCODE=1 sets the flag; 0, 2 and no ENCODE all give 0.
    Exchange("A", "ENCODE=1", body, "1532   " + body, "<ap/>", &answer);
    Exchange("A", "ENCODE=0", body, "0532   " + body, "<ap/>", &answer);
    Exchange("A", "ENCODE=2", body, "0532   " + body, "<ap/>", &answer);
    // Version A sends the KPXDATA block along: 9 + 4 + 10 bytes of block and 1 for the x make the
    // 24 in the head.
    Exchange("A", "", "<KPXDATA><A/></KPXDATA>x", "024    <KPXDATA><A/></KPXDATA>x", "<ap/>", &answer);
    EXPECT_THAT(answer, HasSubstr("<ap/>"));
}

TEST_F(AbcTest, UCutsTheBlockAndTheDeclarations) {
    std::string answer;
    // The length is counted after the cuts: declaration and block are gone, so the head says 4,
    // for <a/> alone.
    Exchange("U", "", "<?xml version=\"1.0\" encoding=\"GB2312\"?><a/><KPXDATA><FILEFLAG>0</FILEFLAG></KPXDATA>",
             "04     <a/>", "<r/>", &answer);
    EXPECT_EQ("<r/>", answer);
    // The leading declaration goes, the one behind <a/> stays: 4 + 21 bytes make 25, here behind
    // flag 1.
    Exchange("N", "ENCODE=1", std::string(kDeclaration) + "<a/><?xml version='1.0'?>", "125    <a/><?xml version='1.0'?>",
             "<r/>", &answer);
}

TEST_F(AbcTest, UUploadsBeforeSending) {
    std::string answer;
    Exchange("U", "",
             "<KPXDATA><FILEFLAG>1</FILEFLAG><FILENAME>p.txt</FILENAME><FILECONT>a b</FILECONT></KPXDATA><a/>",
             "04     <a/>", "<r/>", &answer);
    // The block never reaches the bank; its FILECONT lands in FLPATH under FILENAME, inner space
    // kept.
    EXPECT_EQ("a b", ReadFileBytes(Fl() + "/p.txt"));
    TcpBankSimulator bank;
    ASSERT_EQ(0, Start("ABC", "U", bank.Port())) << Err();
    EXPECT_EQ(1, Ask("<KPXDATA><FILEFLAG>1</FILEFLAG><FILENAME>../p.txt</FILENAME><FILECONT>x</FILECONT></KPXDATA>",
                     &answer));
    EXPECT_EQ("预处理业务报文失败:文件名[../p.txt]不合法:含有路径分隔符", Err());
    // The refused name stops the request before a connection is made, so the bank sees nothing at
    // all.
    EXPECT_EQ(0, bank.Accepted());
}

TEST_F(AbcTest, LongestBodyGoesAndOneMoreIsRefused) {
    // The largest length six digits can hold; the head then has no space between length and body.
    const std::string longest(999999, 'x');
    std::string answer;
    Exchange("A", "", longest, "0999999" + longest, "<ap/>", &answer);
    for (const char* version : {"A", "U"}) {
        TcpBankSimulator bank;
        ASSERT_EQ(0, Start("ABC", version, bank.Port())) << Err();
        // One byte more needs a seventh digit. Both versions refuse it while preparing the
        // request, before connecting.
        EXPECT_EQ(1, Ask(std::string(1000000, 'x'), &answer));
        EXPECT_EQ("预处理业务报文失败:报文长度过长", Err()) << version;
        EXPECT_EQ(0, bank.Accepted());
        ::Release();
    }
}

TEST_F(AbcTest, ABatchFileBecomesRespPrvData) {
    // Holds what must vanish on the way into the answer: outer spaces, the semicolon, the line
    // break, the full-width space and the X. The space inside "3 4" must survive.
    WriteFileBytes(Dl() + "/b.txt", "  1 ;2\r\n3 4　X  ");
    std::string answer;
    // The lists pair up by position: X becomes nothing, Y a space. The file is found in DLPATH as
    // b.txt although the bank names it out/b.txt.
    Exchange("A", "OLDSTR=X|Y ;NEWSTR=empty|blank", "q", "01     q",
             "<ap><FileFlag>1</FileFlag><Cmp><BatchFileName>out/b.txt</BatchFileName>"
             "<RespPrvData>old</RespPrvData></Cmp><T>aYb</T></ap>",
             &answer);
    EXPECT_THAT(answer, HasSubstr("<RespPrvData>123 4</RespPrvData>"));
    // The content takes the place of what the bank had put in RespPrvData; it is not added to it.
    EXPECT_THAT(answer, Not(HasSubstr("old")));
    EXPECT_THAT(answer, HasSubstr("<T>a b</T>"));
    // Fetching leaves a copy in FLPATH under the bare name.
    EXPECT_TRUE(FileExists(Fl() + "/b.txt"));
    // Lists of different length change nothing; no flag fetches nothing.
    Exchange("A", "OLDSTR=X|Y ;NEWSTR=empty", "q", "01     q",
             "<ap><FileFlag>0</FileFlag><Cmp><BatchFileName>none.txt</BatchFileName></Cmp><T>XY</T></ap>", &answer);
    EXPECT_THAT(answer, HasSubstr("<T>XY</T>"));
    EXPECT_EQ(std::vector<std::string>{}, LogsWith("123 4"));
}

TEST_F(AbcTest, AFailures) {
    struct { std::string body; std::string text; } cases[] = {
        {"", "返回业务报文处理失败,原因： 银行返回的报文为空"},
        {"<ap><x></ap>", "返回业务报文处理失败,原因： 返回XML报文格式有误!"},
        {"<ap><FileFlag>1</FileFlag><Cmp><BatchFileName>..</BatchFileName></Cmp></ap>",
         "返回业务报文处理失败,原因： 文件名[..]不合法:不能是.或.."},
    };
    for (const auto& c : cases) {
        std::string answer;
        // The bank does its part in each case, so the exchange itself matches; the failure comes
        // from handling the answer, and the host gets no answer text even though bytes had
        // arrived.
        Exchange("A", "", "q", "01     q", c.body, &answer, 1);
        EXPECT_EQ("(null)", answer);
        // Compares the beginning only, so a detail behind the text does not matter.
        EXPECT_THAT(Err(), testing::StartsWith(c.text)) << c.body;
    }
}

}  // namespace

namespace {

class AbcuBatchTest : public AbcTest {
protected:
    static std::string Reply(const std::string& name) {
        return "<ap><FileFlag>1</FileFlag><Cmp><BatchFileName>" + name + "</BatchFileName></Cmp></ap>";
    }
    // Asks for one stored piece. This request is answered from FLPATH and needs no scripted bank.
    int Piece(const std::string& name, std::string* answer) {
        return Ask("<KPXDATA><BUSETYPE>GETLOCALDTLFILE</BUSETYPE><FILENAME>" + name + "</FILENAME></KPXDATA>", answer);
    }
};

TEST_F(AbcuBatchTest, AFileOfTheLimitGoesWhole) {
    // 2097151 + 1 = 2097152 bytes, exactly 2 MB: the largest file that still goes whole without
    // MAXFIL.
    const std::string content = std::string(2097151, 'a') + "\n";
    WriteFileBytes(Dl() + "/w.txt", content);
    std::string answer;
    Exchange("U", "", "q", "01     q", Reply("w.txt"), &answer);
    EXPECT_EQ("<ap><FileFlag>1</FileFlag><Cmp><BatchFileName>w.txt</BatchFileName><RespPrvData1>" + content +
                  "</RespPrvData1></Cmp></ap>",
              answer);
    EXPECT_EQ(std::vector<std::string>{}, LogsWith(std::string(64, 'a')));
}

// One byte over the limit: pieces of whole lines, each just over the piece size (SIGSIZ 1 MB); the first
// comes with the answer, the rest one by one without the bank; an empty FILENAME ends the walk.
TEST_F(AbcuBatchTest, OneByteMoreIsSplitAndWalkedPieceByPiece) {
    // A line of exactly 1 MB, so that its line end takes a piece just past SIGSIZ=1.
    const std::string line(1048576, 'l');
    WriteFileBytes(Dl() + "/s.txt", line + "\r\n" + line + "\n" + "x");  // 2,097,153 bytes, no final LF
    std::string answer;
    Exchange("U", "SIGSIZ=1", "q", "01     q", Reply("s.txt"), &answer);
    // The CRLF of the file comes back as a plain LF, and the name of the next piece is put in
    // before the closing ap tag.
    EXPECT_EQ("<ap><FileFlag>1</FileFlag><Cmp><BatchFileName>s.txt</BatchFileName><RespPrvData1>" + line +
                  "\n</RespPrvData1></Cmp><KPXDATA>\r\n<FILENAME>s.txt002</FILENAME>\r\n</KPXDATA>\r\n</ap>",
              answer);
    // Piece 001 is deleted once its content is in the answer; the unsplit file stays.
    EXPECT_FALSE(FileExists(Fl() + "/s.txt001"));
    EXPECT_TRUE(FileExists(Fl() + "/s.txt"));
    TcpBankSimulator bank;
    // The adapter was released after the split, so the walk rests on the files in FLPATH and not
    // on state kept in memory.
    ASSERT_EQ(0, Start("ABC", "U", bank.Port())) << Err();
    EXPECT_EQ(0, Piece("s.txt002", &answer)) << Err();
    EXPECT_EQ("<ap><Cmp><RespPrvData1>" + line + "\n</RespPrvData1></Cmp><KPXDATA><FILENAME>s.txt003</FILENAME></KPXDATA></ap>",
              answer);
    EXPECT_EQ(0, Piece("s.txt003", &answer)) << Err();
    // The last line had no line end in the file; its piece has one.
    EXPECT_EQ("<ap><Cmp><RespPrvData1>x\n</RespPrvData1></Cmp><KPXDATA><FILENAME></FILENAME></KPXDATA></ap>", answer);
    // Each piece can be taken once: reading it deleted it, so asking again fails and a lost answer
    // cannot be repeated.
    EXPECT_EQ(1, Piece("s.txt003", &answer));
    EXPECT_EQ("读取文件[" + Fl() + "/s.txt003]失败，原因：文件不存在", Err());
    // Only plain piece names inside FLPATH are read and deleted.
    EXPECT_EQ(1, Piece("s.txt", &answer));
    EXPECT_EQ("文件名[s.txt]不合法:不是明细文件分段名", Err());
    // This path leads back to the same s.txt in FLPATH, which must still be there afterwards.
    EXPECT_EQ(1, Piece("../fl/s.txt", &answer));
    EXPECT_TRUE(FileExists(Fl() + "/s.txt"));
    EXPECT_EQ(0, bank.Accepted());
}

TEST_F(AbcuBatchTest, SettingsZipNamesAndLabels) {
    WriteFileBytes(Dl() + "/m.TXT", std::string(3000000, 'm'));
    WriteFileBytes(Dl() + "/b.ZIP", "zip");
    std::string answer;
    // 3,000,000 bytes are over the default limit but under MAXFIL=5, so the file is not split.
    Exchange("U", "MAXFIL=5", "q", "01     q", Reply("m.TXT"), &answer);
    EXPECT_NE(std::string::npos, answer.find(std::string(3000000, 'm')));
    // The ending .zip in lower case leaves the answer as it came, and nothing is fetched: DLPATH
    // has no b.zip. The upper-case ending below is treated like any other file.
    Exchange("U", "", "q", "01     q", Reply("b.zip"), &answer);
    EXPECT_EQ(Reply("b.zip"), answer);
    Exchange("U", "", "q", "01     q", Reply("b.ZIP"), &answer);
    EXPECT_THAT(answer, HasSubstr("<RespPrvData1>zip</RespPrvData1>"));
    // Labels are replaced in tags and in text alike, while the outer batch tags are dropped and
    // their content kept.
    Exchange("U", "", "q", "01     q", "<ap><批处理><成功笔数>3</成功笔数><d>成功金额</d></批处理></ap>", &answer);
    EXPECT_EQ("<ap><BATCH_SUCCCOUNT>3</BATCH_SUCCCOUNT><d>BATCH_SUCCAMT</d></ap>", answer);
}

// A folder in the piece's place cannot be deleted, by root neither.
TEST(PieceSplitTest, APieceThatCannotBeDeletedNamesTheErrorCode) {
    testsupport::ScopedTempDir dir{"pieces"};
    ASSERT_TRUE(CreateDirectories((dir.Path() + "/t.txt001").c_str()));
    // The file inside keeps the folder from being empty; that is the cause of error 39, ENOTEMPTY
    // on Linux.
    WriteFileBytes(dir.Path() + "/t.txt001/inside", "x");
    std::string content = "old";
    char err[256] = {0};
    EXPECT_FALSE(TakePiece(dir.Path(), "t.txt001", content, err, sizeof err));
    EXPECT_EQ("删除文件[" + dir.Path() + "/t.txt001]失败，原因：错误码:39, Directory not empty", std::string(err));
    // Content is emptied on failure, so a caller cannot pass on what the string held before.
    EXPECT_EQ("", content);
}

TEST(PieceSplitTest, CounterGoesOnWithFourDigitsAfterPiece999) {
    testsupport::ScopedTempDir dir{"pieces"};
    std::string lines;
    for (int i = 1; i <= 1001; ++i) lines += std::to_string(i) + "\n";
    WriteFileBytes(dir.Path() + "/t.txt", lines);
    char err[256] = {0};
    // With a piece size of 1 byte every line fills a piece by itself, so line i must end up in
    // piece i.
    ASSERT_TRUE(SplitBigFile(dir.Path(), "t.txt", 1, err, sizeof err)) << err;
    EXPECT_EQ("999\n", testsupport::ReadFileBytes(dir.Path() + "/t.txt999"));
    EXPECT_EQ("1000\n", testsupport::ReadFileBytes(dir.Path() + "/t.txt1000"));
    EXPECT_EQ("1001\n", testsupport::ReadFileBytes(dir.Path() + "/t.txt1001"));
    // The line end after 1001 does not open another, empty piece.
    EXPECT_FALSE(FileExists(dir.Path() + "/t.txt1002"));
    EXPECT_EQ("t.txt002", NextPieceName(dir.Path(), "t.txt001"));
    EXPECT_EQ("t.txt1000", NextPieceName(dir.Path(), "t.txt999"));
    EXPECT_EQ("t.txt1001", NextPieceName(dir.Path(), "t.txt1000"));
    // The next name is given only if that file exists; an empty string marks the last piece.
    EXPECT_EQ("", NextPieceName(dir.Path(), "t.txt1001"));
    EXPECT_TRUE(IsPieceName("t.txt1000"));
}

// The last three digits of piece 1999 are not all of its counter: the next is 2000.
TEST(PieceSplitTest, FourDigitCounterCarriesPast1999) {
    testsupport::ScopedTempDir dir{"pieces"};
    // Only these four files exist. The gap between 2000 and 9999 does no harm, as a lookup goes
    // just one number on.
    for (const char* name : {"d1999", "d2000", "d9999", "d10000"}) WriteFileBytes(dir.Path() + "/" + name, "x\n");
    EXPECT_EQ("d2000", NextPieceName(dir.Path(), "d1999"));
    EXPECT_EQ("d10000", NextPieceName(dir.Path(), "d9999"));
    EXPECT_EQ("", NextPieceName(dir.Path(), "d10000"));
}

}  // namespace
