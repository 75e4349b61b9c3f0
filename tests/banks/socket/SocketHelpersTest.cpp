// The steps the socket adapters share: the control-block cut, the length head, the log masks
// of file contents, local names and the receipt answer.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "banks/common/BankFileTransfer.h"
#include "banks/common/FileContentMask.h"
#include "banks/common/KpxDataCut.h"
#include "banks/socket/CBsrBank.h"
#include "banks/socket/CMzhBank.h"
#include "banks/socket/CXmbaBank.h"
#include "banks/socket/common/ApReplyFamily.h"
#include "banks/socket/common/LengthHead.h"
#include "banks/socket/common/ReceiptAnswer.h"
#include "banks/socket/common/SocketSetup.h"
#include "foundation/LogLine.h"
#include "foundation/TException.h"
#include "support/TestSupport.h"

namespace {

// The cut takes the text from the first start tag to its end tag and removes it wherever the same
// text occurs. A second block with other content therefore stays, and a message without a complete
// block, or with the tags in the wrong order, comes back unchanged.
TEST(KpxDataCutTest, RemovesEveryCopyOfTheFirstBlockOnly) {
    const std::string block = "<KPXDATA><FILEFLAG>1</FILEFLAG></KPXDATA>";
    const struct { const char* name; std::string message; std::string cut; } cases[] = {
        {"one block", "<ap>" + block + "</ap>", "<ap></ap>"},
        {"the same block twice", block + "<ap/>" + block, "<ap/>"},
        {"a different second block stays", block + "<KPXDATA>x</KPXDATA>", "<KPXDATA>x</KPXDATA>"},
        {"an empty block", "<ap><KPXDATA></KPXDATA></ap>", "<ap></ap>"},
        {"no block", "<ap/>", "<ap/>"},
        {"no end tag", "<KPXDATA><ap/>", "<KPXDATA><ap/>"},
        {"end before start", "</KPXDATA><KPXDATA>", "</KPXDATA><KPXDATA>"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.cut, CutKpxDataBlock(c.message)) << c.name;
}

// The fill decides only where the padding goes. A value that uses all ten places, 9999999999, is
// still accepted, and zero gives ten zeros.
TEST(LengthHeadTest, FillsTheWidthThreeWaysAndRefusesMoreDigits) {
    EXPECT_EQ("0000000123", LengthHead(123, 10, HeadFill::kZeroLeft));
    EXPECT_EQ("       123", LengthHead(123, 10, HeadFill::kBlankLeft));
    EXPECT_EQ("123       ", LengthHead(123, 10, HeadFill::kBlankRight));
    EXPECT_EQ("9999999999", LengthHead(9999999999ULL, 10, HeadFill::kZeroLeft));
    EXPECT_EQ("0000000000", LengthHead(0, 10, HeadFill::kZeroLeft));
    EXPECT_EQ("0000000003abc", FrameWithLengthHead("abc", 10, HeadFill::kZeroLeft));
    // Eleven digits do not fit a ten-character head, whatever the fill.
    for (HeadFill fill : {HeadFill::kZeroLeft, HeadFill::kBlankLeft, HeadFill::kBlankRight}) {
        // Returning normally is the failure here, hence the ADD_FAILURE behind the call; the catch
        // then checks the text that the host would see.
        try {
            LengthHead(10000000000ULL, 10, fill);
            ADD_FAILURE() << "no failure";
        } catch (const TException& e) {
            EXPECT_EQ("发送报文过长！", e.GetMsg());
        }
    }
}

TEST(FileContentMaskTest, HidesEachContentWithItsSize) {
    // Each element is masked with its own byte count, 6 for "secret" and 0 for the empty one, so
    // the log still shows whether content was there.
    EXPECT_EQ("<a><FILECONT>文件内容日志中不显示(6字节)</FILECONT><FILECONT>文件内容日志中不显示(0字节)</FILECONT></a>",
              MaskElementContents("<a><FILECONT>secret</FILECONT><FILECONT></FILECONT></a>", {"FILECONT"}));
    // A text passed as third argument replaces the standard one completely, and no size is added
    // to it.
    EXPECT_EQ("<serial_record>X</serial_record><filcot>X</filcot>",
              MaskElementContents("<serial_record>s1</serial_record><filcot>s2</filcot>", {"serial_record", "filcot"}, "X"));
    // Without its end tag the rest of the text is content.
    EXPECT_EQ("<FILECONT>文件内容日志中不显示(9字节)", MaskElementContents("<FILECONT>secret...", {"FILECONT"}));
    // Content here runs from the marker to the blank line. The second one has no blank line behind
    // it, so it runs to the end of the text and counts 2 bytes.
    EXPECT_EQ("</ap>file_content=文件内容日志中不显示(6字节)\r\n\r\nfile_content=文件内容日志中不显示(2字节)",
              MaskMarkedContent("</ap>file_content=secret\r\n\r\nfile_content=ab", "file_content=", "\r\n\r\n"));
    EXPECT_EQ("<a/>", MaskElementContents("<a/>", {"FILECONT"}));
    // The log line breaks between adjacent tags, so a body sent on one line is logged over
    // several.
    EXPECT_EQ("[P]: <a>\r\n<b/>\r\n</a>", LogLine("[P]: ", "<a><b/></a>"));
}

TEST(BankFileNamesTest, JoinsWithOneSeparatorAndTakesTheLastComponent) {
    EXPECT_EQ("/r/Data", JoinLocalPath("/r", "Data"));
    EXPECT_EQ("/r/Data", JoinLocalPath("/r/", "Data"));
    // A trailing backslash counts as a separator as well and is replaced, so the joined path has a
    // single slash.
    EXPECT_EQ("/r/Data", JoinLocalPath("/r\\", "Data"));
    EXPECT_EQ("f.txt", LastPathComponent("/out/day\\f.txt"));
    EXPECT_EQ("f.txt", LastPathComponent("f.txt"));
    // A path that ends in a separator has an empty last component, not the folder's name.
    EXPECT_EQ("", LastPathComponent("dir/"));
    // "\xD5\x5C" is one double-byte character, not a folder and a separator.
    EXPECT_EQ("a\xD5\x5C.txt", LastPathComponent("d\\a\xD5\x5C.txt"));
    char err[128] = {0};
    // ".." contains no separator but still leads out of the folder, so it is refused, with the
    // reason written to the caller's buffer.
    EXPECT_FALSE(CheckPlainFileName("..", err, sizeof err));
    EXPECT_NE(std::string::npos, std::string(err).find("不合法")) << err;
    EXPECT_TRUE(CheckPlainFileName("a.txt", err, sizeof err));
}

// The name goes in as the bank spelled it and comes back as the directory has it. Callers must use
// the returned spelling, since on a case-sensitive file system the first one may not open.
TEST(BankFileNamesTest, FindsNamesLiterallyIgnoringCase) {
    testsupport::ScopedTempDir dir;
    testsupport::WriteFileBytes(dir.PathOf("Reply.TXT"), "x");
    testsupport::WriteFileBytes(dir.PathOf("a*b"), "x");
    std::string name = "reply.txt";
    EXPECT_TRUE(FindNameIgnoringCase(dir.Path(), name));
    EXPECT_EQ("Reply.TXT", name);
    name = "*.TXT";  // a pattern is a name like any other
    EXPECT_FALSE(FindNameIgnoringCase(dir.Path(), name));
    // The asterisk matches only itself, so "A*B" finds the file "a*b" through its letters and not
    // as a pattern.
    name = "A*B";
    EXPECT_TRUE(FindNameIgnoringCase(dir.Path(), name));
    EXPECT_EQ("a*b", name);
    name = "?eply.txt";
    EXPECT_FALSE(FindNameIgnoringCase(dir.Path(), name));
}

TEST(ReceiptAnswerTest, WritesTheFieldsAsElementText) {
    // The ampersand and both angle brackets are escaped while quotes stay as they are, which is
    // enough for element text but would not be for an attribute value.
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<ROOT><KPXDATA>\r\n\t<RETCOD>0</RETCOD>\r\n\t<FILNAM>a&amp;b</FILNAM>"
              "\r\n\t<ERRMSG>\"x\" &lt;y&gt; 'z'</ERRMSG>\r\n</KPXDATA>\r\n</ROOT>",
              BuildRootKpxAnswer({{"RETCOD", "0"}, {"FILNAM", "a&b"}, {"ERRMSG", "\"x\" <y> 'z'"}}));
}

// A filled record and a self-closed one are both replaced. With neither in the text the result is
// false, and the caller has to add the record in another way.
TEST(SerialRecordTest, ReplacesTheFirstRecordOrAnEmptyOne) {
    std::string text = "<ap><body><serial_record>old</serial_record></body></ap>";
    EXPECT_TRUE(ReplaceSerialRecord(text, "new"));
    EXPECT_EQ("<ap><body><serial_record>new</serial_record></body></ap>", text);
    text = "<ap><body><serial_record/></body></ap>";
    EXPECT_TRUE(ReplaceSerialRecord(text, "new"));
    EXPECT_EQ("<ap><body><serial_record>new</serial_record></body></ap>", text);
    text = "<ap/>";
    EXPECT_FALSE(ReplaceSerialRecord(text, "new"));
}

// The file is text: an "&" keeps the answer well-formed and a closing tag in it adds no element.
TEST(SerialRecordTest, EscapesTheFileText) {
    std::string text = "<ap><body><serial_record/></body></ap>";
    EXPECT_TRUE(ReplaceSerialRecord(text, "A&B \"1\" </serial_record><x/>"));
    EXPECT_EQ("<ap><body><serial_record>A&amp;B \"1\" &lt;/serial_record&gt;&lt;x/&gt;</serial_record></body></ap>", text);
}

// Counts matches that do not overlap, moving on by the length of the part. The part must not be
// empty: the search position would then stand still and the loop would not end.
std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Without a socket connector the adapter still exists; the failed set-up is shown, not fatal.
TEST(SocketSetupTest, ShowsAMissingSocketOnStandardError) {
    // Standard error is captured around construction, because the message is written while the
    // adapter is being built. The inner blocks destroy each bank before the captured text is read.
    testing::internal::CaptureStderr();
    { Norvabank::CXmbaBank family(4); }
    { Norvabank::CBsrBank own(4); }
    const std::string shown = testing::internal::GetCapturedStderr();
    // One message from each of the two adapters: CBsrBank reports the failure just as CXmbaBank
    // does.
    EXPECT_EQ(2u, CountOf(shown, "SOCKET创建失败\n")) << shown;
    testing::internal::CaptureStderr();
    { Norvabank::CXmbaBank bank(2); }
    EXPECT_EQ(0u, CountOf(testing::internal::GetCapturedStderr(), "SOCKET"));
}

// A set-up that throws is shown with the adapter's own text and its reason.
TEST(SocketSetupTest, ShowsAFailedSetUpWithTheAdaptersText) {
    // The two texts differ in the spelling of SOCKET and Socket, so a mix-up between them fails
    // the test.
    const struct {
        const char* text;
        const char* shown;
    } rows[] = {{kSocketSetupFailed, "设置SOCKET通讯参数失败!坏参数\n"},
                {Norvabank::CMzhBank::kSocketSetupFailedText, "设置Socket通讯参数失败!坏参数\n"}};
    for (const auto& row : rows) {
        // Built before the capture starts, so whatever its own set-up prints is not counted with
        // the failure provoked below.
        Norvabank::CXmbaBank bank(2);
        testing::internal::CaptureStderr();
        // The factory throws instead of returning a connector. The exception must not leave
        // SetSocketContext: it is turned into the given text, followed by the reason and a line
        // feed.
        SetSocketContext(bank, []() -> std::unique_ptr<CSocketRev> { throw TException("坏参数"); }, {}, row.text);
        EXPECT_EQ(1u, CountOf(testing::internal::GetCapturedStderr(), row.shown));
    }
}

}  // namespace
