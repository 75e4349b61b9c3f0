// The pieces every HTTP adapter shares: the <KPXDATA> block cut, the log line, the query-value
// encoder with its path and query checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "banks/common/KpxDataCut.h"
#include "banks/http/CFjnBank.h"
#include "banks/http/CGdrBank.h"
#include "banks/http/common/HookTexts.h"
#include "banks/http/common/QueryValue.h"
#include "foundation/LogLine.h"
#include "foundation/TException.h"

namespace {

using namespace httpframe;

TEST(KpxBlockCutTest, RemovesExactlyTheBlockAndKeepsEverythingElse) {
    struct Row {
        const char* message;
        bool found;
        const char* wire;
    };
    // In the first row the blank before the block and the CRLF after it both survive, so nothing
    // around the block is tidied. Without a block in the right order the result is false and the
    // wire text is empty.
    const Row rows[] = {
        {"<?xml version=\"1.0\"?>\r\n<R> <KPXDATA><A>1</A></KPXDATA>\r\n<body/></R>", true,
         "<?xml version=\"1.0\"?>\r\n<R> \r\n<body/></R>"},
        // every occurrence of the same block text goes
        {"<R><KPXDATA>x</KPXDATA><b/><KPXDATA>x</KPXDATA></R>", true, "<R><b/></R>"},
        // only the first block is the block; a second, different one stays
        {"<R><KPXDATA>x</KPXDATA><KPXDATA>y</KPXDATA></R>", true, "<R><KPXDATA>y</KPXDATA></R>"},
        {"<R><body/></R>", false, ""},
        {"<R></KPXDATA><KPXDATA></R>", false, ""},  // end tag first
        {"", false, ""},
    };
    for (const Row& row : rows) {
        std::string wire;
        EXPECT_EQ(row.found, CutKpxDataBlock(row.message, wire)) << row.message;
        EXPECT_EQ(row.wire, wire) << row.message;
    }
}

TEST(KpxBlockCutTest, BadMessageTextIsCutToTheLimitOrTheBuffer) {
    // Filled with a letter first, so a missing terminator would show up in the comparison.
    char big[400];
    std::memset(big, 'x', sizeof big);
    SetBadMessageText(big, sizeof big);
    EXPECT_STREQ(kBadMessageText, big);
    // Nine bytes leave eight for text. "KPX" and two GBK characters take 3 + 4 = 7; the eighth
    // byte would be half of the next character and is left out.
    char small[9];
    SetBadMessageText(small, sizeof small);
    EXPECT_EQ(std::string(kBadMessageText).substr(0, 7), small);  // "KPX" and two GBK characters, none split
}

// The break goes between ">" and "<" only, so "><><" gets two breaks, and text between tags stays
// on its line. An empty text leaves just the prefix.
TEST(LogLineTest, BreaksEveryTagPairOntoItsOwnLine) {
    EXPECT_EQ("[P]: \r\n<a>\r\n<b>x</b>\r\n</a>", LogLine("[P]: \r\n", "<a><b>x</b></a>"));
    EXPECT_EQ("p>\r\n<", LogLine("p", "><"));
    EXPECT_EQ("p>\r\n<>\r\n<", LogLine("p", "><><"));
    EXPECT_EQ("p", LogLine("p", ""));
}

TEST(QueryValueTest, EncodesEveryByteButTheUnreservedOnes) {
    EXPECT_EQ("p%20w%261", EncodeQueryValue("p w&1"));
    EXPECT_EQ("AZaz09-_.~", EncodeQueryValue("AZaz09-_.~"));
    // The length is passed because the text ends in a zero byte, which the plain constructor would
    // take as the end of the string.
    EXPECT_EQ("%2B%2F%3F%23%25%3D%0D%0A%00", EncodeQueryValue(std::string("+/?#%=\r\n\0", 9)));
    EXPECT_EQ("%D6%D0", EncodeQueryValue("中"));  // GBK bytes as they are
    EXPECT_EQ("", EncodeQueryValue(""));
}

TEST(QueryValueTest, PathPiecesThatWouldChangeTheUrlAreRefused) {
    // A percent sign is refused as such, so "%2e" cannot stand in for a dot. Two dots are refused
    // only as a whole path segment, which is why "a..b" passes below.
    const char* refused[] = {"a?b", "a#b", "a%2e", "a\\b", "a b", "a\tb", "a\rb", "..", "../x", "x/..", "x/../y",
                             "a\x7f"};
    for (const char* piece : refused) {
        // The failure line is reached only when the check lets the piece through; the catch then
        // compares the exact text, which names the field passed in.
        try {
            CheckPathPiece("BUSETYPE", piece);
            ADD_FAILURE() << piece;
        } catch (const TException& e) {
            EXPECT_EQ("请求报文中BUSETYPE含有非法字符", e.GetMsg()) << piece;
        }
    }
    // An empty piece is accepted, so a caller that needs a value must test for that itself.
    for (const char* piece : {"", "balQry", "corp/balQry", "a..b", ".x", "x.", "中文"}) {
        EXPECT_NO_THROW(CheckPathPiece("BUSETYPE", piece)) << piece;
    }
}

// Looser than the path check: "?", "&" and "%" pass, because the host has already written the
// query in its final form.
TEST(QueryValueTest, HostQueryTextsGoAsWrittenUnlessTheyHoldABlankHashOrControlByte) {
    for (const char* text : {"a b", "a#b", "a\nb", "a\x01"}) {
        EXPECT_THROW(CheckQueryText("URLPARAM", text), TException) << text;
    }
    for (const char* text : {"", "/p?a=1&b=%2B", "x=中&y=?"}) {
        EXPECT_NO_THROW(CheckQueryText("URLPARAM", text)) << text;
    }
}

TEST(QueryValueTest, MaskingHidesTheNamedValueOnly) {
    // The mask runs up to the next "&" or the end and has six stars whatever the length, even for
    // an empty value. In the last case the name stands in the path, not after "?" or "&", and is
    // left alone.
    EXPECT_EQ("/c/q.do?userPassword=******&SIGDATA=1", MaskUrlValue("/c/q.do?userPassword=pw1&SIGDATA=1", "userPassword"));
    EXPECT_EQ("/c?a=1&userPassword=******", MaskUrlValue("/c?a=1&userPassword=", "userPassword"));
    EXPECT_EQ("/c/userPassword=x", MaskUrlValue("/c/userPassword=x", "userPassword"));
}

}  // namespace

namespace {

// The send hooks alone: what the pipeline's parameter step would refuse first still has its text.
class GdrProbe : public Norvabank::CGdrBank {
public:
    // The using line makes the hook callable from the test, without Init or a connector.
    GdrProbe() : CGdrBank(4) {}
    using UrlPasswordFamily::PreRequestSendDataHandle;
};

class FjnProbe : public Norvabank::CFjnBank {
public:
    FjnProbe() : CFjnBank(4) {}
    using UrlPasswordFamily::PreRequestSendDataHandle;
};

// The expected text is a prefix followed by the reason, whereas FJN below reports the reason
// alone.
TEST(SendHookTest, GdrRefusesAMissingBlockThroughItsCatchText) {
    GdrProbe gdr;
    std::string message = "<R><body/></R>";
    char err[260] = {0};
    EXPECT_FALSE(gdr.PreRequestSendDataHandle(message, err, sizeof err));
    EXPECT_STREQ("处理发送报文错误，原因：KPX后台请求报文XML格式有误!", err);
}

TEST(SendHookTest, FjnCutsItsTextToTheBuffer) {
    FjnProbe fjn;
    std::string message = "<R/>";
    // Seven bytes leave six for text: "KPX" and one GBK character make 5, and a second character
    // would need 7.
    char err[7] = {0};
    EXPECT_FALSE(fjn.PreRequestSendDataHandle(message, err, sizeof err));
    EXPECT_EQ(std::string(httpframe::kBadMessageText).substr(0, 5), err);  // no half character
}

}  // namespace
