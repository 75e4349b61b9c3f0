/*
 * Table-driven checks of PrepareContinueScript, which turns the placeholders of a script into
 * quoted literals. Each row of kCases supplies script, request, response and path, and the one
 * parameterised test compares the result with the row's last field. The query count is "2"
 * throughout.
 */
#include "core/ContinueScript.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PrepareCase {
    const char* name;
    std::string script;
    std::string request;
    std::string response;
    std::string path;
    std::string prepared;
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name instead of its raw
// bytes.
void PrintTo(const PrepareCase& c, std::ostream* os) { *os << c.name; }

// In OtherDollarsStay, $$$REQUEST holds no placeholder at its first dollar but one at its second,
// so a single dollar stays in front of "v".
const PrepareCase kCases[] = {
    {"AllFour", "q=$$REQUEST:r=$$RESPONSE:n=$$QRYCNT:p=$$LOCALFILE", "a", "b", "/r/Data/SMP/Q2",
     "q=\"a\":r=\"b\":n=\"2\":p=\"/r/Data/SMP/Q2\""},
    {"MarkerWordsInTheRequest", "$$REQUEST", "<A x=\"1\">\r\n<B/>\n\r</A>", "", "",
     "\"<A x=VbScriptKPXClient1VbScriptKPXClient>vbCrLfKPXClient<B/>vbLfKPXClient\r</A>\""},
    {"AnswerLosesQuotesAndLineEnds", "$$RESPONSE", "", "<A x=\"1\">\r\n<B/>\n\r</A>", "", "\"<A x=1><B/>\r</A>\""},
    // An inserted value is never searched again, whatever it holds.
    {"InsertedPlaceholdersStay", "$$REQUEST$$RESPONSE", "$$RESPONSE$$LOCALFILE", "$$QRYCNT", "/p",
     "\"$$RESPONSE$$LOCALFILE\"\"$$QRYCNT\""},
    {"QuoteInPathIsDoubled", "f = $$LOCALFILE", "", "", "/r/a\"b", "f = \"/r/a\"\"b\""},
    {"OtherDollarsStay", "$$$REQUEST $$X $", "v", "", "", "$\"v\" $$X $"},
    {"EveryOccurrence", "$$QRYCNT & $$QRYCNT", "", "", "", "\"2\" & \"2\""},
};

class PrepareContinueScriptTest : public ::testing::TestWithParam<PrepareCase> {};

TEST_P(PrepareContinueScriptTest, ReplacesEachPlaceholderByOneLiteral) {
    const PrepareCase& c = GetParam();
    EXPECT_EQ(c.prepared, PrepareContinueScript(c.script, c.request, c.response, "2", c.path));
}

INSTANTIATE_TEST_SUITE_P(, PrepareContinueScriptTest, ::testing::ValuesIn(kCases),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
