/*
 * Runs small VBScript texts through RunScript and checks the bytes they write, the line and reason
 * at which they stop, and the limits that cut them short. Two tables drive most of the cases: one
 * wraps each body in a prologue that opens a granted output file, the other runs each script with
 * no grants at all. Further tests cover reading and deleting files, each resource bound, and the
 * token scanner alone. Time is replaced through the clock seam, so the ten-second limit is tested
 * without waiting for it.
 */
#include "platform/ScriptEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

using platform::RunScript;
using platform::ScriptGrant;
using platform::ScriptLimits;
using platform::ScriptOutcome;

// Wraps the path in quotes as a script string. Quotes inside it are not doubled, so the path must
// contain none.
std::string Literal(const std::string& path) { return "\"" + path + "\""; }

// Every script of the first table writes through the stream "out" into one granted file.
struct OutputCase {
    const char* name;
    std::string body;
    // Compared as raw bytes, so a value with an embedded zero needs the std::string constructor
    // that takes a length.
    std::string written;
    const char* codePage = nullptr;  // NORVABANK_ACP for the run
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OutputCase; a failing case is then shown by name instead of as a dump of the struct.
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

// Most rows join several results into one text, so a mismatch has to be read piece by piece. Logic
// gives False, True, False, then Not 0 = -1, 6 And 3 = 2 and 4 Or 1 = 5, which run together as
// "-125". Loops gives "10 6 2 " counting down by 4, "12" before Exit For, "xyz", then 3, 1 and 4
// from the three counting loops, and "dd". In ChrAndAsc, Asc returns a signed 16-bit value: -10544
// + 65536 = 54992, and Chr turns either number into the same character.
const OutputCase kOutputs[] = {
    {"QuotesAndJoins", R"(out.Write "a""b" & 1 & True & Empty & vbNullString)", "a\"b1True"},
    {"NumberTextBesideNumber", R"(out.Write ("3" + 1) & "," & ("3" + "1") & "," & (" 7 " * 2) & "," & ("10" = 10))",
     "4,31,14,True"},
    {"WholeNumberOperators",
     R"(out.Write 7 \ 2 & "," & -7 \ 2 & "," & 7 Mod 3 & "," & 2 * 3 - 1 & "," & -(2 + 3) & "," & 9223372036854775807)",
     "3,-3,1,5,-5,9223372036854775807"},
    {"Comparisons", R"(out.Write ("abc" > 5) & ("a" < "b") & (2 <= 2) & (3 <> 3) & ("B" >= "a") & (Empty = ""))",
     "TrueTrueTrueFalseFalseTrue"},
    {"Logic", R"(out.Write (True And False) & (True Or False) & (Not True) & (Not 0) & (6 And 3) & (4 Or 1))",
     "FalseTrueFalse-125"},
    {"IfBlocks",
     "x = 2\nIf x = 1 Then\n out.Write \"one\"\nElseIf x = 2 Then\n out.Write \"two\"\nElse\n out.Write \"many\"\n"
     "End If\nIf x > 1 Then out.Write \"+\" : out.Write \"!\" Else out.Write \"-\"\nIf x < 1 Then out.Write \"no\"",
     "two+!"},
    {"Loops",
     "For i = 10 To 1 Step -4 : out.Write i & \" \" : Next\n"
     "For i = 1 To 9\n If i = 3 Then Exit For\n out.Write i\nNext\n"
     "For Each p In Split(\"x;y;z\", \";\") : out.Write p : Next\n"
     "n = 0\nDo Until n >= 3 : n = n + 1 : Loop\nout.Write n\n"
     "Do : n = n - 1 : If n = 1 Then Exit Do\nLoop While n > 0\nout.Write n\n"
     "While n < 4 : n = n + 1 : Wend\nout.Write n\n"
     "For i = 1 To 2 : Do While True : Exit Do : Loop : out.Write \"d\" : Next",
     "10 6 2 12xyz314dd"},
    {"ExitLeavesTheInnermostLoopOfItsKind",
     "n = 0\nDo While n < 10\n  For Each p In Split(\"a b c\")\n    For i = 1 To 5\n      If i = 2 Then Exit For\n"
     "      n = n + 1\n    Next\n    If p = \"b\" Then Exit Do\n  Next\nLoop\nout.Write n",
     "2"},
    {"ChineseCountsAsOneCharacter",
     R"(s = "中文ab" : out.Write Len(s) & Left(s, 1) & Right(s, 3) & Mid(s, 2, 2) & InStr(s, "b") & InStr(2, s, "文") & InStrRev("中a中a", "中"))",
     "4中文ab文a423"},
    {"MidToTheEnd", R"(out.Write Mid("中文ab", 2) & "|" & Mid("ab", 5) & "|" & Left("ab", 9) & "|" & Right("ab", 0))",
     "文ab||ab|"},
    // 0xB0 0x41 is one GBK character whose second byte is "A": no function may take it apart.
    {"TrailByteIsNotALetter",
     R"(c = Chr(45121) : out.Write LCase(c & "A") & InStr(c, "A") & Replace(c & "A", "A", "x") & UBound(Split(c, "A")))",
     "\xB0\x41" "a0\xB0\x41x0"},
    {"ReplaceUpperLowerTrim",
     R"(out.Write Replace("a--b--c", "--", "+") & UCase("ab中c") & LCase("AB") & "[" & Trim("  x ") & LTrim(" y") & RTrim("z ") & "]")",
     "a+b+cAB中Cab[xyz]"},
    {"ChrAndAsc", R"(out.Write Asc("中") & Chr(65) & Chr(-10544) & Asc("A") & Chr(54992))", "-10544A中65中"},
    {"Conversions",
     R"(out.Write CInt("12") + 1 & CLng(" -5 ") & CStr(7) & IsNumeric("12a") & IsNumeric("-3") & IsEmpty(q) & IsEmpty(""))",
     "13-57FalseTrueTrueFalse"},
    {"SplitJoinUBound",
     R"(a = Split("1,2,3", ",") : a(1) = "x" : b = a : b(0) = "y" : out.Write Join(a, "-") & Join(b) & UBound(a) & UBound(Split("")) & UBound(Split("a b")))",
     "1-x-3y x 32-11"},
    {"ConstantsAndConst",
     "Const K = \"k\", N = -3\nout.Write K & N & vbCr & vbLf & vbTab & vbCrLf",
     "k-3\r\n\t\r\n"},
    {"CommentsAndContinuation",
     "' a comment\nRem another\nout.Write \"a\" & _\n  \"b\" ' trailing\nout.Write \"c\" : Rem after a colon",
     "abc"},
    // Set x = Nothing, which ends most hosts' scripts, releases the name and nothing else.
    {"NothingReleasesTheName",
     "Set g = fso\nSET g = NOTHING : out.Write IsEmpty(g)\nSet g = Nothing\nout.Write \"x\"", "Truex"},
    {"LetterCaseIgnored", "DIM X : x = \"v\" : OUT.WRITE X : Out.WriteLine : CALL out.write(\"w\")", "v\r\nw"},
    {"WriteForms", "out.Write(\"a\") : out.Write (\"b\") & \"c\" : out.WriteLine \"d\" : Call out.WriteLine(\"e\")",
     "abcd\r\ne\r\n"},
    {"BytesPassUnchanged", "out.Write \"\x80\xFF\x81\" & Chr(0) & Chr(255)", std::string("\x80\xFF\x81\0\xFF", 5)},
    // 0x81 0x80 is one GBK character but two Big5 bytes of their own.
    {"GbkPair", "out.Write Len(\"\x81\x80\") & Len(\"\xA4\xA4\xA4\xE5\")", "12"},
    {"Big5Pair", "out.Write Len(\"\x81\x80\") & Len(\"\xA4\xA4\xA4\xE5\")", "22", "950"},
};

class ScriptOutputTest : public ::testing::TestWithParam<OutputCase> {
protected:
    // Must be declared before m_out, whose initializer asks this directory for a path; members are
    // initialized in declaration order.
    testsupport::ScopedTempDir m_dir{"script"};
    const std::string m_out = m_dir.PathOf("out.txt");
};

TEST_P(ScriptOutputTest, WritesWhatTheScriptComputes) {
    const OutputCase& c = GetParam();
    // Has to be in force before RunScript, because the code page decides which bytes pair up into
    // one character. The same bytes give lengths 1 and 2 by default but 2 and 2 under 950.
    testsupport::ScopedAnsiCodePage codePage(c.codePage);
    // The prologue defines fso and out, which the bodies use freely, and the epilogue closes the
    // stream. The newline before out.Close ends a body whose last line is a comment or a one-line
    // If.
    const std::string script = "Set fso = CreateObject(\"Scripting.FileSystemObject\")\n"
                               "Set out = fso.CreateTextFile(" + Literal(m_out) + ", True)\n" + c.body + "\nout.Close\n";
    // Write is the only right granted, and it is enough for CreateTextFile with overwriting on.
    // The grant names the same path text that the script uses.
    const ScriptOutcome outcome = RunScript(script, {{m_out, platform::kScriptWrite}});
    // An assertion rather than an expectation: after a stopped run the file comparison would only
    // add noise to the reason printed here.
    ASSERT_TRUE(outcome.completed) << outcome.Describe();
    EXPECT_EQ("completed", outcome.Describe());
    EXPECT_EQ(c.written, testsupport::ReadFileBytes(m_out));
}

// The row name becomes part of the test name, so it must be unique within the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, ScriptOutputTest, ::testing::ValuesIn(kOutputs),
                         [](const auto& i) { return std::string(i.param.name); });

// Reading, appending, existence and deletion on granted files, byte for byte.
TEST(ScriptFileTest, ReadsAppendsAndDeletesGrantedFiles) {
    testsupport::ScopedTempDir dir("script");
    const std::string source = dir.PathOf("in.txt");
    const std::string copy = dir.PathOf("copy.txt");
    // Mixes CR LF, a bare LF, an empty line and a last line without an ending. ReadLine has to
    // treat both endings alike and still return four lines.
    testsupport::WriteFileBytes(source, "第一行\r\nline2\n\nlast");
    // The first pass collects lines in brackets and counts them, the second reads the whole file
    // with its CR LF pairs reduced to LF. Mode 2 writes the copy from the start, creating it
    // because of the True, and each opening in mode 8 adds to its end. The source is closed before
    // it is deleted, and the last FileExists runs after the deletion.
    const std::string script =
        "Set fso = CreateObject(\"scripting.filesystemobject\")\n"
        "Set f = fso.OpenTextFile(" + Literal(source) + ", 1)\n"
        "n = 0\n"
        "Do While Not f.AtEndOfStream\n"
        "  lines = lines & \"[\" & f.ReadLine & \"]\" : n = n + 1\n"
        "Loop\n"
        "f.Close\n"
        "Set f = fso.OpenTextFile(" + Literal(source) + ")\n"
        "all = Replace(f.ReadAll, vbCrLf, vbLf)\n"
        "f.Close\n"
        "Set o = fso.OpenTextFile(" + Literal(copy) + ", 2, True)\n"
        "o.Write lines & n\n"
        "o.Close\n"
        "Set o = fso.OpenTextFile(" + Literal(copy) + ", 8)\n"
        "o.Write \"|\" & all & \"|\" & fso.FileExists(" + Literal(copy) + ")\n"
        "o.Close\n"
        "fso.DeleteFile " + Literal(source) + "\n"
        "Set o = fso.OpenTextFile(" + Literal(copy) + ", 8)\n"
        "o.Write fso.FileExists(" + Literal(source) + ")\n";  // left open: the run closes it
    // Each file carries its own set of rights: the source may be read and deleted but not written,
    // while the copy may be written, appended to and read but not deleted.
    const ScriptOutcome outcome =
        RunScript(script, {{source, platform::kScriptRead | platform::kScriptDelete},
                           {copy, platform::kScriptWrite | platform::kScriptAppend | platform::kScriptRead}});
    ASSERT_TRUE(outcome.completed) << outcome.Describe();
    // Reads in write order: the four bracketed lines, the count 4, the whole text between bars,
    // True for the copy that exists while it is open, and False for the deleted source.
    EXPECT_EQ("[第一行][line2][][last]4|第一行\nline2\n\nlast|TrueFalse", testsupport::ReadFileBytes(copy));
    EXPECT_FALSE(testsupport::ReadFileBytes(source).size());
}

// Scripts that stop: the line and the reason.
struct StopCase {
    const char* name;
    std::string script;
    // Counted from 1 over the whole script text, including any kFso line put in front.
    int line;
    std::string reason;  // contained in the reason
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

const char kFso[] = "Set fso = CreateObject(\"Scripting.FileSystemObject\")\n";

const StopCase kStops[] = {
    // Parse errors: nothing outside the subset runs.
    {"UnclosedParenthesis", "x = 1\nx = (1", 2, "语法错误"},
    {"UnclosedString", "x = \"abc\nx = 1", 1, "字符串缺少结束引号"},
    {"OnError", "x = 1\nOn Error Resume Next", 2, "语法错误:不支持的语句on"},
    {"Execute", "Execute \"x = 1\"", 1, "语法错误"},
    {"Eval", "x = Eval(\"1\")", 1, "语法错误:不支持的关键字eval"},
    {"Procedure", "Sub F\nEnd Sub", 1, "语法错误"},
    {"UnknownFunction", "x = Now()", 1, "不支持的函数now"},
    {"UnknownFunctionWithArgument", "x = Space(3)", 1, "不支持的函数space"},
    {"UnknownStatement", "MsgBox \"hi\"", 1, "不支持的语句msgbox"},
    {"Fraction", "x = 1.5", 1, "只支持整数常量"},
    {"Division", "x = 4 / 2", 1, "不支持的字符'/'"},
    {"HexNumber", "x = &H10", 1, "语法错误"},
    {"ArrayDeclaration", "Dim a(3)", 1, "不支持数组声明"},
    {"DoWithoutCondition", "Do\nLoop", 2, "缺少While或Until"},
    {"ExitOutsideLoop", "Exit Do", 1, "Exit Do不在Do循环内"},
    {"StrayNext", "x = 1\nNext", 2, "多余的next"},
    {"MissingEndIf", "If 1 Then\nx = 1", 2, "缺少End If"},
    {"UnknownMethod", std::string(kFso) + "Set d = fso.GetFolder(\"/\")", 2, "不支持的方法或属性getfolder"},
    {"WrongArgumentCount", "x = Left(\"a\")", 1, "left的参数个数错误"},
    {"NumberTooBig", "x = 9223372036854775808", 1, "数值溢出"},
    {"OptionExplicitLate", "x = 1\nOption Explicit", 2, "不支持的语句option"},
    {"DeepNesting", "x = " + std::string(200, '(') + "1" + std::string(200, ')'), 1, "嵌套过深"},
    // Runtime errors.
    {"UndefinedVariable", "Option Explicit\nDim a\na = 1\nb = 2", 4, "变量未定义:b"},
    {"TypeMismatch", "x = 1\nx = \"abc\" - 1", 2, "类型不匹配"},
    {"Overflow", "x = 9223372036854775807 + 1", 1, "数值溢出"},
    {"CIntOverflow", "x = CInt(40000)", 1, "数值溢出:cint"},
    {"DivisionByZero", "x = 0\ny = 5 \\ x", 2, "除数为零"},
    {"BadMidStart", "x = Mid(\"abc\", 0)", 1, "无效的过程调用或参数:mid"},
    {"AscOfNothing", "x = Asc(\"\")", 1, "无效的过程调用或参数:asc"},
    {"ShellObject", "Set s = CreateObject(\"WScript.Shell\")", 1, "不允许创建对象:WScript.Shell"},
    {"PathNotGranted", std::string(kFso) + "Set f = fso.CreateTextFile(\"/etc/norvabank-test\")", 2,
     "未授权的路径:/etc/norvabank-test"},
    {"DeleteNotGranted", std::string(kFso) + "fso.DeleteFile \"/tmp/x\"", 2, "未授权的路径:/tmp/x"},
    {"ObjectWithoutSet", std::string(kFso) + "x = fso", 2, "给对象赋值须用Set:x"},
    {"SetOfText", "Set x = \"a\"", 1, "需要对象:x"},
    {"NothingAsAValue", "x = 1\nx = Nothing", 2, "不支持的关键字nothing"},
    {"NothingInAnExpression", "Set x = Nothing & \"a\"", 1, "不支持的关键字nothing"},
    {"MemberOfReleased", std::string(kFso) + "Set fso = Nothing\nx = fso.FileExists(\"a\")", 3, "需要对象:fso"},
    {"MemberOfText", "x = \"a\"\ny = x.ReadAll", 2, "需要对象:x"},
    {"ConstantAssigned", "Const C = 1\nC = 2", 2, "不能给常量赋值:c"},
    {"IndexOutOfRange", "a = Split(\"a,b\", \",\")\nx = a(2)", 2, "下标越界:a"},
    {"ArrayInsideArray", "a = Split(\"x y\")\na(0) = a", 2, "数组的元素不能是数组:a"},
    {"ForEachOverText", "For Each c In \"abc\"\nNext", 1, "For Each须用于数组"},
};

class ScriptStopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(ScriptStopTest, StopsAtTheLineWithTheReason) {
    const StopCase& c = GetParam();
    // With an empty grant list every path is refused, which the rows about ungranted paths depend
    // on.
    const ScriptOutcome outcome = RunScript(c.script, {});
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(c.line, outcome.line) << outcome.reason;
    // The table may give only the start of a reason, such as the general syntax error text, so
    // this looks for a substring.
    EXPECT_NE(std::string::npos, outcome.reason.find(c.reason)) << outcome.reason;
    // Built from the full reason of the outcome, not from the fragment in the table, since
    // Describe must repeat it whole.
    EXPECT_EQ("stopped at line " + std::to_string(c.line) + " because " + outcome.reason, outcome.Describe());
}

INSTANTIATE_TEST_SUITE_P(, ScriptStopTest, ::testing::ValuesIn(kStops),
                         [](const auto& i) { return std::string(i.param.name); });

// A clock that moves on a millisecond each time it is read.
class TickingClock : public platform::Clock {
public:
    // Only this reading moves time on. A loop that polls it reaches a ten-second limit after about
    // 10000 readings, with no real delay.
    std::int64_t NowMillis() override { return ++m_now; }
    std::int64_t UnixMillis() override { return m_now; }
    void SleepMillis(std::int64_t ms) override { m_now += ms; }

private:
    std::atomic<std::int64_t> m_now{0};
};

// Sets small limits and runs scripts that would each pass one of them. A row has to meet its own
// bound first, so its size is chosen to stay below the others: doubling "ab" passes 1000 bytes at
// the ninth turn, with 1024, long before 1000 steps are used.
TEST(ScriptBoundTest, EachBoundStopsTheRun) {
    testsupport::ScopedTempDir dir("script");
    const std::string out = dir.PathOf("out.txt");
    ScriptLimits limits;
    limits.maxSteps = 1000;
    limits.maxStringBytes = 1000;
    limits.maxFileBytes = 100;
    const std::vector<ScriptGrant> grants = {{out, platform::kScriptAllRights}};
    struct Bound {
        std::string script;
        int line;
        const char* reason;
        // Zero means that the row keeps the shared limit. The row with 2000 commas raises it, as
        // its literal alone is longer than 1000 bytes and would hide the step bound.
        std::size_t maxStringBytes = 0;  // else the shared bound
    } bounds[] = {
        {"x = 1\nDo While True\nLoop", 2, "超过执行步数上限"},
        {"For i = 1 To 2000 : Next", 1, "超过执行步数上限"},
        {"s = \"ab\"\nDo While True : s = s & s : Loop", 2, "字符串超过长度上限"},
        {"x = Replace(\"" + std::string(500, 'a') + "\", \"a\", \"bbb\")", 1, "字符串超过长度上限"},
        {std::string(kFso) + "Set f = fso.CreateTextFile(\"" + out + "\")\nFor i = 1 To 20\nf.Write \"123456\"\nNext",
         4, "文件超过长度上限"},
        // A text of delimiters, as a bank's answer may be: each piece is a step, and the array
        // is held to the size of a string.
        {"x = 1\ny = Split(\"" + std::string(2000, ',') + "\", \",\")", 2, "超过执行步数上限", 1u << 20},
        {"x = 1\ny = Split(\"" + std::string(500, ';') + "\", \";\")", 2, "数组超过长度上限"},
    };
    for (const Bound& b : bounds) {
        // A fresh copy for each row, so that a raised string limit does not carry over to the next
        // one.
        ScriptLimits rowLimits = limits;
        if (b.maxStringBytes) rowLimits.maxStringBytes = b.maxStringBytes;
        const ScriptOutcome outcome = RunScript(b.script, grants, rowLimits);
        EXPECT_FALSE(outcome.completed) << b.script;
        EXPECT_EQ(b.line, outcome.line) << b.script;
        // Unlike the table of stops, this compares the whole reason.
        EXPECT_EQ(b.reason, outcome.reason) << b.script;
        EXPECT_EQ("stopped at line " + std::to_string(b.line) + " because " + b.reason, outcome.Describe());
    }
    // What was written before the file bound stays within it, and the file is closed.
    EXPECT_EQ(96u, testsupport::ReadFileBytes(out).size());

    // Wall time, through the clock seam: the default bound of ten seconds.
    TickingClock clock;
    // Declared after clock, so it is destroyed first and the seam no longer refers to the clock
    // when that goes away.
    testsupport::ScopedClock useClock(clock);
    // No limits are passed, so the defaults apply. The loop never ends by itself, and the time
    // bound must trip before the default step bound does.
    const ScriptOutcome timed = RunScript("x = 1\nDo While True : Loop", {});
    EXPECT_EQ(2, timed.line);
    EXPECT_EQ("超过执行时间上限", timed.reason);
}

TEST(ScriptSyntaxTest, TokensShowHowATextIsRead) {
    std::vector<platform::ScriptToken> tokens;
    platform::ScriptOutcome error;
    // A lone CR stays inside a literal; CR LF ends the line.
    ASSERT_TRUE(platform::ScanScriptTokens("X = \"a\rb\"\"c\" _\r\n & 12\r\n", &tokens, &error));
    // The six are x, =, the string, &, 12 and the line end. The underscore and the line break
    // after it join the two lines and leave no token.
    ASSERT_EQ(6u, tokens.size());
    EXPECT_EQ("x", tokens[0].text);
    EXPECT_EQ(platform::ScriptToken::kString, tokens[2].kind);
    // The doubled quote has become one and the outer quotes are gone, while the CR is kept.
    EXPECT_EQ("a\rb\"c", tokens[2].text);
    EXPECT_EQ("&", tokens[3].text);
    // A continued line still counts as a line, which keeps error positions true to the text.
    EXPECT_EQ(2, tokens[3].line);
    EXPECT_EQ(platform::ScriptToken::kNumber, tokens[4].kind);
    EXPECT_EQ(platform::ScriptToken::kLineEnd, tokens[5].kind);
    EXPECT_TRUE(platform::CheckScriptSyntax("Dim a : a = 1").completed);
    // Checking needs no grants, as the script is only parsed; the missing right-hand side is
    // reported on its own line.
    EXPECT_EQ(1, platform::CheckScriptSyntax("a = ").line);
}

}  // namespace
