/*
 * Checks an XML document class that loads GBK text, answers XPath queries, changes the tree and
 * writes it back as bytes. Most checks are tables run through one shared fixture, which holds a
 * document and an error buffer filled with a marker. A load comes first, and the other calls work
 * on the tree it leaves; a failed load leaves no tree. Failures come in two kinds, silent ones
 * that leave the buffer untouched and ones with an exact message, and the tests keep them apart.
 * Further groups cover DOCTYPE refusal, libxml2's global settings, size and depth, cutting of
 * messages, and threads.
 */
#include "foundation/QVXmlDocument.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/globals.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kErrLen = 256;
constexpr char kUntouched = 'Z';

// Compared byte by byte in GBK, where a Chinese character takes two bytes; the buffer test further
// down relies on that when it cuts the text.
const std::string kDoctypeMessage = "操作XML:LoadXmlFile错误，原因：报文含有DOCTYPE声明,不接受DTD和实体定义";

// One document and an error buffer prefilled with a marker byte, so a test can tell
// "no message" from "empty message".
class XmlDocumentTest : public ::testing::Test {
protected:
    XmlDocumentTest() { ResetErr(); }
    void ResetErr() { std::memset(m_err, kUntouched, sizeof m_err); }
    // Looks at the whole buffer, so even a lone terminator written at the start counts as a touch.
    bool ErrUntouched() const {
        for (char c : m_err) {
            if (c != kUntouched) return false;
        }
        return true;
    }
    // The prefilled buffer holds no NUL, so the length search is bounded by its size; otherwise it
    // could run past the end when nothing was written.
    std::string Err() const { return std::string(m_err, strnlen(m_err, sizeof m_err)); }
    // The buffer must be untouched on entry, so call ResetErr after an expected message and before
    // the next Load. A failed ASSERT leaves this helper but not the calling test, which runs on
    // with the failure recorded.
    void Load(const std::string& xml) {
        ASSERT_TRUE(m_doc.LoadXmlFile(xml, m_err, kErrLen)) << xml << " / " << Err();
        ASSERT_TRUE(ErrUntouched());
    }
    std::string Xml() { return m_doc.GetXml(m_err, kErrLen); }

    QVXmlDocument m_doc;
    char m_err[kErrLen];
};

// Escapes text for use inside an element in a test document.
std::string EscapeText(const std::string& text) {
    // Working byte by byte is correct for GBK, because its second bytes start at 0x40, above the
    // codes of the three characters escaped here. Quotes may stand as they are in element text.
    std::string out;
    for (char c : text) {
        if (c == '<') out += "&lt;";
        else if (c == '&') out += "&amp;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

// Depth 2 with inner x gives two opening n tags, x, and two closing tags; the outermost n is the
// document element.
std::string Nested(int depth, const std::string& inner) {
    std::string xml;
    for (int i = 0; i < depth; ++i) xml += "<n>";
    xml += inner;
    for (int i = 0; i < depth; ++i) xml += "</n>";
    return xml;
}

// ---- The exact bytes GetXml writes ----

struct XmlCase {
    const char* name;
    std::string input;
    std::string xml;  // what GetXml gives after the load
};
void PrintTo(const XmlCase& row, std::ostream* os) { *os << row.name; }

// The expected form has no declaration, nothing outside the root element, double quotes round
// attributes and the short form for empty elements. Line breaks and tabs in attributes come out as
// character references, because a literal one turns into a blank on reading, as the
// AttributeLiteralLineBreakIsSpace row shows. The declared encoding is ignored: the input is taken
// as GBK even when it claims UTF-8 or UTF-16.
const XmlCase kXmlCases[] = {
    {"Plain", "<a><b>x</b></a>", "<a><b>x</b></a>"},
    {"DeclarationDropped", "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<a/>", "<a/>"},
    {"EmptyElements", "<a><b></b><c/><d x=\"1\"></d></a>", "<a><b/><c/><d x=\"1\"/></a>"},
    {"TextEscapes", "<a>1 &lt; 2 &amp;&amp; 3 &gt; 2</a>", "<a>1 &lt; 2 &amp;&amp; 3 &gt; 2</a>"},
    {"RawGreaterThanInTextEscaped", "<a>]]&gt; x>y</a>", "<a>]]&gt; x&gt;y</a>"},
    {"QuotesInTextStay", "<a>&quot;q&quot; &apos;s&apos; \"t\"</a>", "<a>\"q\" 's' \"t\"</a>"},
    {"AttributeEscapes", "<a x='1\"2' y=\"a&amp;b&lt;c&gt;d\" z=\"it's\"/>",
     "<a x=\"1&quot;2\" y=\"a&amp;b&lt;c&gt;d\" z=\"it's\"/>"},
    {"AttributeSingleQuotesBecomeDouble", "<a x='v'/>", "<a x=\"v\"/>"},
    {"AttributeControlCharacters", "<a v=\"1&#10;2&#9;3&#13;4\"/>", "<a v=\"1&#xA;2&#x9;3&#xD;4\"/>"},
    {"AttributeLiteralLineBreakIsSpace", "<a v=\"1\n2\"/>", "<a v=\"1 2\"/>"},
    {"CarriageReturnInText", "<a>x&#13;y</a>", "<a>x&#xD;y</a>"},
    {"LineBreaksNormalised", "<a>x\r\ny\rz</a>", "<a>x\ny\nz</a>"},
    {"WhiteSpaceKept", "<a>\n  <b> x </b>\t\n</a>", "<a>\n  <b> x </b>\t\n</a>"},
    {"OutsideRootDropped", "<!--c--><?pi x?>\n<a/>\n<!--d-->", "<a/>"},
    {"CommentPiCdata", "<a><!--note--><?go now?><?bare?><![CDATA[<x>&]]></a>",
     "<a><!--note--><?go now?><?bare?><![CDATA[<x>&]]></a>"},
    {"Namespaces", "<s:E xmlns:s=\"urn:s\" xmlns=\"urn:d\"><s:B a=\"1\" s:c=\"2\"/><C/></s:E>",
     "<s:E xmlns:s=\"urn:s\" xmlns=\"urn:d\"><s:B a=\"1\" s:c=\"2\"/><C/></s:E>"},
    {"GbkTextAndNames", "<根 名=\"值\">中文：誠乗</根>", "<根 名=\"值\">中文：誠乗</根>"},
    {"CharacterReferencesResolved", "<a>&#x4E2D;&#25991;&#65;</a>", "<a>中文A</a>"},
    {"OutsideGbkBecomesQuestionMark", "<a>&#x1F600;</a>", "<a>?</a>"},
    {"DeclaredEncodingIgnored", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>中</a>", "<a>中</a>"},
    {"DeclaredUtf16Ignored", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>中</a>", "<a>中</a>"},
};

// Takes the document and buffer from the fixture and the row from the parameter interface, since
// the fixture itself has no parameter.
class XmlOutputTest : public XmlDocumentTest, public ::testing::WithParamInterface<XmlCase> {};

TEST_P(XmlOutputTest, WritesExactBytesAndReadsThemBackUnchanged) {
    const XmlCase& c = GetParam();
    Load(c.input);
    EXPECT_EQ(c.xml, Xml());
    EXPECT_TRUE(ErrUntouched());
    // What goes out to a bank must read back as the same tree.
    QVXmlDocument again;
    // Loads the expected text, not the original input, so the written form must be a fixed point.
    // A raw greater-than sign, for example, becomes its entity in the first pass and stays that
    // entity in the second.
    ASSERT_TRUE(again.LoadXmlFile(c.xml, m_err, kErrLen));
    EXPECT_EQ(c.xml, again.GetXml(m_err, kErrLen));
}

INSTANTIATE_TEST_SUITE_P(, XmlOutputTest, ::testing::ValuesIn(kXmlCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Changes, pinned by the bytes they leave ----

struct ChangeCase {
    const char* name;
    std::string input;
    // Holds a call that is prepared when the table is built and run later on the fixture's
    // document; the arguments are the document, the error buffer and its length.
    std::function<bool(QVXmlDocument&, char*, int)> change;
    std::string xml;
};
void PrintTo(const ChangeCase& row, std::ostream* os) { *os << row.name; }

// Captures by value, because the strings are parameters that are gone by the time the test runs
// the call. Taking std::string also lets a row pass an embedded NUL.
std::function<bool(QVXmlDocument&, char*, int)> Set(std::string path, std::string text) {
    return [=](QVXmlDocument& d, char* e, int n) { return d.SetElementText(e, path, text, n); };
}
// The order follows CreateNodeElement: name, text, then the path of the parent that receives the
// new last child.
std::function<bool(QVXmlDocument&, char*, int)> Create(std::string name, std::string text, std::string parent) {
    return [=](QVXmlDocument& d, char* e, int n) { return d.CreateNodeElement(e, name, text, parent, n); };
}
std::function<bool(QVXmlDocument&, char*, int)> Remove(std::string path) {
    return [=](QVXmlDocument& d, char* e, int n) { return d.RemoveNode(e, path, n); };
}

// New text is taken literally and escaped on output, so an ampersand entity passed in comes out
// escaped a second time. Setting an element's text drops its children but keeps its attributes. A
// CDATA section cannot contain its own end mark, so SetCdata expects the text split into two
// sections between the brackets and the greater-than sign. Where a path matches several nodes, the
// first one is changed.
const ChangeCase kChangeCases[] = {
    {"SetText", "<a><b>x</b></a>", Set("/a/b", "y"), "<a><b>y</b></a>"},
    {"SetTextEscaped", "<a><b>x</b></a>", Set("/a/b", "<&>\"'\r\n\t"), "<a><b>&lt;&amp;&gt;\"'&#xD;\n\t</b></a>"},
    {"SetTextTakenLiterally", "<a><b>x</b></a>", Set("/a/b", "&amp;"), "<a><b>&amp;amp;</b></a>"},
    {"SetEmptyTextGivesEmptyElement", "<a><b>x</b></a>", Set("/a/b", ""), "<a><b/></a>"},
    {"SetTextReplacesChildren", "<a k=\"1\"><b>x</b><!--c--><c/>t</a>", Set("/a", "v"), "<a k=\"1\">v</a>"},
    {"SetTextStopsAtNul", "<a/>", Set("/a", std::string("x\0y", 3)), "<a>x</a>"},
    {"SetAttribute", "<a v=\"1\"/>", Set("/a/@v", "1\"<&>\r\n\t'"),
     "<a v=\"1&quot;&lt;&amp;&gt;&#xD;&#xA;&#x9;'\"/>"},
    {"SetTextNode", "<a>x<b/>y</a>", Set("/a/text()[2]", "&z"), "<a>x<b/>&amp;z</a>"},
    {"SetComment", "<a><!--old--></a>", Set("/a/comment()", "new"), "<a><!--new--></a>"},
    {"SetCdata", "<a><![CDATA[old]]></a>", Set("/a/text()", "x]]>y"), "<a><![CDATA[x]]]]><![CDATA[>y]]></a>"},
    {"SetFirstOfSeveral", "<a><b>1</b><b>2</b></a>", Set("//b", "9"), "<a><b>9</b><b>2</b></a>"},
    {"SetGbkByGbkPath", "<根><子>旧</子></根>", Set("/根/子", "新值：誠"), "<根><子>新值：誠</子></根>"},
    {"SetRelativePathFromDocument", "<a><b>x</b></a>", Set("a/b", "y"), "<a><b>y</b></a>"},
    {"CreateLastChild", "<a><b/></a>", Create("c", "z", "/a"), "<a><b/><c>z</c></a>"},
    {"CreateEmpty", "<a><b/></a>", Create("c", "", "/a"), "<a><b/><c/></a>"},
    {"CreateUnderEmptyElement", "<a><b/></a>", Create("c", "1", "/a/b"), "<a><b><c>1</c></b></a>"},
    {"CreateEscapedGbk", "<a/>", Create("名称", "值<&>\"", "/a"), "<a><名称>值&lt;&amp;&gt;\"</名称></a>"},
    {"CreateWithDeclaredPrefix", "<s:a xmlns:s=\"urn:s\"><s:b/></s:a>", Create("s:c", "1", "/*/*"),
     "<s:a xmlns:s=\"urn:s\"><s:b><s:c>1</s:c></s:b></s:a>"},
    {"CreateAfterText", "<a>t</a>", Create("c", "u", "/a"), "<a>t<c>u</c></a>"},
    {"RemoveSubtree", "<a><b><c>1</c><c>2</c></b><d/></a>", Remove("/a/b"), "<a><d/></a>"},
    {"RemoveSecond", "<a><b>1</b><b>2</b><b>3</b></a>", Remove("/a/b[2]"), "<a><b>1</b><b>3</b></a>"},
    {"RemoveText", "<a>x<b/></a>", Remove("/a/text()"), "<a><b/></a>"},
    {"RemoveComment", "<a><!--c--></a>", Remove("/a/comment()"), "<a/>"},
};

class XmlChangeTest : public XmlDocumentTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(XmlChangeTest, WritesTheChangedTree) {
    const ChangeCase& c = GetParam();
    Load(c.input);
    EXPECT_TRUE(c.change(m_doc, m_err, kErrLen)) << Err();
    EXPECT_TRUE(ErrUntouched()) << Err();
    const std::string xml = Xml();
    EXPECT_EQ(c.xml, xml);
    // Loading the changed output into a fresh document shows that it is well formed and is written
    // the same way again.
    QVXmlDocument again;
    ASSERT_TRUE(again.LoadXmlFile(xml, m_err, kErrLen));
    EXPECT_EQ(xml, again.GetXml(m_err, kErrLen));
}

INSTANTIATE_TEST_SUITE_P(, XmlChangeTest, ::testing::ValuesIn(kChangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(XmlDocumentTest, ChangedTextIsReadBack) {
    Load("<a><b>x</b></a>");
    ASSERT_TRUE(m_doc.SetElementText(m_err, "/a/b", "y", kErrLen));
    ASSERT_TRUE(m_doc.CreateNodeElement(m_err, "c", "z", "/a", kErrLen));
    EXPECT_EQ("y", m_doc.GetElementText(m_err, "/a/b", kErrLen));
    EXPECT_EQ("z", m_doc.GetElementText(m_err, "/a/c", kErrLen));
    // Text of the parent joins its descendants in document order, so the new c, added as last
    // child, comes after b.
    EXPECT_EQ("yz", m_doc.GetElementText(m_err, "/a", kErrLen));
    ASSERT_TRUE(m_doc.RemoveNode(m_err, "/a/b", kErrLen));
    EXPECT_FALSE(m_doc.HasSelectNode(m_err, "/a/b", kErrLen));
    EXPECT_TRUE(m_doc.HasSelectNode(m_err, "/a/c", kErrLen));
    EXPECT_TRUE(ErrUntouched());
}

// Removing the document element leaves a loaded document without a root, which is the state in
// which an element may be created under the document node. While a root exists the same call is
// refused, as the CreateSecondRoot row shows. GetXml gives an empty string in between, although
// the comment was not removed.
TEST_F(XmlDocumentTest, RemovedDocumentElementCanBeReplaced) {
    Load("<!--keep--><a><b/></a>");
    ASSERT_TRUE(m_doc.RemoveNode(m_err, "/a", kErrLen));
    EXPECT_EQ("", Xml());
    EXPECT_FALSE(m_doc.HasSelectNode(m_err, "/a", kErrLen));
    ASSERT_TRUE(m_doc.CreateNodeElement(m_err, "n", "1", "/", kErrLen));
    EXPECT_EQ("<n>1</n>", Xml());
    EXPECT_TRUE(ErrUntouched());
}

// Nothing of the first tree may stay reachable after the second load.
TEST_F(XmlDocumentTest, LoadReplacesThePreviousDocument) {
    Load("<a><b>1</b></a>");
    Load("<c><d>2</d></c>");
    EXPECT_FALSE(m_doc.HasSelectNode(m_err, "/a", kErrLen));
    EXPECT_EQ("2", m_doc.GetElementText(m_err, "/c/d", kErrLen));
    EXPECT_EQ("<c><d>2</d></c>", Xml());
}

// ---- Reading text ----

struct TextCase {
    const char* name;
    std::string path;
    std::string text;
};
void PrintTo(const TextCase& row, std::ostream* os) { *os << row.name; }

// Mixes text, a comment, a processing instruction, CDATA and a blank-only element, so that leaving
// out or trimming a piece changes the joined text. The attribute holds escaped brackets that must
// come back unescaped.
const std::string kTextDocument =
    "<?xml version=\"1.0\"?><a v=\"&lt;1&gt;\">x<b>y<!--no--><?pi no?>z</b><![CDATA[<w>]]>"
    "<c> \t\n </c><d><e>中</e><e>文</e></d><!--note--></a>";

// The text of an element or of the document joins text and CDATA below it but skips comments and
// processing instructions, which give their content only when selected themselves. The CDATA
// section counts as a text node for XPath, so it is the second one after x. FirstOfUnion gives the
// text of b, although the path names it last, because document order decides.
const TextCase kTextCases[] = {
    {"ElementAllDescendants", "/a", "xyz<w> \t\n 中文"},
    {"ElementSkipsCommentsAndPis", "/a/b", "yz"},
    {"WhiteSpaceKept", "/a/c", " \t\n "},
    {"FirstInDocumentOrder", "/a/d/e", "中"},
    {"LastByPredicate", "/a/d/e[last()]", "文"},
    {"FirstOfUnion", "/a/d/e[2] | /a/b", "yz"},
    {"Attribute", "/a/@v", "<1>"},
    {"Comment", "/a/comment()", "note"},
    {"CdataSection", "/a/text()[2]", "<w>"},
    {"DocumentNode", "/", "xyz<w> \t\n 中文"},
    {"ProcessingInstruction", "/a/b/processing-instruction()", "no"},
    {"DescendantAxis", "//e", "中"},
    {"GbkPathSelectsNothing", "/a/中", ""},
};

class XmlTextTest : public XmlDocumentTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(XmlTextTest, GivesTheSelectedNodesText) {
    Load(kTextDocument);
    EXPECT_EQ(GetParam().text, m_doc.GetElementText(m_err, GetParam().path, kErrLen));
    EXPECT_TRUE(ErrUntouched());
}

INSTANTIATE_TEST_SUITE_P(, XmlTextTest, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- GBK through the whole round ----

const std::string kGbkTexts[] = {
    "中文", "工商银行；账户：6222", "誠乗俓僜刓\\", "全角，标点。“引号”", "mixed 中 ascii <&>", "",
};

// The same text enters in three ways: escaped inside the loaded XML, then raw through
// SetElementText and through CreateNodeElement. The raw ways must not be escaped by the caller,
// and what they wrote is read again from a second document. The empty string is among the texts,
// so an empty element must read as empty text.
TEST_F(XmlDocumentTest, GbkTextsSurviveLoadSetAndGet) {
    for (const std::string& text : kGbkTexts) {
        SCOPED_TRACE(text);
        QVXmlDocument doc;
        ASSERT_TRUE(doc.LoadXmlFile("<报文><内容>" + EscapeText(text) + "</内容><空/></报文>", m_err, kErrLen));
        EXPECT_EQ(text, doc.GetElementText(m_err, "/报文/内容", kErrLen));
        ASSERT_TRUE(doc.SetElementText(m_err, "/报文/空", text, kErrLen));
        EXPECT_EQ(text, doc.GetElementText(m_err, "/报文/空", kErrLen));
        ASSERT_TRUE(doc.CreateNodeElement(m_err, "新", text, "/报文", kErrLen));
        const std::string xml = doc.GetXml(m_err, kErrLen);
        QVXmlDocument again;
        ASSERT_TRUE(again.LoadXmlFile(xml, m_err, kErrLen));
        EXPECT_EQ(text, again.GetElementText(m_err, "/报文/新", kErrLen));
        EXPECT_EQ(text, again.GetElementText(m_err, "/报文/空", kErrLen));
    }
    // One check covers the whole loop, because the buffer is not reset between the texts.
    EXPECT_TRUE(ErrUntouched());
}

// The byte 0xFF cannot start a GBK character, so it alone is replaced and the y after it survives.
TEST_F(XmlDocumentTest, InvalidGbkBytesBecomeQuestionMarks) {
    Load("<a>x\xFFy</a>");
    EXPECT_EQ("x?y", m_doc.GetElementText(m_err, "/a", kErrLen));
}

// ---- Selecting nothing ----

const char* const kNothingPaths[] = {
    "/a/c", "/b", "", "/a/[", "count(/a)", "string(/a/b)", "/p:a", "//", "/a/b/@none", "1 +",
};

// Missing nodes, broken syntax, expressions that yield a number or a string, and an unbound prefix
// are treated alike: a false or empty result and no message. A caller cannot tell a mistyped path
// from an absent node.
TEST_F(XmlDocumentTest, PathsThatSelectNoNodeAreSilent) {
    const std::string before = "<a><b>x</b></a>";
    Load(before);
    for (const char* path : kNothingPaths) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(m_doc.HasSelectNode(m_err, path, kErrLen));
        EXPECT_EQ("", m_doc.GetElementText(m_err, path, kErrLen));
        EXPECT_FALSE(m_doc.SetElementText(m_err, path, "y", kErrLen));
        // Here the path is the parent, so a parent that cannot be found means nothing is created.
        EXPECT_FALSE(m_doc.CreateNodeElement(m_err, "c", "z", path, kErrLen));
        EXPECT_FALSE(m_doc.RemoveNode(m_err, path, kErrLen));
    }
    EXPECT_EQ(before, Xml());
    EXPECT_TRUE(ErrUntouched());
}

// Before a load even the path of the document node selects nothing, so there is no empty document
// to build on.
TEST_F(XmlDocumentTest, EverythingIsSilentBeforeALoad) {
    EXPECT_FALSE(m_doc.HasSelectNode(m_err, "/", kErrLen));
    EXPECT_EQ("", m_doc.GetElementText(m_err, "/", kErrLen));
    EXPECT_FALSE(m_doc.SetElementText(m_err, "/", "x", kErrLen));
    EXPECT_FALSE(m_doc.CreateNodeElement(m_err, "a", "x", "/", kErrLen));
    EXPECT_FALSE(m_doc.RemoveNode(m_err, "/a", kErrLen));
    EXPECT_EQ("", Xml());
    EXPECT_TRUE(ErrUntouched());
}

// ---- Refused changes ----

struct RefusedCase {
    const char* name;
    std::function<bool(QVXmlDocument&, char*, int)> change;
    std::string message;  // empty: refused without a message
};
void PrintTo(const RefusedCase& row, std::ostream* os) { *os << row.name; }

// Rows with an empty message pin refusals that report nothing. The name errors end with the
// refused name itself, so for an empty name the message ends at the colon. A prefix is accepted or
// refused by whether a declaration is in scope at the parent: CreateWithDeclaredPrefix above
// succeeds, CreateUndeclaredPrefix here fails.
const RefusedCase kRefusedCases[] = {
    {"RemoveDocument", Remove("/"), ""},
    {"RemoveAttribute", Remove("/a/@v"), ""},
    {"SetDocumentText", Set("/", "x"), "操作XML:put_text错误,原因：该类型的节点不能设置文本"},
    {"CreateUnderText", Create("c", "", "/a/b/text()"), "操作XML:CreateNodeElement错误,原因：父节点不是元素,不能添加子元素"},
    {"CreateUnderAttribute", Create("c", "", "/a/@v"), "操作XML:CreateNodeElement错误,原因：父节点不是元素,不能添加子元素"},
    {"CreateSecondRoot", Create("c", "", "/"), "操作XML:CreateNodeElement错误,原因：文档已有根元素,不能再添加元素"},
    {"CreateBadName", Create("1x", "", "/a"), "操作XML:CreateNodeElement错误,原因：元素名无效：1x"},
    {"CreateNameWithBlank", Create("a b", "", "/a"), "操作XML:CreateNodeElement错误,原因：元素名无效：a b"},
    {"CreateMarkupName", Create("a><x", "", "/a"), "操作XML:CreateNodeElement错误,原因：元素名无效：a><x"},
    {"CreateUndeclaredPrefix", Create("p:c", "", "/a"), "操作XML:CreateNodeElement错误,原因：元素名无效：p:c"},
    {"CreateTwoColons", Create("p:c:d", "", "/a"), "操作XML:CreateNodeElement错误,原因：元素名无效：p:c:d"},
    {"CreateEmptyName", Create("", "", "/a"), "操作XML:CreateNodeElement错误,原因：元素名无效："},
};

class XmlRefusedTest : public XmlDocumentTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(XmlRefusedTest, LeavesTheDocumentUnchanged) {
    const std::string before = "<a v=\"1\"><b>x</b></a>";
    Load(before);
    EXPECT_FALSE(GetParam().change(m_doc, m_err, kErrLen));
    if (GetParam().message.empty()) {
        EXPECT_TRUE(ErrUntouched()) << Err();
    } else {
        EXPECT_EQ(GetParam().message, Err());
    }
    // A refused change must not leave half its work behind, so the output has to equal the input
    // byte for byte.
    EXPECT_EQ(before, Xml());
}

INSTANTIATE_TEST_SUITE_P(, XmlRefusedTest, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Text that does not load ----

struct BadInputCase {
    const char* name;
    std::string input;
};
void PrintTo(const BadInputCase& row, std::ostream* os) { *os << row.name; }

// These inputs fail without a message. EmbeddedNul gives its length of 10 explicitly, or the text
// would end after x. DoctypeAfterRoot belongs here because a DOCTYPE in that place is a plain
// syntax error and does not give the DOCTYPE message. Half a GBK character makes a tag name
// invalid, whereas a bad byte in text is replaced and the load goes on.
const BadInputCase kMalformed[] = {
    {"Empty", ""},
    {"Unclosed", "<a><b>x</b>"},
    {"Mismatched", "<a></b>"},
    {"TwoRoots", "<a/><b/>"},
    {"NoElement", "<?xml version=\"1.0\"?><!--x-->"},
    {"PlainText", "not xml"},
    {"UndeclaredEntity", "<a>&nbsp;</a>"},
    {"UnquotedAttribute", "<a x=1/>"},
    {"DuplicateAttribute", "<a x=\"1\" x=\"2\"/>"},
    {"ControlCharacter", "<a>\x01</a>"},
    {"EmbeddedNul", std::string("<a>x\0y</a>", 10)},
    {"UnboundPrefix", "<p:a/>"},
    {"DoctypeAfterRoot", "<a/><!DOCTYPE a>"},
    {"HalfGbkCharacterInName", "<a\xD6>x</a\xD6>"},
};

class XmlMalformedTest : public XmlDocumentTest, public ::testing::WithParamInterface<BadInputCase> {};

// The old document is loaded first to show that a failed load drops it, so a caller who ignores
// the result cannot read stale data.
TEST_P(XmlMalformedTest, FailsSilentlyAndDropsTheOldDocument) {
    Load("<old>1</old>");
    EXPECT_FALSE(m_doc.LoadXmlFile(GetParam().input, m_err, kErrLen));
    EXPECT_TRUE(ErrUntouched()) << Err();
    EXPECT_FALSE(m_doc.HasSelectNode(m_err, "/old", kErrLen));
    EXPECT_EQ("", Xml());
}

INSTANTIATE_TEST_SUITE_P(, XmlMalformedTest, ::testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Bank answers with a DOCTYPE are refused before any of it is read ----

const char kSecretMarker[] = "SECRET-7f3a9c";

// A local file that an external entity would pull in; removed when the program ends.
class SecretFile {
public:
    SecretFile() {
        // Must be a writable array, because mkstemp replaces the X characters in place with the
        // name it picked.
        char pattern[] = "/tmp/qvxml-secret-XXXXXX";
        const int fd = mkstemp(pattern);
        // When no file could be made the path stays empty, and the destructor then has nothing to
        // remove.
        if (fd < 0) return;
        m_path = pattern;
        if (write(fd, kSecretMarker, sizeof kSecretMarker - 1) < 0) m_path.clear();
        close(fd);
    }
    ~SecretFile() {
        if (!m_path.empty()) unlink(m_path.c_str());
    }
    static const std::string& Path() {
        // Created on the first call, so the file exists before its path is put into a row, and
        // later calls share the same one.
        static SecretFile file;
        return file.m_path;
    }

private:
    std::string m_path;
};

std::vector<BadInputCase> DoctypeCases() {
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    laughs += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">";
    // Each entity names the one before it ten times, so lol1 stands for 10 copies of the word and
    // lol9 for 10 to the power 9. At three bytes a copy, expanding it would take about 3 GB, while
    // the document itself stays small.
    for (int i = 2; i <= 9; ++i) {
        std::string prev = "&lol" + std::to_string(i - 1) + ";", ten;
        for (int k = 0; k < 10; ++k) ten += prev;
        laughs += "<!ENTITY lol" + std::to_string(i) + " \"" + ten + "\">";
    }
    laughs += "]><lolz>&lol9;</lolz>";
    const std::string file = SecretFile::Path();
    // The rows range from entities and external subsets to a bare DOCTYPE without any.
    // MalformedSubset expects the DOCTYPE message as well, not the silent failure of other broken
    // XML, so the refusal has to come before a syntax error inside the subset counts.
    return {
        {"BillionLaughs", laughs},
        {"ExternalEntityLocalFile", "<!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + file + "\">]><a>&x;</a>"},
        {"ExternalEntityPlainPath", "<!DOCTYPE a [<!ENTITY x SYSTEM \"" + file + "\">]><a>&x;</a>"},
        {"ExternalEntityInAttribute", "<!DOCTYPE a [<!ENTITY x SYSTEM \"" + file + "\">]><a v=\"&x;\"/>"},
        {"ParameterEntity", "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + file + "\"> %p;]><a/>"},
        {"ExternalDtdOverNetwork", "<!DOCTYPE a SYSTEM \"http://127.0.0.1:9/a.dtd\"><a/>"},
        {"ExternalDtdLocal", "<!DOCTYPE a SYSTEM \"" + file + "\"><a/>"},
        {"InternalEntity", "<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>"},
        {"BareDoctype", "<?xml version=\"1.0\"?>\n<!DOCTYPE a><a/>"},
        {"MalformedSubset", "<!DOCTYPE a [<!ENTITY x ]><a/>"},
    };
}

class XmlDoctypeTest : public XmlDocumentTest, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(XmlDoctypeTest, IsRefusedWithAMessage) {
    // Nothing was loaded before, so the empty results below show that the refused text left no
    // partial tree.
    EXPECT_FALSE(m_doc.LoadXmlFile(GetParam().input, m_err, kErrLen));
    EXPECT_EQ(kDoctypeMessage, Err());
    EXPECT_EQ("", Xml());
    EXPECT_EQ("", m_doc.GetElementText(m_err, "/", kErrLen));
}

INSTANTIATE_TEST_SUITE_P(, XmlDoctypeTest, ::testing::ValuesIn(DoctypeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Another part of the process may switch libxml2's defaults on its thread; restored on exit.
class HostileParserDefaults {
public:
    // The two libxml2 functions set a new value and return the old one, so saving and switching
    // happen in one step. The DTD setting is a plain variable, so it is saved in the list and
    // changed in the body.
    HostileParserDefaults()
        : m_substitute(xmlSubstituteEntitiesDefault(1)),
          m_blanks(xmlKeepBlanksDefault(0)),
          m_loadDtd(xmlLoadExtDtdDefaultValue) {
        xmlLoadExtDtdDefaultValue = 1;
    }
    // Puts the saved values back in reverse order, so that later tests on this thread see the
    // settings they had before.
    ~HostileParserDefaults() {
        xmlLoadExtDtdDefaultValue = m_loadDtd;
        xmlKeepBlanksDefault(m_blanks);
        xmlSubstituteEntitiesDefault(m_substitute);
    }

private:
    int m_substitute;
    int m_blanks;
    int m_loadDtd;
};

// Covers both directions of influence: entity and DTD settings must not weaken the DOCTYPE
// refusal, and the blank setting must not change a normal load.
TEST_F(XmlDocumentTest, OtherUsersGlobalParserSettingsDoNotReachIt) {
    HostileParserDefaults hostile;
    EXPECT_FALSE(m_doc.LoadXmlFile("<!DOCTYPE a [<!ENTITY x SYSTEM \"" + SecretFile::Path() + "\">]><a>&x;</a>",
                                   m_err, kErrLen));
    EXPECT_EQ(kDoctypeMessage, Err());
    // Load asserts an untouched buffer, so the message from the refusal has to be wiped first.
    ResetErr();
    // With the hostile blank setting in effect, the line breaks and the blank around b would be
    // dropped and the output would differ.
    Load("<a>\n <b/>\n</a>");
    EXPECT_EQ("<a>\n <b/>\n</a>", Xml());
}

// Pins 200 levels as accepted and 100000 as refused; where the limit lies between them is left
// open. Unlike other text that does not load, too deep nesting gives a message of its own.
TEST_F(XmlDocumentTest, DepthIsBounded) {
    Load(Nested(200, "x"));
    EXPECT_EQ("x", m_doc.GetElementText(m_err, "/n", kErrLen));
    EXPECT_FALSE(m_doc.LoadXmlFile(Nested(100000, ""), m_err, kErrLen));
    EXPECT_EQ("操作XML:LoadXmlFile错误，原因：XML元素嵌套层数超过限制", Err());
}

TEST_F(XmlDocumentTest, LoadsTextNodesBeyondLibxml2sDefaultCap) {
    // A Base64 file inside a bank answer can pass libxml2's 10 MB default for one text node.
    const std::string body(12 * 1024 * 1024, 'Q');
    Load("<a><file>" + body + "</file></a>");
    // The body is 12,582,912 bytes. Comparing sizes instead of contents keeps a failure from
    // printing megabytes, and a cut text would still show.
    EXPECT_EQ(body.size(), m_doc.GetElementText(m_err, "/a/file", kErrLen).size());
}

// ---- Named children ----

struct ChildrenCase {
    const char* name;
    std::string input;
    std::string path;
    std::vector<std::pair<std::string, std::string>> entries;  // in key order (GBK bytes)
};
void PrintTo(const ChildrenCase& row, std::ostream* os) { *os << row.name; }

// Entries are keyed by node name. Empty children and plain text are left out, a blank counts as
// content, and for a repeated name the later value stays, so k1 with 1 and then 2 gives 2.
// Comments and CDATA appear under their DOM names with a hash sign. In GbkNamesAndTexts the second
// child is listed first, because its name has the lower bytes.
const ChildrenCase kChildrenCases[] = {
    {"LaterNameWinsEmptyAndTextSkipped", "<a><k1>1</k1><k2/><k1>2</k1>t</a>", "/a", {{"k1", "2"}}},
    {"DescendantTextOfChildren", "<a><b>x<c>y</c></b><d> </d></a>", "/a", {{"b", "xy"}, {"d", " "}}},
    {"CommentsAndCdataCount", "<a><!--n--><![CDATA[c]]><?p d?></a>", "/a",
     {{"#cdata-section", "c"}, {"#comment", "n"}, {"p", "d"}}},
    {"GbkNamesAndTexts", "<根><名称>中文</名称><金额>1.00</金额></根>", "/根", {{"金额", "1.00"}, {"名称", "中文"}}},
    {"PrefixedNames", "<s:a xmlns:s=\"urn:s\"><s:b>1</s:b></s:a>", "/*", {{"s:b", "1"}}},
    {"DocumentNode", "<!--top--><a>x</a>", "/", {{"#comment", "top"}, {"a", "x"}}},
    {"AttributesAreNotChildren", "<a v=\"1\"><b>2</b></a>", "/a", {{"b", "2"}}},
    {"AttributeHasNone", "<a v=\"1\"/>", "/a/@v", {}},
    {"TextNodeHasNone", "<a>x</a>", "/a/text()", {}},
    {"NothingSelected", "<a><b>1</b></a>", "/c", {}},
    {"InvalidPath", "<a><b>1</b></a>", "/a/[", {}},
};

class XmlChildrenTest : public XmlDocumentTest, public ::testing::WithParamInterface<ChildrenCase> {};

TEST_P(XmlChildrenTest, CollectsNamedChildTexts) {
    const ChildrenCase& c = GetParam();
    Load(c.input);
    const QVProperty children = m_doc.GetChildNodeElement(c.path, m_err, kErrLen);
    // Copying the entries to a vector of pairs makes the comparison cover the order of the keys as
    // well as their values.
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& entry : children) entries.emplace_back(entry.first, entry.second);
    EXPECT_EQ(c.entries, entries);
    EXPECT_TRUE(ErrUntouched());
}

INSTANTIATE_TEST_SUITE_P(, XmlChildrenTest, ::testing::ValuesIn(kChildrenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(XmlDocumentTest, NoChildrenBeforeALoad) {
    EXPECT_TRUE(m_doc.GetChildNodeElement("/", m_err, kErrLen).empty());
    EXPECT_TRUE(ErrUntouched());
}

// ---- Error buffer ----

TEST_F(XmlDocumentTest, MessageIsCutToTheBufferAndTerminated) {
    const std::string doctype = "<!DOCTYPE a><a/>";
    struct {
        int errLen;
        std::string expected;
    } cases[] = {
        {1, ""},
        {8, kDoctypeMessage.substr(0, 7)},
        // One byte short: the last (double-byte) character goes whole.
        {static_cast<int>(kDoctypeMessage.size()), kDoctypeMessage.substr(0, kDoctypeMessage.size() - 2)},
        {static_cast<int>(kDoctypeMessage.size()) + 1, kDoctypeMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errLen);
        ResetErr();
        EXPECT_FALSE(m_doc.LoadXmlFile(doctype, m_err, c.errLen));
        EXPECT_EQ(c.expected, std::string(m_err));
        // The first byte beyond the stated length must still carry the marker, which shows that
        // the terminator was not written past the end.
        EXPECT_EQ(kUntouched, m_err[c.errLen]);
    }
    ResetErr();
    // With length 0 there is no room even for a terminator, so the buffer must stay as it was.
    EXPECT_FALSE(m_doc.LoadXmlFile(doctype, m_err, 0));
    EXPECT_TRUE(ErrUntouched());
    // A null buffer is allowed: the load still fails, just without a message.
    EXPECT_FALSE(m_doc.LoadXmlFile(doctype, nullptr, kErrLen));
    EXPECT_FALSE(m_doc.SetElementText(nullptr, "/", "x", kErrLen));
}

// ---- Threads ----

TEST(XmlDocumentThreadsTest, SeparateDocumentsOnSeparateThreads) {
    std::vector<std::thread> threads;
    // Sized before the threads start and not resized afterwards. A thread writes just its own
    // element, so no lock is needed, and the main thread reads the counts after the joins.
    std::vector<int> good(8, 0);
    for (int t = 0; t < 8; ++t) {
        // The number t is captured by value because the loop goes on changing it while the threads
        // run.
        threads.emplace_back([t, &good] {
            for (int i = 0; i < 50; ++i) {
                QVXmlDocument doc;
                char err[64] = {};
                // Values differ between threads, as i stays below 50: thread 3 at step 7 uses
                // 3007. Text leaking from another thread's document would therefore fail the
                // comparison.
                const std::string value = std::to_string(t * 1000 + i);
                if (doc.LoadXmlFile("<a><b>" + value + "</b></a>", err, sizeof err) &&
                    doc.GetElementText(err, "/a/b", sizeof err) == value) {
                    ++good[t];
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(50, good[t]) << t;
}

}  // namespace
