// PDB's receipts through the exported Request: present in the receipt folder, fetched through
// the receipt client library (the fake WtpClient.so, told by a control file what to do) and
// unpacked, damaged, not delivered, and the names from the request that are refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <memory>
#include <string>
#include <vector>

#include "banks/http/common/EleReceipt.h"
#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "support/BankDriver.h"
#include "support/TestSupport.h"
#include "support/ZipFiles.h"

namespace {

using ::testing::HasSubstr;
using testsupport::BankDriver;

using ziptest::WriteZip;

// Builds PDB's request. An empty name, archive or path still gets its tag, so the cases for an
// absent value send an empty element rather than none.
std::string Receipt(const std::string& name, const std::string& zip = "", const std::string& path = "") {
    return "<r><KPXDATA><BUSETYPE>RCPT</BUSETYPE><FILENAME>" + name + "</FILENAME><FILEZIP>" + zip +
           "</FILEZIP><FILEPATH>" + path + "</FILEPATH></KPXDATA></r>";
}

// The length is given because of the NUL inside: 23 visible bytes, the NUL and 0xff make 25.
// Without it the string would end at the NUL, and the tests would not show that binary content
// survives.
const std::string kPdf = std::string("%PDF CANARY-pdb-receipt\0\xff", 25);

class PdbReceiptTest : public ::testing::Test {
protected:
    // Returns void because ASSERT_EQ can be used only in such a function. The install path is set
    // before Init, so a test chooses which client library its requests find.
    void Start(const char* installPath) {
        m_install = std::make_unique<testsupport::ScopedEnv>("NORVABANK_INSTALL_PATH", installPath);
        m_driver = std::make_unique<BankDriver>();
        m_folder = m_tmp.PathOf("elrept");
        ASSERT_EQ(0, m_driver->Init(BankDriver::InitText("PDB", "N", 1, "DWLCOD=X|RCPT ;ELREPT=" + m_folder)).result);
    }
    // The driver goes here, while the environment variables and the temporary folder it was
    // started with still exist.
    void TearDown() override { m_driver.reset(); }
    void Control(const std::string& line) { testsupport::WriteFileBytes(m_control, line + "\n"); }
    // Reads the lines the fake library has written beside its control file. With no such file the
    // string stays empty, which the cases take as "the library was not called".
    std::string Calls() const {
        std::string calls;
        ReadWholeFile(m_control + ".calls", calls, "rb");
        return calls;
    }
    // A receipt that cannot be delivered is still a successful request: result 0 and no error
    // text, with the failure told by RETCOD and ERRMSG inside the answer. Both are checked here,
    // so the tests look at the answer alone.
    std::string Ask(const std::string& message) {
        const testsupport::BankRun run = m_driver->Request("TRSCOD=RCPT", message);
        EXPECT_EQ(0, run.result);
        EXPECT_EQ("", run.error);
        return run.answer;
    }

    // The order of these members matters: the control path is made from m_tmp, and the variable
    // from the control path. Members are initialised as declared and destroyed in reverse.
    testsupport::ScopedTempDir m_tmp{"pdbreceipt"};
    std::string m_control = m_tmp.PathOf("wtp.control");
    testsupport::ScopedEnv m_wtp{"NORVABANK_FAKE_WTP", m_control.c_str()};
    std::unique_ptr<testsupport::ScopedEnv> m_install;
    std::unique_ptr<BankDriver> m_driver;
    std::string m_folder;
};

// First in the program: the library is kept once it loaded.
TEST_F(PdbReceiptTest, MissingLibraryOrEntryPoint) {
    const std::string empty = m_tmp.PathOf("empty");
    ASSERT_TRUE(CreateDirectories(empty.c_str()));
    for (const std::string& install : {empty, std::string(NORVABANK_TEST_VARIANT_DIR) + "/wtpmissing"}) {
        SCOPED_TRACE(install);
        Start(install.c_str());
        // An archive has to be named, otherwise the answer stops at "文件不存在" and loading the
        // library is not attempted.
        const std::string answer = Ask(Receipt("R.pdf", "A.zip"));
        EXPECT_THAT(answer, HasSubstr("<ERRMSG>电子回单(R.pdf)文件不存在，回单下载失败：加载WtpClient.so失败,原因:"));
        EXPECT_THAT(answer, HasSubstr("<RETCOD>1</RETCOD>"));
        // Ends the first driver before Start makes the next one. Start's assignment alone would
        // build the new driver while the old one was still alive.
        m_driver.reset();
    }
}

TEST_F(PdbReceiptTest, ReceiptsPresentFetchedOrNot) {
    Start(NORVABANK_TEST_INSTALL_DIR);
    ASSERT_TRUE(CreateDirectories((m_folder + "/sub").c_str()));
    testsupport::WriteFileBytes(m_folder + "/P.pdf", kPdf);
    const std::string good = m_tmp.PathOf("good.zip");
    // The entry carries its own folder, so F.pdf lands in elrept/sub, and the request has to name
    // "sub" as FILEPATH to find it.
    WriteZip(good, "sub/F.pdf", kPdf);
    const std::string leaving = m_tmp.PathOf("leaving.zip");
    // Unpacked below elrept, this entry would land one level up, at L.pdf directly in the
    // temporary folder. That path is checked at the end.
    WriteZip(leaving, "../L.pdf", kPdf);
    // Starts with the signature of a zip entry, but no archive follows, so the failure comes from
    // unpacking and not from the download.
    testsupport::WriteFileBytes(m_tmp.PathOf("bad.zip"), "PK\x03\x04 not really");
    // The answer gives the bare file name even when the receipt lay in a subfolder, as F.pdf does.
    auto ok = [](const std::string& name) {
        return EleReceiptEnvelope("0", "电子回单(" + name + ")读取成功", name, Base64Encode(kPdf));
    };
    auto fail = [](const std::string& name, const std::string& text) { return EleReceiptEnvelope("1", text, name, ""); };
    struct Case {
        const char* name;
        std::string control;
        std::string message;
        std::string answer;
        std::string call;  // the library's call, "" when none
    } const cases[] = {
        {"present", "copy " + good, Receipt("P.pdf", "A.zip"), ok("P.pdf"), ""},
        {"fetched and unpacked", "copy " + good, Receipt("F.pdf", "A.zip", "sub"), ok("F.pdf"),
         "A.zip|" + m_folder + "|0\n"},
        {"no archive named", "copy " + good, Receipt("N.pdf"), fail("N.pdf", "电子回单(N.pdf)文件不存在"), ""},
        {"damaged", "copy " + m_tmp.PathOf("bad.zip"), Receipt("D.pdf", "B.zip"),
         fail("D.pdf", "解压缩文件(B.zip)失败"), "B.zip|" + m_folder + "|0\n"},
        {"entry leaving the folder", "copy " + leaving, Receipt("L.pdf", "C.zip"),
         fail("L.pdf", "电子回单(L.pdf)文件不存在"), "C.zip|" + m_folder + "|0\n"},
        {"not delivered", "error -1 2 ", Receipt("E.pdf", "E.zip"),
         fail("E.pdf", "电子回单(E.pdf)文件不存在，回单下载失败：tp_errno=-1,sys_errno=2,errstr="),
         "E.zip|" + m_folder + "|0\n"},
        {"record without terminator", "unterminated", Receipt("U.pdf", "U.zip"),
         fail("U.pdf", "电子回单(U.pdf)文件不存在，回单下载失败：tp_errno=1,sys_errno=1,errstr=" + std::string(1032, 'x')),
         "U.zip|" + m_folder + "|0\n"},
        {"name of 256 bytes", "copy " + good, Receipt("G.pdf", std::string(256, 'n')),
         fail("G.pdf", "电子回单(G.pdf)文件不存在，回单下载失败：回单文件名或目录超过255字节"), ""},
        {"no FILENAME", "copy " + good, Receipt(""), fail("", "请求报文中FILENAME为空"), ""},
    };
    // The cases share one driver and one receipt folder, hence a different receipt name in each.
    // Where no call is expected the control still says "copy", so a needless fetch would appear in
    // Calls. The name of 256 bytes is one past the limit of 255 and is refused before the library
    // is called.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Control(c.control);
        // The fake's record is cleared so that Calls shows this case alone. For the first case
        // there may be nothing to remove, which does no harm.
        std::remove((m_control + ".calls").c_str());
        EXPECT_EQ(c.answer, Ask(c.message));
        EXPECT_EQ(c.call, Calls());
    }
    // The damaged archive went to the error folder; the one that tried to leave wrote nothing outside.
    EXPECT_TRUE(FileExists(m_driver->Dir() + "/root/Data/error/B.zip"));
    // The damaged archive was moved, not copied.
    EXPECT_FALSE(FileExists(m_folder + "/B.zip"));
    EXPECT_FALSE(FileExists(m_tmp.PathOf("L.pdf")));
    EXPECT_TRUE(m_driver->LogsWith("CANARY-pdb-receipt").empty());
    EXPECT_TRUE(m_driver->LogsWith(Base64Encode(kPdf)).empty());
    // Shows that the answers were logged with a placeholder. Without this line the two checks
    // above would also hold if nothing had been logged.
    EXPECT_FALSE(m_driver->LogsWith("文件内容过大不显示").empty());
}

TEST_F(PdbReceiptTest, NamesThatWouldLeaveTheFolderAreRefused) {
    Start(NORVABANK_TEST_INSTALL_DIR);
    Control("copy /nonexistent");
    // Covers FILENAME, FILEZIP and FILEPATH in turn. A backslash is refused like a slash, and ".."
    // also in the middle of a path, as in "a/../b".
    const std::vector<std::string> messages = {
        Receipt("../x"), Receipt("a\\b"), Receipt("/etc/x"), Receipt("R.pdf", "../x"), Receipt("R.pdf", "", "..\\x"),
        Receipt("R.pdf", "", "/etc"), Receipt("R.pdf", "", "a/../b"),
    };
    for (const std::string& message : messages) {
        SCOPED_TRACE(message);
        const std::string answer = Ask(message);
        EXPECT_THAT(answer, HasSubstr("<RETCOD>1</RETCOD>"));
        // The wording is left open, but some reason has to be given.
        EXPECT_THAT(answer, ::testing::Not(HasSubstr("<ERRMSG></ERRMSG>")));
    }
    // The record is not cleared between the messages, so one look at the end covers the whole
    // loop.
    EXPECT_EQ("", Calls());
}

}  // namespace

namespace {

// ---- ICBA: receipts from the transfer folder ----

class IcbaReceiptTest : public ::testing::Test {
protected:
    // Three folders play the transfer: archives wait in "remote" (SVPATH), receipts are unpacked
    // into "local" (DLPATH), and a used archive moves to "done" (SVRDLD).
    void SetUp() override {
        for (const char* dir : {"remote", "done", "local"}) ASSERT_TRUE(CreateDirectories(m_tmp.PathOf(dir).c_str()));
        ASSERT_EQ(0, m_driver.Init(BankDriver::InitText("ICB", "A", 1,
                                                        "DWLCOD=Q|RCPT ;TRSTYP=3 ;DLPATH=" + m_tmp.PathOf("local") +
                                                            " ;SVPATH=" + m_tmp.PathOf("remote") +
                                                            " ;SVRDLD=" + m_tmp.PathOf("done")))
                             .result);
    }
    static std::string Ask(const std::string& name, const std::string& eleflg = "") {
        return "<r><KPXDATA><BUSTYP>RCPT</BUSTYP><FILNAM>" + name + "</FILNAM><ELEFLG>" + eleflg +
               "</ELEFLG></KPXDATA></r>";
    }
    // The expected answer is written out in full, so a change in its line ends, tag order or
    // encoding line fails the test.
    static std::string Good(const std::string& name) {
        return "<?xml version=\"1.0\" encoding=\"GBK\"?><KPXDATA>\r\n<RETCOD>0</RETCOD>\r\n<FILNAM>" + name +
               "</FILNAM>\r\n<FILCOT>" + Base64Encode(kPdf) + "</FILCOT>\r\n</KPXDATA>";
    }

    // Declared before the driver and so destroyed after it.
    testsupport::ScopedTempDir m_tmp{"icbareceipt"};
    BankDriver m_driver;
};

TEST_F(IcbaReceiptTest, PresentFetchedAndMissing) {
    testsupport::WriteFileBytes(m_tmp.PathOf("local/r1.PDF"), kPdf);
    WriteZip(m_tmp.PathOf("remote/A.zip"), "R2.pdf", kPdf);
    WriteZip(m_tmp.PathOf("remote/B.ZIP"), "R3.pdf", kPdf);

    // Present in another letter case: answered under its own spelling, nothing fetched.
    testsupport::BankRun run = m_driver.Request("TRSCOD=R", Ask("R1.pdf"));
    EXPECT_EQ(0, run.result) << run.error;
    EXPECT_EQ(Good("r1.PDF"), run.answer);
    EXPECT_TRUE(FileExists(m_tmp.PathOf("remote/A.zip")));

    run = m_driver.Request("TRSCOD=R", Ask("R2.pdf"));
    EXPECT_EQ(0, run.result) << run.error;
    EXPECT_EQ(Good("R2.pdf"), run.answer);
    EXPECT_TRUE(FileExists(m_tmp.PathOf("done/A.zip")));
    EXPECT_FALSE(FileExists(m_tmp.PathOf("remote/A.zip")));
    // Upper-case ZIP is not an archive here.
    EXPECT_TRUE(FileExists(m_tmp.PathOf("remote/B.ZIP")));
    // R3.pdf would be here if B.ZIP had been unpacked along with A.zip.
    EXPECT_FALSE(FileExists(m_tmp.PathOf("local/R3.pdf")));

    // Unlike PDB, ICBA reports a missing receipt as result 1, yet still sends a complete answer
    // with the reason.
    run = m_driver.Request("TRSCOD=R", Ask("R9.pdf"));
    EXPECT_EQ(1, run.result);
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"GBK\"?><KPXDATA>\r\n<RETCOD>1</RETCOD>\r\n<ERRMSG>电子回单(R9.pdf)文件不存在"
              "</ERRMSG>\r\n<FILNAM>R9.pdf</FILNAM>\r\n</KPXDATA>",
              run.answer);
    EXPECT_TRUE(m_driver.LogsWith("CANARY-pdb-receipt").empty());
    EXPECT_FALSE(m_driver.LogsWith("<FILCOT>电子回单内容不显示</FILCOT>").empty());
}

// In the table an empty error means that the text is left open and has only to be present.
TEST_F(IcbaReceiptTest, RefusedNamesAndTheReceiptCentre) {
    struct Case {
        std::string name;
        std::string error;
    } const cases[] = {{"", "请求报文中FILNAM为空"}, {"../x", ""}, {"a\\b", ""}, {"/etc/x", ""},
                       // Names of one file: a pattern would answer whichever receipt it matches.
                       {"*", "文件名[*]不合法:含有通配符"}, {"?.pdf", "文件名[?.pdf]不合法:含有通配符"}};
    // "*" and "?.pdf" would both match this file, so a name treated as a pattern would return a
    // receipt. The last request asks for it by its proper name.
    testsupport::WriteFileBytes(m_tmp.PathOf("local/C.pdf"), kPdf);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testsupport::BankRun run = m_driver.Request("TRSCOD=R", Ask(c.name));
        EXPECT_EQ(1, run.result);
        // A refused name gets no envelope, unlike the missing receipt R9.pdf above.
        EXPECT_EQ("(null)", run.answer);
        if (!c.error.empty()) {
            EXPECT_EQ(c.error, run.error);
        } else {
            EXPECT_FALSE(run.error.empty());
        }
    }
    // ELEFLG "2": the receipt centre's answer, result 0 whatever it says.
    const testsupport::BankRun run = m_driver.Request("TRSCOD=R", Ask("C.pdf", "2"));
    EXPECT_EQ(0, run.result) << run.error;
    EXPECT_THAT(run.answer, ::testing::StartsWith("<?xml version=\"1.0\" encoding=\"GBK\"?>"));
    EXPECT_THAT(run.answer, HasSubstr("<RETCOD>"));
    // C.pdf lies in the local folder, yet its content is not answered: with ELEFLG "2" the local
    // copy is not used.
    EXPECT_THAT(run.answer, ::testing::Not(HasSubstr(Base64Encode(kPdf))));
}

}  // namespace
