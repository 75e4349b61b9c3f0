/*
 * Checks a document in which a section name maps to a single key/value record, so lines of one
 * section merge instead of forming a list. Tables cover reading and writing, followed by round
 * trips, lookups and changes. A typed suite then runs one set of file tests against this document
 * and the record-list document, which ties both to the same loading and saving behaviour. Those
 * tests work in a temporary directory owned by the fixture and compare whole documents or file
 * bytes.
 */
#include "foundation/QVIni.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/QVIniPlus.h"
#include "foundation/QVProperty.h"
#include "foundation/QVPropertyVector.h"
#include "support/PropertyData.h"
#include "support/TestSupport.h"

namespace {

using testsupport::MakeIni;
using testsupport::MakeRecord;
using testsupport::ReadFileBytes;
using testsupport::ScopedTempDir;
using testsupport::SectionsOf;
using testsupport::WriteFileBytes;
using Sections = testsupport::IniSections;

// The name is used as the test name suffix and therefore has to be a unique identifier-like word.
struct ParseCase {
    const char* name;
    std::string text;
    Sections expected;
};

// A section is stored when the next section line arrives or when entries were read for it. In
// "[B]\r\n[C]" B is therefore stored empty, while C at the end is dropped. A bracket must be the
// first byte of its line: with " [A]" no section opens and k=v has nowhere to go. One CR is
// removed together with its LF, so "X=1\r\r\n" leaves the value "1\r".
const ParseCase kParseCases[] = {
    {"Empty", "", {}},
    {"EntriesBeforeFirstSectionJoinIt",
     "K0=0\r\n[A]\r\nK1=1 ;K2=2\r\n;c\r\n[B]\r\n[C]",
     {{"A", {{"K0", "0"}, {"K1", "1"}, {"K2", "2"}}}, {"B", {}}}},
    {"RepeatedSectionKeepsLast", "[A]\r\nX=1\r\n[A]\r\nY=2", {{"A", {{"Y", "2"}}}}},
    {"LastEmptySectionDropped", "[A]\r\nk=1\r\n[B]\r\n", {{"A", {{"k", "1"}}}}},
    {"BlanksInNameKept", "[ A ]\r\nk=v", {{" A ", {{"k", "v"}}}}},
    {"BlankBeforeBracketIsNoSection", " [A]\r\nk=v", {}},
    {"CommentLines", "#[X]\r\n[A]\r\n;k=1\r\n#m=2\r\nn=3", {{"A", {{"n", "3"}}}}},
    {"LaterKeyWinsAcrossLines", "[A]\r\nk=1\r\nk=2 ;m=3", {{"A", {{"k", "2"}, {"m", "3"}}}}},
    {"MarkersUndone", "[A]\r\nX=a<+Rx7Ytsc/>b<+Nx7Ytsc/>c", {{"A", {{"X", "a\r\nb\nc"}}}}},
    {"LoneLfAndExtraCr", "[A]\nX=1\r\r\nY= 2 ", {{"A", {{"X", "1\r"}, {"Y", "2"}}}}},
    {"LinesWithoutItemAddNothing", "[A]\r\njunk\r\n=1\r\nk=1", {{"A", {{"k", "1"}}}}},
    // "[]" names no section: A is stored, and what follows has no name to go to.
    {"EmptyNameEndsSection", "[A]\r\nk=1\r\n[]\r\nm=2", {{"A", {{"k", "1"}}}}},
    {"GbkNamesAfterAscii", "[名称]\r\n值=中文\r\n[Z]\r\nk=1", {{"Z", {{"k", "1"}}}, {"名称", {{"值", "中文"}}}}},
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class QVIniParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(QVIniParseTest, ReadsSections) {
    const ParseCase& c = GetParam();
    // OLD appears in no expected result, which shows that Parse replaces the whole document.
    QVIni ini = MakeIni({{"OLD", {{"x", "1"}}}});
    ini.Parse(c.text);
    EXPECT_EQ(c.expected, SectionsOf(ini));
}

INSTANTIATE_TEST_SUITE_P(, QVIniParseTest, ::testing::ValuesIn(kParseCases),
                         [](const auto& i) { return std::string(i.param.name); });

struct WriteCase {
    const char* name;
    Sections sections;
    std::string text;
};

// Sections and keys come out in byte order, whatever order they were given in: B before A in the
// list is written as A, then B, with j before k. A lone CR has no marker, so a value ending in CR
// is followed by the line's own CR and LF, giving "z\r\r\n".
const WriteCase kWriteCases[] = {
    {"Empty", {}, ""},
    {"CrLfAsMarker", {{"A", {{"X", "a\r\nb"}}}}, "[A]\r\nX=a<+Rx7Ytsc/>b\r\n"},
    {"LoneLfAsMarkerLoneCrKept", {{"A", {{"X", "x\ry\nz\r"}}}}, "[A]\r\nX=x\ry<+Nx7Ytsc/>z\r\r\n"},
    {"KeyOrderAndEmptySection",
     {{"B", {{"k", "1"}, {"j", ""}}}, {"A", {}}},
     "[A]\r\n[B]\r\nj=\r\nk=1\r\n"},
    {"GbkAfterAscii", {{"名称", {{"值", "中文"}}}, {"Z", {}}}, "[Z]\r\n[名称]\r\n值=中文\r\n"},
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class QVIniWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(QVIniWriteTest, WritesTextForm) {
    const WriteCase& c = GetParam();
    EXPECT_EQ(c.text, MakeIni(c.sections).ToString());
}

INSTANTIATE_TEST_SUITE_P(, QVIniWriteTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(QVIniRoundTripTest, LineBreaksAndGbkReadBack) {
    // The empty section A reads back because another section line follows it; as the last section
    // it would be lost. The values "a=b" and "1;2" need no escaping, since the first equal sign
    // splits an item and a semicolon separates items only after a blank.
    const QVIni ini = MakeIni({
        {"A", {}},
        {"B", {{"crlf", "x\r\ny"}, {"lf", "x\ny"}, {"both", "\r\n\n\r\n"}, {"eq", "a=b"}}},
        {"状态", {{"名称", "中文 值"}, {"semi", "1;2"}}},
    });
    QVIni read;
    read.Parse(ini.ToString());
    EXPECT_EQ(ini, read);
}

TEST(QVIniRoundTripTest, OldPlainLinesStillRead) {
    // Files written before the markers were used hold plain lines; they read the same.
    QVIni ini;
    // Values stay text, so the leading zeros of 0012 are kept.
    ini.Parse("[CSDC]\r\nLASTNO=0012\r\nSTATE=1\r\n");
    EXPECT_EQ((Sections{{"CSDC", {{"LASTNO", "0012"}, {"STATE", "1"}}}}), SectionsOf(ini));
}

TEST(QVIniLookupTest, ValuesAndSections) {
    QVIni ini = MakeIni({{"A", {{"k", "1"}, {"m", "2"}, {"n", "2"}}}, {"B", {}}});
    EXPECT_EQ("1", ini.GetValue("A", "k"));
    EXPECT_EQ("", ini.GetValue("A", "absent"));
    EXPECT_EQ("", ini.GetValue("C", "k"));
    EXPECT_FALSE(ini.HasSection("C"));  // lookups never insert
    EXPECT_TRUE(ini.HasSection("B"));
    // An empty name is a valid question with the answer false, not an error.
    EXPECT_FALSE(ini.HasSection(""));

    EXPECT_EQ((std::vector<QVString>{"A", "B"}), ini.GetSectionNames());
    EXPECT_EQ((std::vector<QVString>{"k", "m", "n"}), ini.GetKeys("A"));
    EXPECT_TRUE(ini.GetKeys("C").empty());
    // Both m and n hold "2"; the first match in key order is returned.
    EXPECT_EQ("m", ini.GetKeyByValue("A", "2"));
    EXPECT_EQ("", ini.GetKeyByValue("C", "2"));

    QVProperty out = MakeRecord({{"z", "9"}});
    // A failed lookup must not touch the caller's record, which is why it starts with an entry of
    // its own.
    EXPECT_FALSE(ini.GetSection(out, "C"));
    EXPECT_EQ(MakeRecord({{"z", "9"}}), out);
    EXPECT_TRUE(ini.GetSection(out, "A"));
    // The entry z is gone, so a successful call replaces the record instead of merging into it.
    EXPECT_EQ(MakeRecord({{"k", "1"}, {"m", "2"}, {"n", "2"}}), out);
}

TEST(QVIniLookupTest, Changes) {
    QVIni ini;
    ini.SetValue("A", "k", "1");
    ini.SetValue("A", "k", "2");
    ini.SetValue("A", "m", "3");
    ini.SetSection("B", MakeRecord({{"x", "y"}}));
    // Setting a section a second time drops x: the new record replaces the old one and is not
    // merged.
    ini.SetSection("B", MakeRecord({{"z", "w"}}));
    EXPECT_EQ((Sections{{"A", {{"k", "2"}, {"m", "3"}}}, {"B", {{"z", "w"}}}}), SectionsOf(ini));
    ini.RemoveSection("A");
    // Removing a section that does not exist changes nothing.
    ini.RemoveSection("absent");
    EXPECT_EQ((Sections{{"B", {{"z", "w"}}}}), SectionsOf(ini));

    const QVIni copy = ini;
    ini.SetValue("B", "z", "changed");
    EXPECT_EQ("w", copy.GetValue("B", "z"));
}

// Loading and saving are shared by both documents.
template <typename Document>
class IniFileTest : public ::testing::Test {
protected:
    std::string PathOf(const std::string& name) const { return m_tmp.PathOf(name); }
    std::string WriteFile(const std::string& name, const std::string& bytes) const {
        WriteFileBytes(PathOf(name), bytes);
        return PathOf(name);
    }
    // Both forms read "[A]\r\nK=v" as one section A holding K = v.
    static Document Sample() {
        Document document;
        document.Parse("[A]\r\nK=v\r\n");
        return document;
    }

    ScopedTempDir m_tmp{"qvini"};
    // Declared after m_tmp because members are initialised in declaration order and this one calls
    // it.
    const std::string m_dir = m_tmp.Path();
};

using IniDocuments = ::testing::Types<QVIni, QVIniPlus>;
// This has to stand before the typed tests, each of which is built once per document type. Their
// bodies reach fixture members through this-> because the base class depends on the type
// parameter.
TYPED_TEST_SUITE(IniFileTest, IniDocuments);

TYPED_TEST(IniFileTest, SaveThenLoadRoundTrips) {
    TypeParam document;
    document.Parse("[A]\r\nK=x<+Rx7Ytsc/>y\r\n[中文]\r\n名称=值\r\n");
    for (bool plusMode : {false, true}) {
        // Over a longer file: both modes truncate.
        const std::string path = this->WriteFile(plusMode ? "plus.ini" : "plain.ini", std::string(300, 'z'));
        ASSERT_TRUE(document.SaveFile(path, plusMode));
        // The file must hold exactly the text form: no leftover z bytes from the longer file and
        // no extra ending.
        EXPECT_EQ(document.ToString(), ReadFileBytes(path));
        TypeParam loaded;
        // Z must be gone after loading, since a load replaces the content.
        loaded.Parse("[Z]\r\nq=1\r\n");
        ASSERT_TRUE(loaded.LoadFile(path));
        EXPECT_EQ(document, loaded);
    }
}

TYPED_TEST(IniFileTest, LoadStopsAtNul) {
    // The explicit length keeps the NUL inside the string, where a plain literal would be cut. It
    // counts 10 bytes before the NUL, the NUL itself, 10 after it and the literal's own
    // terminator.
    const std::string path = this->WriteFile("nul.ini", std::string("[A]\r\nK=v\r\n\0[B]\r\nM=1\r\n", 22));
    TypeParam loaded;
    ASSERT_TRUE(loaded.LoadFile(path));
    EXPECT_EQ(this->Sample(), loaded);
}

TYPED_TEST(IniFileTest, EmptyFileGivesEmptyDocument) {
    const std::string path = this->WriteFile("empty.ini", "");
    // Starts filled, so the test also shows that an empty file is a successful load that clears
    // the document.
    TypeParam loaded = this->Sample();
    ASSERT_TRUE(loaded.LoadFile(path));
    EXPECT_TRUE(loaded.empty());
}

TYPED_TEST(IniFileTest, FailedLoadLeavesDocumentUnchanged) {
    const std::string fifo = this->PathOf("fifo");
    // Nothing writes to this FIFO, so a plain blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // Sparse, so it costs no disk: just past the size a state file may have.
    const std::string huge = this->PathOf("huge.ini");
    const int fd = open(huge.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // One byte over the limit, so the boundary itself is tested and not just some very large size.
    ASSERT_EQ(0, ftruncate(fd, TypeParam::kMaxFileSize + 1));
    close(fd);

    // The second path is the directory itself, which exists but is not a readable file.
    for (const std::string& path : {this->m_dir + "/absent.ini", this->m_dir, fifo, huge}) {
        TypeParam document = this->Sample();
        EXPECT_FALSE(document.LoadFile(path)) << path;
        EXPECT_EQ(this->Sample(), document) << path;
    }
}

TYPED_TEST(IniFileTest, SaveFailuresReportFalse) {
    const TypeParam document = this->Sample();
    // A missing parent folder is not created on the way; saving just reports failure.
    EXPECT_FALSE(document.SaveFile(this->m_dir + "/missing/x.ini", false));
    EXPECT_FALSE(document.SaveFile(this->m_dir, true));
    // Opens fine, but no byte fits: the short write shows when the buffer is flushed.
    EXPECT_FALSE(document.SaveFile("/dev/full", false));
}

}  // namespace
