// What the draft adapter reads out of notices and requests, with the signing service stubbed:
// the signed parts and signatures each notice type checks, the journal's file name, and the
// head fields of a signed request.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <csignal>
#include <unistd.h>

#include "banks/files/ecd/CEcdBank.h"
#include "foundation/AtomicFile.h"
#include "foundation/FileUtils.h"
#include "support/TestSupport.h"

namespace {

struct Verified {
    std::vector<std::pair<std::string, std::string>> calls;  // content, signature
    bool accept = true;
    std::string text = "验签失败，签名不符";
};

bool Verify(void* context, const std::string& data, const std::string& signature, char* errBuf, int errLen) {
    auto& v = *static_cast<Verified*>(context);
    v.calls.emplace_back(data, signature);
    if (!v.accept) std::snprintf(errBuf, static_cast<std::size_t>(errLen), "%s", v.text.c_str());
    return v.accept;
}

using Calls = std::vector<std::pair<std::string, std::string>>;

// One notice with the outcome expected of CheckNoticeSignatures. An empty calls list is an
// expectation as well: the verifier must not have been asked, whether the notice passes or fails.
struct RuleCase {
    const char* name;
    std::string type;
    std::string notice;
    bool ok;
    std::string error;  // the whole text when the check fails
    Calls calls;        // what the signing service was asked, in order
};
void PrintTo(const RuleCase& row, std::ostream* os) { *os << row.name; }

const std::string k005 =
    "<R><CommercialDraftRegisterConfirmation>a</CommercialDraftRegisterConfirmation><CntrlBkSgntr>S5</CntrlBkSgntr></R>";
// ComrclDrft occurs twice, inside ReqInf and after it. The inner one belongs to the content
// checked against P, the tail one is checked against C, so taking the first ComrclDrft for the
// tail would pair C with the wrong element.
const std::string k034 =
    "<R><ReqInf><X>1</X><ComrclDrft>inner</ComrclDrft></ReqInf><ComrclDrft>tail</ComrclDrft>"
    "<PtcptSgntr>P</PtcptSgntr><CntrlBkSgntr>C</CntrlBkSgntr></R>";
// ReqInf is checked without its own tags (r), while the second content keeps its tags and runs
// from <Ctrct> to </BizCtrlInf>, taking in what lies between, here the empty Mid.
const std::string k203 =
    "<R><ReqInf>r</ReqInf><Ctrct>c</Ctrct><Mid/><BizCtrlInf>b</BizCtrlInf><PtcptSgntr>P</PtcptSgntr>"
    "<CntrlBkSgntr>C</CntrlBkSgntr></R>";

// Failing rows still list the calls made before the failure: NoTail has {"r", "P"} checked, then
// stops at the missing second content. The two duplicate rows append their element behind </R>,
// and it counts as a repeat even there. ECDSMSG999 passes k005 without a call, although content
// and signature are both present, because a type without a rule is accepted.
const RuleCase kRuleCases[] = {
    {"BusinessElementWithTags", "ECDSMSG005", k005, true, "",
     {{"<CommercialDraftRegisterConfirmation>a</CommercialDraftRegisterConfirmation>", "S5"}}},
    {"ReqInfInnerThenTailDraft", "ECDSMSG034", k034, true, "",
     {{"<X>1</X><ComrclDrft>inner</ComrclDrft>", "P"}, {"<ComrclDrft>tail</ComrclDrft>", "C"}}},
    {"ContractRunsToBizCtrlInf", "ECDSMSG203", k203, true, "",
     {{"r", "P"}, {"<Ctrct>c</Ctrct><Mid/><BizCtrlInf>b</BizCtrlInf>", "C"}}},
    {"TypeWithoutRow", "ECDSMSG999", k005, true, "", {}},
    {"AccessPointAnswerUnverified", "ECDSMSG052", "<R/>", true, "", {}},
    {"TrailingBlankIsAnotherType", "ECDSMSG005 ", "<R/>", true, "", {}},
    {"NoSignature", "ECDSMSG005",
     "<R><CommercialDraftRegisterConfirmation>a</CommercialDraftRegisterConfirmation></R>", false,
     "[验签 ECDSMSG005 - CntrlBkSgntr 失败]: 签名或验签内容为空", {}},
    {"NoContent", "ECDSMSG023", "<R><PtcptSgntr>P</PtcptSgntr></R>", false,
     "[验签 ECDSMSG023 - PtcptSgntr 失败]: 签名或验签内容为空", {}},
    {"BusinessElementTwice", "ECDSMSG005", k005 + "<CommercialDraftRegisterConfirmation>b</CommercialDraftRegisterConfirmation>",
     false, "[验签 ECDSMSG005 - CntrlBkSgntr 失败]: 验签内容元素重复", {}},
    {"TailDraftTwice", "ECDSMSG044", k034 + "<ComrclDrft>again</ComrclDrft>", false,
     "[验签 ECDSMSG044 - CntrlBkSgntr 失败]: 验签内容元素重复", {{"<X>1</X><ComrclDrft>inner</ComrclDrft>", "P"}}},
    {"NoTail", "ECDSMSG034", "<R><ReqInf>r</ReqInf><PtcptSgntr>P</PtcptSgntr><CntrlBkSgntr>C</CntrlBkSgntr></R>",
     false, "[验签 ECDSMSG034 - CntrlBkSgntr 失败]: 签名或验签内容为空", {{"r", "P"}}},
};

class NoticeRulesTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(NoticeRulesTest, ChecksWhatTheTypeSigns) {
    const RuleCase& c = GetParam();
    Verified verified;
    char err[256] = {0};
    EXPECT_EQ(c.ok, CEcdBank::CheckNoticeSignatures(c.notice, c.type, Verify, &verified, err, sizeof err));
    EXPECT_EQ(c.error, std::string(err));
    EXPECT_EQ(c.calls, verified.calls);
}

INSTANTIATE_TEST_SUITE_P(, NoticeRulesTest, ::testing::ValuesIn(kRuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The finished message is cut to 198 bytes, well short of the 256-byte buffer. size() counts
// bytes, so the Chinese characters in the message head use up more than one each.
TEST(NoticeRulesFailures, VerifierTextIsCutTo198Characters) {
    Verified verified;
    verified.accept = false;
    verified.text = std::string(300, 'v');
    char err[256] = {0};
    EXPECT_FALSE(CEcdBank::CheckNoticeSignatures(k005, "ECDSMSG005", Verify, &verified, err, sizeof err));
    EXPECT_EQ(198u, std::string(err).size());
    EXPECT_EQ(0u, std::string(err).find("[验签 ECDSMSG005 - CntrlBkSgntr 失败]: vvv"));
}

TEST(JournalNameTest, PrefixAndIdAreEachOnePlainName) {
    // MsgId takes 7 + 4 + 3 + 5 + 8 = 27 characters and the dots 60, so what follows starts at
    // offset 87. The next 20 characters are the prefix field ("  PREFIX01          " is 2 + 8 +
    // 10), and "tail" lies beyond it.
    const std::string head = "<MsgId><Id>ABC</Id></MsgId>" + std::string(60, '.');  // 87 characters
    const struct {
        const char* name;
        std::string notice;
        std::string file;  // empty: "_" and the notice's MD5
    } cases[] = {
        {"short notice", "<MsgId><Id> ABC </Id></MsgId>", "_ABC"},
        {"prefix trimmed", head + "  PREFIX01          " + "tail", "PREFIX01_ABC"},
        {"prefix not plain", head + "../../etc/passxxxxxx" + "tail", "_ABC"},
        {"id escapes", "<MsgId><Id>../../x</Id></MsgId>", ""},
        {"no id", "<MsgId>none</MsgId>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = CEcdBank::JournalName(c.notice);
        if (c.file.empty()) {
            EXPECT_THAT(name, ::testing::MatchesRegex("_[0-9a-f]{32}"));
        } else {
            EXPECT_EQ(c.file, name);
        }
    }
}

// "SIG" is two characters longer than the "B" it replaces in the marker, which gives the + 2 in
// the size check of the test below.
bool StubSigner(void* context, const std::string& data, std::string& signature, char*, int) {
    static_cast<std::vector<std::string>*>(context)->push_back(data);
    signature = "SIG";
    return true;
}

// After signing, the first 200 bytes are the head and the rest is the body: 1434 - 200 = 1234. In
// the second row the signature element starts at 8 + 164 = 172, inside the digest field at 157 to
// 188, so the digest has to be written after the signature is in place. The digest expected there
// is the MD5 of empty input.
TEST(SignedRequestHeadTest, LengthAndDigestOfTheBody) {
    const std::string marker = "<PtcptSgntr>B</PtcptSgntr>";
    const struct {
        const char* name;
        std::string text;
        std::string length;
        std::string digest;  // empty: any lower-case digest
    } cases[] = {
        // 180 + 28 + 1226 bytes after signing: a body of 1234 bytes.
        {"body of 1234 bytes", std::string(180, 'H') + marker + "<B>" + std::string(1219, 'b') + "</B>", "00001234",
         ""},
        // 8 + 164 + 28: exactly the head, an empty body.
        {"no body", "<B>x</B>" + std::string(164, 'H') + marker, "00000000", "d41d8cd98f00b204e9800998ecf8427e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> signedParts;
        std::string text = c.text;
        char err[256] = {0};
        ASSERT_TRUE(CEcdBank::SignEcdsText(text, StubSigner, &signedParts, err, sizeof err)) << err;
        ASSERT_EQ(1u, signedParts.size());
        // What was signed must be a piece of the text as it stood before the signature and the
        // head fields were filled in.
        EXPECT_NE(std::string::npos, c.text.find(signedParts[0]));
        EXPECT_EQ(c.text.size() + 2, text.size());
        EXPECT_EQ(c.length, text.substr(149, 8));
        if (c.digest.empty()) {
            EXPECT_THAT(text.substr(157, 32), ::testing::MatchesRegex("[0-9a-f]{32}"));
        } else {
            EXPECT_EQ(c.digest, text.substr(157, 32));
        }
    }
}

// The journal writer killed between its write and its rename: the notice's file is the
// previous whole one, never a part, and the next journal step leaves exactly one whole file.
TEST(EcdJournalDeathTest, KilledMidWriteLeavesNoPart) {
    // The threadsafe style starts the test program afresh for the child, which runs this test from
    // its top to the EXPECT_EXIT statement, instead of carrying on from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testsupport::ScopedTempDir dir("ecdjournal");
    testsupport::FakeClock clock(testsupport::LocalUnixMillis(2026, 12, 21, 10));
    testsupport::ScopedClock useClock(clock);
    CEcdBank bank(6);
    const std::string day = dir.Path() + "/2026/20261221";
    // Short notices: no prefix, so both are journalled under "_K1".
    const std::string older = "<N><MsgId><Id>K1</Id></MsgId>older</N>";
    const std::string newer = "<N><MsgId><Id>K1</Id></MsgId>newer and longer</N>";
    EXPECT_FALSE(bank.RollBack(3, dir.Path(), older, "ECDSMSG999"));
    // SIGKILL cannot be caught, so no handler or destructor tidies up in the child. If the write
    // hook were not reached, _exit(0) would end the child normally and KilledBySignal would fail
    // the test.
    EXPECT_EXIT(
        {
            SetAtomicWriteHookForTesting([](const std::string&) { raise(SIGKILL); });
            bank.RollBack(3, dir.Path(), newer, "ECDSMSG999");
            _exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(older, testsupport::ReadFileBytes(day + "/_K1"));
    // The hook was set inside the child process, so this write in the parent runs to its end.
    EXPECT_FALSE(bank.RollBack(3, dir.Path(), newer, "ECDSMSG999"));
    std::vector<std::string> files;
    ListFiles(day, files, false);
    EXPECT_EQ(std::vector<std::string>{day + "/_K1"}, files);
    EXPECT_EQ(newer, testsupport::ReadFileBytes(day + "/_K1"));
    // Below the third attempt nothing is written.
    EXPECT_TRUE(bank.RollBack(2, dir.Path() + "/other", newer, "ECDSMSG999"));
    EXPECT_FALSE(FileExists(dir.Path() + "/other"));
}

}  // namespace
