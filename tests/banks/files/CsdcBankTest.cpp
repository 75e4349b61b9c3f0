// The CSDC adapters (ZCB, ZCC, ZCS) through the exported functions over library tables the
// tests build: records appended and read back, down groups or response records handed over
// one per poll, the read index kept across a restart, and the inputs they refuse.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "banks/files/csdc/CsdcFamily.h"
#include "foundation/AtomicFile.h"
#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "foundation/IniXml.h"
#include "foundation/QVCrypt.h"
#include "foundation/QVIni.h"
#include "foundation/QVIniPlus.h"
#include "norvabank.h"
#include "support/BankDriver.h"
#include "support/DbfTable.h"
#include "support/TestSupport.h"

namespace {

using testsupport::BankDriver;
using testsupport::BankRun;
using testsupport::Le32;
using testsupport::ReadFileBytes;
using testsupport::Table;
using testsupport::WriteFileBytes;

// Drives the three adapters from outside: the tests lay DBF tables and data files in the driver's
// folder, call Init, then check answers, table bytes, the state file and the log. Down records
// leave through polls, and the position reached lives twice, in a read index shared by the process
// and in an enciphered state file under root. The fixture therefore forgets the process's copy
// around each test, and a restart is played by forgetting it between Release and Init. ZCB and ZCC
// share parameterised tests, while ZCS has a fixture of its own.
const char kIso[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
// The configured licence key is also the key the state files are enciphered under, so State and
// WriteState have to use this same text.
const char kLicence[] = "licence-CSDC-1";
constexpr int kRecord = 40;      // up and down record length
// A DBF header takes 32 bytes, 32 more for each field and one end byte: 32 + 32 + 1 = 65 for one
// field, 32 + 64 + 1 = 97 for two. The first record starts right there.
constexpr int kDownHeader = 65;  // Table(1, ...)
constexpr int kUpHeader = 97;    // Table(2, ...)

// A record with group at groupOffset, filled with fill.
std::string Record(std::size_t groupOffset, const std::string& group, char fill, int length = kRecord) {
    // The fill comes first, then the blank in byte 0, which marks a DBF record as not deleted,
    // then the group padded or cut to 8 bytes. The replacement is as long as what it replaces, so
    // the record keeps its length; with groupOffset 15 the group fills bytes 15 to 22.
    std::string record(static_cast<std::size_t>(length), fill);
    record[0] = ' ';
    record.replace(groupOffset, 8, (group + "        ").substr(0, 8));
    return record;
}

std::string Kpx(const std::string& fields) { return "<KPXDATA>" + fields + "</KPXDATA>"; }
std::string Ok(const std::string& fields) {
    return "<KPXDATA>\r\n<RETCOD>0</RETCOD>\r\n<ERRMSG></ERRMSG>\r\n" + fields + "</KPXDATA>";
}
// The text is put in as it stands, so a caller expecting markup characters has to pass them
// already escaped.
std::string Failed(const std::string& text) {
    return "<KPXDATA>\r\n<RETCOD>1</RETCOD>\r\n<ERRMSG>" + text + "</ERRMSG>\r\n</KPXDATA>";
}

// The notice file answer of one FILCNT, with LocalMore when more.
std::string Notice(const std::string& data, bool more) {
    // The record bytes travel as Base64 inside the attribute, so blanks, zero bytes and markup
    // characters in them can't disturb the XML.
    std::string text = std::string(kIso) +
                       "<elXmlIniPlus><Section SectionName=\"BNKFILDAT\"><elXmlProperty><Attribute key=\"FILCNT\" "
                       "value=\"" + Base64Encode(data) + "\"/></elXmlProperty></Section>";
    if (more) {
        text += "<Section SectionName=\"LocalMore\"><elXmlProperty><Attribute key=\"CONFLG\" value=\"Y\"/>"
                "</elXmlProperty></Section>";
    }
    return text + "</elXmlIniPlus>";
}

// Takes the expected refusal text from the name check itself, so a change of its wording doesn't
// break the tests. The name has to be one the check refuses, or the expectation here fails.
std::string PlainNameError(const std::string& name) {
    std::string error;
    EXPECT_FALSE(IsPlainFileName(name, &error));
    return error;
}

class CsdcBankTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The read indexes belong to the process and outlive an adapter, so a position left by an
        // earlier test could make this one start in the middle of its table.
        Norvabank::CsdcFamily::ForgetReadIndexesForTesting();
        m_driver.SetConfig("ExtInfo.licenseKey", kLicence);
        for (const char* folder : {"up", "down", "req", "rsp", "reqdat", "rspdat", "root"}) {
            ASSERT_TRUE(CreateFolder(Path(folder)));
        }
    }
    void TearDown() override { Norvabank::CsdcFamily::ForgetReadIndexesForTesting(); }

    std::string Path(const std::string& rest) const { return m_driver.Dir() + "/" + rest; }

    // One poll: the answer, or "(null)".
    std::string Poll() {
        // Null and an empty text are different outcomes, so null is turned into a marker no XML
        // answer can equal. The text is copied before FreeBuffer gets the pointer.
        char* out = nullptr;
        char err[512] = {};
        EXPECT_EQ(0, ::GetNewNotice("", &out, err, sizeof err)) << err;
        const std::string answer = out ? std::string(out) : std::string("(null)");
        ::FreeBuffer(out);
        return answer;
    }
    // A restart of the host: the adapter and the process's index go, the state file stays.
    void Restart(const std::string& init) {
        // The index is dropped once the old adapter is gone and before the new one starts. Without
        // that, the next poll could go on from memory and prove nothing about the state file.
        m_driver.Release();
        Norvabank::CsdcFamily::ForgetReadIndexesForTesting();
        ASSERT_EQ(0, m_driver.Init(init).result) << m_driver.Init(init).error;
    }
    std::string State(const std::string& file, const std::string& section, const std::string& key) {
        std::string text;
        // Reads from disk and not from the adapter's memory, so the value is the one a restarted
        // host would find.
        EXPECT_TRUE(QVCrypt::ReadProtectedFileWithKey(Path("root/" + file), text, kLicence)) << file;
        QVIni ini;
        ini.Parse(text);
        return ini.GetValue(section, key);
    }
    void WriteState(const std::string& file, const std::string& text) {
        ASSERT_TRUE(QVCrypt::WriteProtectedFileWithKey(Path("root/" + file), text, kLicence));
    }

    BankDriver m_driver;
};

// ZCB reads its tables' lengths from their headers; ZCC takes them from parameters.
struct GroupCase {
    const char* name;
    const char* bankType;
    std::size_t groupOffset;
    const char* stateFile;
    bool tailShowsMore;  // a cut last record leaves LocalMore for a poll that reads it
};
// gtest finds this by argument-dependent lookup and prints the row's name in a failure; without it
// the row would appear as raw bytes.
void PrintTo(const GroupCase& row, std::ostream* os) { *os << row.name; }

class CsdcGroupTest : public CsdcBankTest, public ::testing::WithParamInterface<GroupCase> {
protected:
    std::string Init(const std::string& more = std::string()) {
        // HEDLEN and SXHLEN give the down and up header lengths, 65 and 97, and CONLEN the record
        // length, 40. Both types get them, so one init text serves the whole parameterised suite.
        std::string text = std::string("BNKTYP=") + GetParam().bankType + " ;BNKVER=N ;SERVIP=127.0.0.1 ;PZJSXK=" + Path("up") +
                           " ;PZJXXK=" + Path("down") + " ;FZJSXK=up.dbf ;FZJXXK=down.dbf ;HEDLEN=" +
                           std::to_string(kDownHeader) + " ;CONLEN=" + std::to_string(kRecord) +
                           " ;SXHLEN=" + std::to_string(kUpHeader);
        return more.empty() ? text : text + " ;" + more;
    }
    std::string Rec(const std::string& group, char fill) const { return Record(GetParam().groupOffset, group, fill); }
    bool IsZcc() const { return std::string(GetParam().bankType) == "ZCC"; }
};

TEST_P(CsdcGroupTest, AppendsReadsBackAndHandsOverGroupsAcrossARestart) {
    WriteFileBytes(Path("up/up.dbf"), Table(2, kRecord, 0));
    // Two groups in three records: the first poll has to stop where the name changes, after 80
    // bytes, and leave the third record for the next one.
    const std::string a1 = Rec("GROUPA", 'a');
    const std::string a2 = Rec("GROUPA", '\0');  // zero bytes travel as they are
    const std::string b1 = Rec("GROUPB", 'b');
    WriteFileBytes(Path("down/down.dbf"), Table(1, kRecord, 3, a1 + a2 + b1, true));
    // The text after the assertion is evaluated only on failure, so the second Init runs only
    // then, to fetch the error.
    ASSERT_EQ(0, m_driver.Init(Init()).result) << m_driver.Init(Init()).error;

    const std::string records = Rec("U", 'u') + Rec("U", 'v');
    const BankRun append =
        m_driver.Request("TRSCOD=ZJSXK", Kpx("<BUSETYPE>ZJSXK</BUSETYPE><FILENAME>up.dbf</FILENAME><FILECONT>" +
                                             Base64Encode(records) + "</FILECONT>"));
    // ZCC puts the first record's blank in front of an empty table and counts one per request.
    const int start = IsZcc() ? kUpHeader + 1 : kUpHeader;
    EXPECT_EQ(Ok("<BGNINX>" + std::to_string(start) + "</BGNINX>\r\n"), append.answer);
    // ZCC leaves 97 + 1 + 80 = 178 bytes with a record count of 1, ZCB 97 + 80 = 177 bytes with a
    // count of 2. BGNINX names the first byte of the new records, 98 or 97.
    std::string expected = Table(2, kRecord, IsZcc() ? 1 : 2) + (IsZcc() ? " " : "") + records;
    EXPECT_EQ(expected, ReadFileBytes(Path("up/up.dbf")));

    // The read takes one byte at BGNINX + INXNUM: 97 + 1 = 98 for ZCB, 98 + 1 = 99 for ZCC. In
    // both files that is the byte after the first record's leading blank, which holds the fill.
    const BankRun byte = m_driver.Request(
        "TRSCOD=SXCLBZ", Kpx("<BUSETYPE>SXCLBZ</BUSETYPE><FILENAME>up.dbf</FILENAME><BGNINX>" + std::to_string(start) +
                             "</BGNINX><INXNUM>1</INXNUM>"));
    EXPECT_EQ(Ok("<FILECONT>" + Base64Encode("u") + "</FILECONT>\r\n"), byte.answer);
    // A BUSETYPE the adapter doesn't know counts as success with an empty answer, not with RETCOD
    // 1.
    const BankRun other = m_driver.Request("TRSCOD=CSDC", Kpx("<BUSETYPE>OTHER</BUSETYPE><FILENAME>up.dbf</FILENAME>"));
    EXPECT_EQ(0, other.result);
    EXPECT_EQ("", other.answer);

    EXPECT_EQ(Notice(a1 + a2, true), Poll());
    // The state file holds 65 + 2 * 40 = 145 right after the poll, so storing the position doesn't
    // wait for Release.
    EXPECT_EQ(std::to_string(kDownHeader + 2 * kRecord),
              State(GetParam().stateFile, GetParam().bankType, "ZJXXKIndex"));
    Restart(Init());
    // Only the index on disk can tell the new adapter to begin at 145. The final value, 65 + 3 *
    // 40 = 185, is the end of the records; the end-of-file byte after them is neither handed over
    // nor announced as more.
    EXPECT_EQ(Notice(b1, false), Poll());
    EXPECT_EQ("(null)", Poll());
    EXPECT_EQ(std::to_string(kDownHeader + 3 * kRecord),
              State(GetParam().stateFile, GetParam().bankType, "ZJXXKIndex"));
    // Nothing in the log shows a record or the licence key.
    for (const auto& entry : m_driver.Logs()) {
        // The record has 13 or 14 fill letters in front of its group name, so a logged record
        // would be caught even when cut short.
        EXPECT_EQ(std::string::npos, entry.text.find(std::string(10, 'a'))) << entry.text;
        EXPECT_EQ(std::string::npos, entry.text.find(Base64Encode(records))) << entry.text;
        EXPECT_EQ(std::string::npos, entry.text.find(kLicence)) << entry.text;
    }
}

TEST_P(CsdcGroupTest, RefusesBadRequestsWithTheirTexts) {
    WriteFileBytes(Path("up/up.dbf"), Table(2, kRecord, 0));
    WriteFileBytes(Path("down/down.dbf"), Table(1, kRecord, 0));
    ASSERT_EQ(0, m_driver.Init(Init()).result) << m_driver.Init(Init()).error;
    const std::string whole = Base64Encode(Rec("U", 'u'));
    struct Bad {
        std::string fields;
        std::string errMsg;
    };
    // In the case with an entity in FILENAME, the name is used undecoded and its ampersand is
    // escaped once more for the answer, hence the doubled amp in the expected text.
    std::vector<Bad> cases = {
        {"<FILENAME>up.dbf</FILENAME><FILECONT>" + whole + "</FILECONT>", "请求报文中BUSETYPE为空！"},
        {"<BUSETYPE>ZJSXK</BUSETYPE><FILECONT>" + whole + "</FILECONT>", "请求报文中FILENAME为空！"},
        {"<BUSETYPE>ZJSXK</BUSETYPE><FILENAME>..\\x</FILENAME><FILECONT>" + whole + "</FILECONT>",
         PlainNameError("..\\x")},
        {"<BUSETYPE>ZJSXK</BUSETYPE><FILENAME>../x</FILENAME><FILECONT>" + whole + "</FILECONT>",
         PlainNameError("../x")},
        {"<BUSETYPE>ZJSXK</BUSETYPE><FILENAME>up.dbf</FILENAME><FILECONT>!!not base64</FILECONT>",
         "请求报文中FILECONT为空！"},
        {"<BUSETYPE>ZJSXK</BUSETYPE><FILENAME>a&amp;b.dbf</FILENAME><FILECONT>" + whole + "</FILECONT>",
         "文件[" + Path("up") + "/a&amp;amp;b.dbf]不存在！"},
        {"<BUSETYPE>SXCLBZ</BUSETYPE><FILENAME>up.dbf</FILENAME><INXNUM>1</INXNUM>", "请求报文中BGNINX为空！"},
        {"<BUSETYPE>SXCLBZ</BUSETYPE><FILENAME>up.dbf</FILENAME><BGNINX>1</BGNINX>", "请求报文中INXNUM为空！"},
    };
    if (IsZcc()) {
        // Past the end: nothing read, RETCOD 0.
        EXPECT_EQ(Ok("<FILECONT></FILECONT>\r\n"),
                  m_driver.Request("TRSCOD=CSDC", Kpx("<BUSETYPE>SXCLBZ</BUSETYPE><FILENAME>up.dbf</FILENAME><BGNINX>10000</"
                                           "BGNINX><INXNUM>0</INXNUM>"))
                      .answer);
    } else {
        // ZCB wants whole records, and 30 bytes are not a multiple of 40.
        cases.push_back({"<BUSETYPE>ZJSXK</BUSETYPE><FILENAME>up.dbf</FILENAME><FILECONT>" +
                             Base64Encode(std::string(30, 'x')) + "</FILECONT>",
                         "请求报文中FILECONT的长度非法！"});
        // A read past the end is a failure for ZCB, and the remaining length in its text goes
        // below zero: 97 - 10000 = -9903.
        cases.push_back({"<BUSETYPE>SXCLBZ</BUSETYPE><FILENAME>up.dbf</FILENAME><BGNINX>10000</BGNINX><INXNUM>0</"
                         "INXNUM>",
                         "读取文件[" + Path("up") + "/up.dbf]失败，本次读取长度[1]，剩余总长度[" +
                             std::to_string(kUpHeader - 10000) + "]！"});
    }
    for (const Bad& bad : cases) {
        // TRSCOD is the same for appends and byte reads here; BUSETYPE in the message picks the
        // work. A refusal is still a delivered answer, so the call returns 0 and RETCOD 1 carries
        // the failure.
        const BankRun run = m_driver.Request("TRSCOD=CSDC", Kpx(bad.fields));
        EXPECT_EQ(0, run.result);
        EXPECT_EQ(Failed(bad.errMsg), run.answer) << bad.fields << run.error;
    }
    EXPECT_EQ(Table(2, kRecord, 0), ReadFileBytes(Path("up/up.dbf")));
}

TEST_P(CsdcGroupTest, KeepsAGroupOverMaxfilAndEndsAtACutRecord) {
    const std::string a1 = Rec("GROUPA", 'a'), a2 = Rec("GROUPA", 'c');
    WriteFileBytes(Path("up/up.dbf"), Table(2, kRecord, 0));
    // The bank is still writing its last record.
    WriteFileBytes(Path("down/down.dbf"), Table(1, kRecord, 2, a1 + a2) + Rec("GROUPB", 'b').substr(0, 20));
    // 80 bytes are 106 in Base64: too many for MAXFIL 100, and the index stays before them.
    ASSERT_EQ(0, m_driver.Init(Init("MAXFIL=100")).result) << m_driver.Init(Init("MAXFIL=100")).error;
    // The second poll shows that the oversized group is tried again and not skipped; the log gets
    // one line per attempt.
    EXPECT_EQ("(null)", Poll());
    EXPECT_EQ("(null)", Poll());
    EXPECT_EQ(2u, m_driver.LogsWith("数据内容过大！").size());
    m_driver.Release();
    // MAXFIL may be written in hexadecimal: 0x6b is 107, just over the 106 counted for the group
    // as 80 * 4 / 3. The padded Base64 text would be 108 long, so padding is not counted.
    ASSERT_EQ(0, m_driver.Init(Init("MAXFIL=0x6b")).result) << m_driver.Init(Init("MAXFIL=0x6b")).error;
    // The 20 bytes end inside the third record's group name, so that record can't be handed over.
    // ZCB announces more because bytes follow the group, ZCC does not; either way the next poll
    // gives nothing and the index stays at 65 + 80 = 145.
    EXPECT_EQ(Notice(a1 + a2, GetParam().tailShowsMore), Poll());
    EXPECT_EQ("(null)", Poll());
    EXPECT_EQ(std::to_string(kDownHeader + 2 * kRecord),
              State(GetParam().stateFile, GetParam().bankType, "ZJXXKIndex"));
}

TEST_P(CsdcGroupTest, AStateFileThatDoesNotDecipherMovesNothing) {
    WriteFileBytes(Path("up/up.dbf"), Table(2, kRecord, 0));
    WriteFileBytes(Path("down/down.dbf"), Table(1, kRecord, 1, Rec("GROUPA", 'a')));
    ASSERT_EQ(0, m_driver.Init(Init()).result) << m_driver.Init(Init()).error;
    // The text inside is well formed and its index fits the header; only the key is different. It
    // is written after Init, so the failure surfaces in the poll or request that reads it.
    ASSERT_TRUE(QVCrypt::WriteProtectedFileWithKey(Path("root/") + GetParam().stateFile,
                                                   std::string("[") + GetParam().bankType + "]\r\nZJXXKIndex=65",
                                                   "another-licence"));
    const std::string before = ReadFileBytes(Path("root/") + GetParam().stateFile);
    EXPECT_EQ("(null)", Poll());
    // The file may still hold a good position under its own key, so a poll that can't read it must
    // not replace it.
    EXPECT_EQ(before, ReadFileBytes(Path("root/") + GetParam().stateFile));
    if (!IsZcc()) {
        // The request has no FILECONT either, yet the answer names InitHeadInfo: ZCB gets to that
        // step before it looks at the content.
        EXPECT_EQ(Failed("InitHeadInfo fail！"),
                  m_driver.Request("TRSCOD=CSDC", Kpx("<BUSETYPE>ZJSXK</BUSETYPE><FILENAME>up.dbf</FILENAME>")).answer);
        EXPECT_FALSE(m_driver.LogsWith("[init]: 读取ZCBNInfo.ini文件失败！").empty());
    } else {
        EXPECT_FALSE(m_driver.LogsWith("[GetNewNotice]:读取ZCCNInfo.ini文件失败！").empty());
    }
}

const GroupCase kGroupCases[] = {{"Zcb", "ZCB", 15, "ZCBNInfo.ini", true},
                                 {"Zcc", "ZCC", 14, "ZCCNInfo.ini", false}};
// The empty prefix gives test names that end in /Zcb and /Zcc. gtest expands the rows when the run
// starts, so the TEST_P below this line gets them too.
INSTANTIATE_TEST_SUITE_P(, CsdcGroupTest, ::testing::ValuesIn(kGroupCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a root folder there is no state file: the request and the poll fail and say why.
TEST_P(CsdcGroupTest, NoRootFolderFailsRequestAndPoll) {
    WriteFileBytes(Path("up/up.dbf"), Table(2, kRecord, 0));
    WriteFileBytes(Path("down/down.dbf"), Table(1, kRecord, 1, Rec("GROUPA", 'a')));
    // Init has to succeed even so, because the missing folder is reported only by the calls that
    // need the state file.
    m_driver.SetConfig("LocalFile.RootDir", "");
    ASSERT_EQ(0, m_driver.Init(Init()).result);
    const BankRun run = m_driver.Request(
        "TRSCOD=CSDC", Kpx("<BUSETYPE>ZJSXK</BUSETYPE><FILENAME>up.dbf</FILENAME><FILECONT>" +
                           Base64Encode(Rec("U", 'u')) + "</FILECONT>"));
    if (!IsZcc()) {
        EXPECT_EQ(Failed("本地根目录LocalFile.RootDir未配置"), run.answer);
    }
    // Poll can't be used here because it expects 0. A missing root folder makes the call itself
    // fail with 1 and a text, whereas a state file that doesn't decipher gives 0 and null.
    char* out = nullptr;
    char err[512] = {};
    EXPECT_EQ(1, ::GetNewNotice("", &out, err, sizeof err));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(std::string("本地根目录LocalFile.RootDir未配置"), err);
}

// Two threads of one bank type share the read index: each group goes out once.
TEST_F(CsdcBankTest, TwoThreadsOfOneBankTypeHandEachGroupOverOnce) {
    constexpr int kGroups = 30;
    std::string records;
    // The names run from G100 to G129, so each record is a group of its own. The fill letters
    // repeat after 26, but the names keep the answers different, which the map below relies on.
    for (int i = 0; i < kGroups; ++i) records += Record(15, "G" + std::to_string(100 + i), 'a' + i % 26);
    WriteFileBytes(Path("up/up.dbf"), Table(2, kRecord, 0));
    WriteFileBytes(Path("down/down.dbf"), Table(1, kRecord, kGroups, records));
    const std::string init = "BNKTYP=ZCB ;BNKVER=N ;SERVIP=127.0.0.1 ;PZJSXK=" + Path("up") + " ;PZJXXK=" + Path("down") +
                             " ;FZJSXK=up.dbf ;FZJXXK=down.dbf";
    ASSERT_EQ(0, m_driver.Init(init).result) << m_driver.Init(init).error;
    // Each thread passes this library's handle to its own Init, so the object has to live until
    // both threads are joined.
    auto sc = testsupport::OpenHostLibrary("sc.so");
    std::mutex lock;
    std::map<std::string, int> handed;
    auto poller = [&] {
        char err[512] = {};
        if (::Init(init.c_str(), sc->Handle(), 0, 0, err, sizeof err) != 0) return;
        // Normally null ends the loop. The bound of two extra rounds stops it when an index stands
        // still and one answer would repeat without end.
        for (int round = 0; round < kGroups + 2; ++round) {
            char* out = nullptr;
            ::GetNewNotice("", &out, err, sizeof err);
            if (!out) break;
            const std::string answer = out;
            ::FreeBuffer(out);
            std::lock_guard<std::mutex> guard(lock);
            // Counting by answer text shows a group handed over twice as 2, and a skipped one as a
            // missing entry.
            ++handed[answer];
        }
        ::Release();
    };
    std::thread first(poller), second(poller);
    first.join();
    second.join();
    EXPECT_EQ(static_cast<std::size_t>(kGroups), handed.size());
    for (const auto& entry : handed) EXPECT_EQ(1, entry.second) << entry.first;
}

// Two bank types share one state file, each its own section: neither write loses the other's.
TEST_F(CsdcBankTest, TwoThreadsOfTwoBankTypesKeepBothIndexesInOneStateFile) {
    constexpr int kGroups = 25;
    WriteFileBytes(Path("up/up.dbf"), Table(2, kRecord, 0));
    std::string records;
    for (int i = 0; i < kGroups; ++i) records += Record(15, "G" + std::to_string(100 + i), 'k');
    // Both names select the ZCB adapter, and BNKTYP names the section in ZCBNInfo.ini, so the two
    // threads rewrite one file with different changes.
    const std::vector<std::string> types = {"ZCB1", "ZCB2"};
    for (const std::string& type : types) WriteFileBytes(Path("down/" + type + ".dbf"), Table(1, kRecord, kGroups, records));
    auto init = [&](const std::string& type) {
        return "BNKTYP=" + type + " ;BNKVER=N ;SERVIP=127.0.0.1 ;PZJSXK=" + Path("up") + " ;PZJXXK=" + Path("down") +
               " ;FZJSXK=up.dbf ;FZJXXK=" + type + ".dbf";
    };
    ASSERT_EQ(0, m_driver.Init(init("ZCB1")).result);
    auto sc = testsupport::OpenHostLibrary("sc.so");
    // One slot per thread, sized beforehand, so the threads can count without a lock.
    std::vector<int> handed(types.size(), 0);
    auto poller = [&](std::size_t which) {
        char err[512] = {};
        if (::Init(init(types[which]).c_str(), sc->Handle(), 0, 0, err, sizeof err) != 0) return;
        for (int round = 0; round < kGroups + 2; ++round) {
            char* out = nullptr;
            ::GetNewNotice("", &out, err, sizeof err);
            if (!out) break;
            ::FreeBuffer(out);
            ++handed[which];
        }
        ::Release();
    };
    std::thread first(poller, 0), second(poller, 1);
    first.join();
    second.join();
    for (std::size_t i = 0; i < types.size(); ++i) {
        EXPECT_EQ(kGroups, handed[i]);
        // Each index has to end at 65 + 25 * 40 = 1065. A write based on an old copy of the file
        // would put the other type's section back to an earlier value.
        EXPECT_EQ(std::to_string(kDownHeader + kGroups * kRecord), State("ZCBNInfo.ini", types[i], "ZJXXKIndex"));
    }
}

// The writer dies between writing the new state file and renaming it: the old one is whole.
TEST_F(CsdcBankTest, AStateFileSurvivesAWriterKilledBeforeTheRename) {
    WriteFileBytes(Path("up/up.dbf"), Table(2, kRecord, 0));
    WriteFileBytes(Path("down/down.dbf"), Table(1, kRecord, 1, Record(15, "GROUPA", 'a')));
    const std::string init = "BNKTYP=ZCB ;BNKVER=N ;SERVIP=127.0.0.1 ;PZJSXK=" + Path("up") + " ;PZJXXK=" + Path("down") +
                             " ;FZJSXK=up.dbf ;FZJXXK=down.dbf";
    ASSERT_EQ(0, m_driver.Init(init).result) << m_driver.Init(init).error;
    // This read makes the adapter store a state file before the kill, so there is an old one to
    // preserve. BGNINX 0 and INXNUM 0 give the table's first byte, 0x03.
    ASSERT_EQ(Ok("<FILECONT>" + Base64Encode("\x03") + "</FILECONT>\r\n"),
              m_driver.Request("TRSCOD=CSDC", Kpx("<BUSETYPE>SXCLBZ</BUSETYPE><FILENAME>up.dbf</FILENAME><BGNINX>0</BGNINX>"
                                       "<INXNUM>0</INXNUM>"))
                  .answer);
    const std::string before = ReadFileBytes(Path("root/ZCBNInfo.ini"));
    ASSERT_FALSE(before.empty());
    // The statement runs in a child process, so neither the hook nor the kill touches this one,
    // while the files are shared. A poll that never wrote the state file would reach exit(0) and
    // fail the expectation.
    EXPECT_EXIT(
        {
            SetAtomicWriteHookForTesting([](const std::string&) { raise(SIGKILL); });
            char* out = nullptr;
            char err[256] = {};
            ::GetNewNotice("", &out, err, sizeof err);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(before, ReadFileBytes(Path("root/ZCBNInfo.ini")));
    EXPECT_EQ(std::to_string(kDownHeader), State("ZCBNInfo.ini", "ZCB", "ZJXXKIndex"));
}

// ZCS: control records of 100 bytes; the request's data file names sit at 46 and 70, the
// response's at 32 and 56, the processed mark at 94.
class CsdcControlTest : public CsdcBankTest {
protected:
    static constexpr int kControl = 100;
    std::string Init() const {
        return "BNKTYP=ZCS ;BNKVER=N ;SERVIP=127.0.0.1 ;REQCTL=req.dbf ;RSPCTL=rsp.dbf ;REQPTH=" + Path("req") + " ;RSPPTH=" +
               Path("rsp") + " ;REQDAT=" + Path("reqdat") + " ;RSPDAT=" + Path("rspdat");
    }
    static std::string Control(const std::string& main, std::size_t mainAt, const std::string& extension,
                               std::size_t extensionAt, char fill) {
        // Both names are padded to 24 bytes, so in a request they fill bytes 46 to 69 and 70 to 93
        // and stop just before the mark at 94.
        std::string record(kControl, fill);
        record[0] = ' ';
        record.replace(mainAt, 24, (main + std::string(24, ' ')).substr(0, 24));
        record.replace(extensionAt, 24, (extension + std::string(24, ' ')).substr(0, 24));
        record[94] = '0';
        return record;
    }
    static std::string Request(const std::string& req, const std::string& head, const std::string& body,
                               const std::string& exHead = "", const std::string& exBody = "") {
        // The data heads are hexadecimal text inside the Base64, the bodies plain bytes. Without
        // the last two arguments the extension elements are present but empty.
        return Kpx("<BUSETYPE>ZJSXK</BUSETYPE><REQ>" + Base64Encode(req) + "</REQ><REQDATAHEAD>" + Base64Encode(head) +
                   "</REQDATAHEAD><REQDATABODY>" + Base64Encode(body) + "</REQDATABODY><EXREQDATAHEAD>" +
                   Base64Encode(exHead) + "</EXREQDATAHEAD><EXREQDATABODY>" + Base64Encode(exBody) +
                   "</EXREQDATABODY>");
    }
    static std::string Inner(const std::vector<std::pair<std::string, std::string>>& items) {
        // Each pair becomes a property record of its own, which keeps REP and REPDATA in the order
        // given.
        QVIniPlus inner;
        QVPropertyVector records;
        for (const auto& item : items) {
            QVProperty record;
            record.Set(item.first, item.second);
            records.push_back(record);
        }
        inner.AddRecords("BNKFILDAT", records);
        return IniPlusToXml(inner);
    }
};

TEST_F(CsdcControlTest, WritesRequestsAndHandsOverResponsesWithTheirDataFiles) {
    WriteFileBytes(Path("req/req.dbf"), Table(1, kControl, 0));
    const std::string r1 = Control("m1.dbf", 32, "", 56, 'r');
    // The main name is empty and the extension name leads out of RSPDAT to the file x made below,
    // so a deletion through it would show.
    const std::string r2 = Control("", 32, "../x", 56, 's');
    WriteFileBytes(Path("rsp/rsp.dbf"), Table(1, kControl, 2, r1 + r2));
    WriteFileBytes(Path("rspdat/m1.dbf"), Table(1, 10, 1, "0123456789"));
    WriteFileBytes(Path("x"), "outside");
    ASSERT_EQ(0, m_driver.Init(Init()).result) << m_driver.Init(Init()).error;

    // Two control records go into the table, but the message carries data for the first one's
    // files only, so z1.dbf is named and not made.
    const std::string req = Control("q1.dbf", 46, "q2.dbf", 70, 'q') + Control("z1.dbf", 46, "", 70, 'z');
    EXPECT_EQ(Ok("<BGNINX>65</BGNINX>\r\n"), m_driver.Request("TRSCOD=CSDC", Request(req, "0A0b", "body", "ff", "ext")).answer);
    EXPECT_EQ(Table(1, kControl, 2, req), ReadFileBytes(Path("req/req.dbf")));
    // The head 0A0b, in mixed case, becomes the two bytes 0A and 0B, and the body follows
    // directly.
    EXPECT_EQ(std::string("\x0A\x0B", 2) + "body", ReadFileBytes(Path("reqdat/q1.dbf")));
    EXPECT_EQ("\xFF" "ext", ReadFileBytes(Path("reqdat/q2.dbf")));
    EXPECT_FALSE(PathExists(Path("reqdat/z1.dbf")));
    EXPECT_EQ(Ok("<FILECONT>" + Base64Encode("q") + "</FILECONT>\r\n"),
              m_driver.Request("TRSCOD=CSDC", Kpx("<BUSETYPE>SXCLBZ</BUSETYPE><BGNINX>65</BGNINX><INXNUM>1</INXNUM>")).answer);

    // REPDATA holds the ten record bytes without the header of m1.dbf. After the poll the data
    // file is gone, the mark at 65 + 94 = 159 is '1' and the index is 65 + 100 = 165.
    EXPECT_EQ(Notice(Inner({{"REP", r1}, {"REPDATA", "0123456789"}}), true), Poll());
    EXPECT_FALSE(PathExists(Path("rspdat/m1.dbf")));
    EXPECT_EQ('1', ReadFileBytes(Path("rsp/rsp.dbf"))[65 + 94]);
    EXPECT_EQ("165", State("ZCSNInfo.ini", "ZCS", "RSPCTLIndex"));
    Restart(Init());
    // A name that is not plain is left alone; the record goes over without it.
    EXPECT_EQ(Notice(Inner({{"REP", r2}}), false), Poll());
    EXPECT_EQ("outside", ReadFileBytes(Path("x")));
    EXPECT_FALSE(m_driver.LogsWith("../x").empty());
    // The record counts as processed although its data file was refused; otherwise it would block
    // the ones behind it. Its mark lies at 165 + 94 = 259.
    EXPECT_EQ('1', ReadFileBytes(Path("rsp/rsp.dbf"))[165 + 94]);
    EXPECT_EQ("(null)", Poll());
    EXPECT_EQ("265", State("ZCSNInfo.ini", "ZCS", "RSPCTLIndex"));
    for (const auto& entry : m_driver.Logs()) {
        EXPECT_EQ(std::string::npos, entry.text.find(std::string(20, 'r'))) << entry.text;
        EXPECT_EQ(std::string::npos, entry.text.find("0123456789")) << entry.text;
        EXPECT_EQ(std::string::npos, entry.text.find(Base64Encode("body"))) << entry.text;
    }
}

TEST_F(CsdcControlTest, RefusesBadRequestsAndLeavesNoDataFileBehind) {
    WriteFileBytes(Path("req/req.dbf"), Table(1, kControl, 0));
    WriteFileBytes(Path("rsp/rsp.dbf"), Table(1, kControl, 0));
    WriteFileBytes(Path("reqdat/taken.dbf"), "old");
    ASSERT_EQ(0, m_driver.Init(Init()).result) << m_driver.Init(Init()).error;
    const std::string one = Control("q1.dbf", 46, "taken.dbf", 70, 'q');
    // A REQ of 50 bytes is half a control record, and ABC has an odd number of hexadecimal digits,
    // so neither can be taken apart.
    const struct {
        std::string message;
        std::string errMsg;
    } cases[] = {
        {Kpx("<BUSETYPE>ZJSXK</BUSETYPE>"), "请求报文中REQ为空！"},
        {Request(one.substr(0, 50), "0A", "b"), "请求报文中REQ长度非法！"},
        {Request(one, "ABC", "b"), "主记录数据文件头非法！"},
        {Request(Control("", 46, "", 70, 'q'), "0A", "b"), "主记录数据文件名为空！"},
        {Request(Control("..\\x", 46, "", 70, 'q'), "0A", "b"), PlainNameError("..\\x")},
        {Request(Control("taken.dbf", 46, "", 70, 'q'), "0A", "b"), "文件[" + Path("reqdat") + "/taken.dbf]存在！"},
        // The main file is made first and removed again when the extension file is refused.
        {Request(one, "0A", "b", "0B", "c"), "文件[" + Path("reqdat") + "/taken.dbf]存在！"},
    };
    for (const auto& bad : cases) {
        const BankRun run = m_driver.Request("TRSCOD=CSDC", bad.message);
        EXPECT_EQ(Failed(bad.errMsg), run.answer) << run.error;
    }
    EXPECT_FALSE(PathExists(Path("reqdat/q1.dbf")));
    // The file that was there before must be neither overwritten nor removed by the clean-up, and
    // a refused request may not add a control record.
    EXPECT_EQ("old", ReadFileBytes(Path("reqdat/taken.dbf")));
    EXPECT_EQ(Table(1, kControl, 0), ReadFileBytes(Path("req/req.dbf")));
}

TEST_F(CsdcControlTest, AStoredIndexOffARecordBoundaryStartsAtTheHeader) {
    WriteFileBytes(Path("req/req.dbf"), Table(1, kControl, 0));
    const std::string r1 = Control("", 32, "", 56, 'r');
    WriteFileBytes(Path("rsp/rsp.dbf"), Table(1, kControl, 1, r1, true));
    ASSERT_EQ(0, m_driver.Init(Init()).result) << m_driver.Init(Init()).error;
    // Record boundaries lie at 65 + n * 100, so 70 is none. Reading from there would shift each
    // field by five bytes; the adapter begins at 65 again and stores 165 after the record.
    WriteState("ZCSNInfo.ini", "[ZCS]\r\nRSPCTLIndex=70");
    // The end-of-file byte follows: LocalMore, and the next poll finds nothing.
    EXPECT_EQ(Notice(Inner({{"REP", r1}}), true), Poll());
    EXPECT_EQ("(null)", Poll());
    EXPECT_EQ("165", State("ZCSNInfo.ini", "ZCS", "RSPCTLIndex"));
}

}  // namespace
