// A file-exchange bank (SCB, version A) through the exported functions: the host's message
// carries the file, the adapter writes it into FLPATH, the transfer-file connector delivers it
// the way TRSTYP says and the host gets the file-by-file FEPPGK answer. A canary password rides along on every
// path and must show in no log line and no answer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "TransferPeers.h"
#include "norvabank.h"
#include "peers/FtpServerPeer.h"
#include "peers/SmbServerPeer.h"
#include "platform/DynamicLibrary.h"
#include "support/TestSupport.h"
#include "tools/LogReader.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// trstyp is compared as text in SetUp: "1" picks the FTP server, "2" the share, and the remaining
// value "3" a local folder. name becomes the suffix of the test's name.
struct ExportCase {
    const char* name;
    const char* trstyp;
};

void PrintTo(const ExportCase& c, std::ostream* os) { *os << c.name; }

const ExportCase kCases[] = {{"Local", "3"}, {"Ftp", "1"}, {"Share", "2"}};

class ExportsOverTransFileTest : public ::testing::TestWithParam<ExportCase> {
protected:
    // One constant feeds both the library's environment and ReadLogFolder, so the writing and the
    // reading side cannot drift apart.
    static constexpr const char* kLogKey = "20261221";

    // The library binds the service library once per process, so it stays loaded to the end.
    static platform::DynamicLibrary* ServiceLibrary() {
        // The unique_ptr is itself allocated and never deleted, so no destructor unloads the
        // library while the process exits.
        static std::unique_ptr<platform::DynamicLibrary>* library =
            new std::unique_ptr<platform::DynamicLibrary>(testsupport::OpenHostLibrary("sc.so"));
        return library->get();
    }
    void* ScHandle() { return ServiceLibrary()->Handle(); }

    // The order matters: the configuration is written, its path published and the service library
    // reloaded before a test calls Init. m_init is only put together here; each test passes it to
    // Init itself and can alter it first.
    void SetUp() override {
        const std::string config = m_dir + "/sc.conf";
        testsupport::WriteFileBytes(config, "BaseInfo.AppName=ExportsOverTransFile\nExtInfo.logPath=" + m_dir +
                                                "/logs/\nModule.Application.QVCrypt=" +
                                                testsupport::HostLibraryPath("QVCrypt.so") +
                                                "\nModule.Application.QVCom=" +
                                                testsupport::HostLibraryPath("QVCom.so") + "\n");
        m_config.Set(config.c_str());
        ASSERT_TRUE(ServiceLibrary());
        // The library outlives the single test, so it has to read this test's file anew. If the
        // lookup yields null, no reload is called.
        if (auto reload = reinterpret_cast<int (*)()>(ServiceLibrary()->Symbol("sample_sc_reload"))) reload();
        // Process id and counter give each test its own folder, because the FTP home and the share
        // are used by more than one test.
        static std::atomic<int> counter{0};
        m_case = "exp" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        mkdir((m_dir + "/flpath").c_str(), 0755);
        const std::string type = GetParam().trstyp;
        std::string params = "BNKTYP=SCB ;BNKVER=A ;SERVIP=127.0.0.1 ;FLPATH=" + m_dir + "/flpath";
        if (type == "1") {
            ASSERT_TRUE(peers::FtpServerPeer::Shared().Started()) << peers::FtpServerPeer::Shared().StartError();
            m_root = peers::FtpServerPeer::Shared().Home();
            params += " ;" + transfertest::FtpParameters() + " ;UPPATH=/" + m_case;
            m_password = peers::FtpServerPeer::Password();
        } else if (type == "2") {
            ASSERT_TRUE(peers::SmbServerPeer::Shared().Started()) << peers::SmbServerPeer::Shared().StartError();
            m_root = peers::SmbServerPeer::Shared().ShareFolder();
            params += " ;" + transfertest::ShareParameters() + " ;UPPATH=" + m_case;
            m_password = peers::SmbServerPeer::Password();
        } else {
            // The local case has no server password, so m_password keeps its initial value and
            // travels as TRSPWD, which lets the same secrecy checks run.
            m_root = m_dir + "/scb";
            mkdir(m_root.c_str(), 0755);
            params += " ;TRSTYP=3 ;SCBPTH=" + m_root + "/" + m_case + " ;TRSPWD=" + m_password;
        }
        mkdir((m_root + "/" + m_case).c_str(), 0777);
        // mkdir's mode is cut down by the umask; chmod sets the full 0777, so it does not matter
        // which account a server writes with.
        chmod((m_root + "/" + m_case).c_str(), 0777);
        m_init = params;
    }
    // Every log entry of the fixed day.
    std::vector<LogEntry> Logs() {
        // The folder name repeats the day m_clock is fixed at, so the two must be changed
        // together.
        std::vector<LogEntry> entries;
        std::string error;
        EXPECT_TRUE(ReadLogFolder(m_dir + "/logs/2026/20261221/", kLogKey, entries, &error)) << error;
        return entries;
    }
    void TearDown() override { ::Release(); }
    std::string Message(const std::string& name, const std::string& content) const {
        return "<KPXDATA><FILENAME>" + name + "</FILENAME><FILECONT>" + content +
               "</FILECONT><FILEPATH></FILEPATH></KPXDATA>";
    }

    // Members are built in this order and destroyed in reverse: m_dir needs m_tmp, and m_useClock
    // must go before the m_clock it was given.
    testsupport::ScopedTempDir m_tmp{"exports-transfile"};
    const std::string m_dir = m_tmp.Path();
    testsupport::ScopedEnv m_config{"NORVABANK_SAMPLE_SC_CONFIG", nullptr};
    testsupport::ScopedEnv m_logKey{"NORVABANK_LOG_KEY", kLogKey};
    testsupport::FakeClock m_clock{testsupport::LocalUnixMillis(2026, 12, 21, 10)};
    testsupport::ScopedClock m_useClock{m_clock};
    std::string m_case;
    std::string m_root;
    std::string m_init;
    std::string m_password = "Cn&#ry pass-7Q";
    char m_err[1024] = {};
};

TEST_P(ExportsOverTransFileTest, DeliversTheRequestedFileAndAnswersWithTheResponse) {
    std::string bytes = testsupport::PseudoRandomBytes(5000, 3);
    // Letters only, so the content can stand between the XML tags without escaping. Byte 200 gives
    // 200 % 26 = 18 and becomes 's'; the unsigned cast keeps the remainder from being negative.
    for (char& c : bytes) c = static_cast<char>('a' + static_cast<unsigned char>(c) % 26);
    ASSERT_EQ(0, ::Init(m_init.c_str(), ScHandle(), 0, 0, m_err, sizeof m_err)) << m_err;
    char* out = nullptr;
    ASSERT_EQ(0, ::Request("TRSCOD=SNDFIL", Message("pay.dat", bytes).c_str(), &out, m_err, sizeof m_err)) << m_err;
    ASSERT_NE(nullptr, out);
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<FEPPGK>\r\n    <INFO>\r\n        <FILENAME>pay.dat"
              "</FILENAME>\r\n        <RETCOD>0</RETCOD>\r\n        <ERRMSG>文件上传成功</ERRMSG>\r\n    </INFO>"
              "\r\n</FEPPGK>",
              std::string(out));
    ::FreeBuffer(out);
    EXPECT_EQ(bytes, ReadFileBytes(m_root + "/" + m_case + "/pay.dat"));

    // A name that leaves FLPATH never becomes a file.
    out = nullptr;
    // The refusal returns 1 and leaves out null, so there is nothing to free. A find result of 0
    // below means that the error text begins with those words.
    EXPECT_EQ(1, ::Request("TRSCOD=SNDFIL", Message("../pay.dat", "x").c_str(), &out, m_err, sizeof m_err));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0, std::string(m_err).find("预处理业务报文失败:")) << m_err;
    EXPECT_EQ(std::string::npos, std::string(m_err).find(m_password));

    const std::vector<LogEntry> logs = Logs();
    // With no entries the loop below would pass without checking anything.
    EXPECT_FALSE(logs.empty());
    for (const LogEntry& entry : logs) EXPECT_EQ(std::string::npos, entry.text.find(m_password)) << entry.text;
}

TEST_P(ExportsOverTransFileTest, AWrongPasswordFailsTheFileAndStaysSecret) {
    const std::string wrong = "Wr0ng&# canary-91";
    const std::size_t at = m_init.find(m_password);
    // Local delivery has no login that could refuse a password, so its parameters stay as they
    // are.
    if (std::string(GetParam().trstyp) != "3") m_init.replace(at, m_password.size(), wrong);
    ASSERT_EQ(0, ::Init(m_init.c_str(), ScHandle(), 0, 0, m_err, sizeof m_err)) << m_err;
    char* out = nullptr;
    // A refused login does not fail the call: Request still returns 0, and the reason stands in
    // the answer for the file.
    ASSERT_EQ(0, ::Request("TRSCOD=SNDFIL", Message("pay.dat", "p").c_str(), &out, m_err, sizeof m_err)) << m_err;
    ASSERT_NE(nullptr, out);
    const std::string answer = out;
    ::FreeBuffer(out);
    const std::string type = GetParam().trstyp;
    // The local case expects no refusal. Finding an empty string gives 0 and not npos, so the next
    // check then holds for whatever the answer says.
    const char* refusal = type == "1" ? "连接服务器失败,原因:530" : type == "2" ? "映射服务器失败,原因:Permission denied" : "";
    EXPECT_NE(std::string::npos, answer.find(refusal)) << answer;
    EXPECT_EQ(std::string::npos, answer.find(wrong));
    EXPECT_EQ(std::string::npos, std::string(m_err).find(wrong));
    for (const LogEntry& entry : Logs()) EXPECT_EQ(std::string::npos, entry.text.find(wrong)) << entry.text;
}

INSTANTIATE_TEST_SUITE_P(, ExportsOverTransFileTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
