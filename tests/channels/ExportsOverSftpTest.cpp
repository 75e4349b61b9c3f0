// An SFTP file-exchange bank that passes the host's document through (BNP) through the exported
// functions against a real sshd: the host's request names two files in FLPATH, the adapter's connector uploads them with the bank type's
// key files, and the host gets the file-by-file reply.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "channels/SftpTestSupport.h"
#include "foundation/FileUtils.h"
#include "norvabank.h"
#include "platform/DynamicLibrary.h"
#include "support/TestSupport.h"

namespace {

using testsupport::HostLibraryPath;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// One round of the upload test. The user decides which login parameters are sent, so the account
// and the SFTPTP value cannot drift apart.
struct BankCase {
    const char* name;
    const char* bankType;
    const char* version;
    const char* nonBlock;  // NONBLK, "" when not given
    sftptest::Who user;    // Key: SFTPTP 2; KeyAndPassword: SFTPTP 3
};

const BankCase kCases[] = {
    {"NonBlocking", "BNP", "N", "true", sftptest::Who::Key},
    {"Blocking", "BNP", "N", "false", sftptest::Who::KeyAndPassword},
};

// The reply exactly as the host must receive it.
const char kExpectedReply[] =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><elXmlIniPlus><Section SectionName=\"RESPONSE\">"
    "<elXmlProperty><Attribute key=\"ErrMsg\" value=\"文件上传成功\"/><Attribute key=\"FileName\" "
    "value=\"PAY20261221001.txt\"/><Attribute key=\"RetCod\" value=\"0\"/></elXmlProperty>"
    "<elXmlProperty><Attribute key=\"ErrMsg\" value=\"文件上传成功\"/><Attribute key=\"FileName\" "
    "value=\"PAY20261221002.txt\"/><Attribute key=\"RetCod\" value=\"0\"/></elXmlProperty>"
    "</Section></elXmlIniPlus>";

// The second entry carries a FilePath that leads nowhere. Its upload still has to succeed, which
// shows that the files are taken from FLPATH and the request supplies just their names.
const char kRequest[] =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><elXmlIniPlus><Section SectionName=\"SENDDATA\">"
    "<elXmlProperty><Attribute key=\"FileName\" value=\"PAY20261221001.txt\"/></elXmlProperty>"
    "<elXmlProperty><Attribute key=\"FileName\" value=\"PAY20261221002.txt\"/><Attribute key=\"FilePath\" "
    "value=\"ignored\"/></elXmlProperty></Section></elXmlIniPlus>";

class ExportsOverSftpTest : public sftptest::SftpTest {
protected:
    static platform::DynamicLibrary* ServiceLibrary() {
        // The pointer is allocated once and not deleted, so no destructor unloads the library at
        // exit while the code under test may still hold its handle.
        static std::unique_ptr<platform::DynamicLibrary>* library =
            new std::unique_ptr<platform::DynamicLibrary>(testsupport::OpenHostLibrary("sc.so"));
        return library->get();
    }

    void SetUp() override {
        SftpTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the setup would go on with no server to talk to.
        if (HasFatalFailure()) return;
        const std::string root = m_local.PathOf("root/");
        const std::string config = m_local.PathOf("sc.conf");
        WriteFileBytes(config, "BaseInfo.AppName=ExportsOverSftp\n"
                               "LocalFile.RootDir=" + root + "\n"
                               "ExtInfo.logPath=" + m_local.PathOf("logs/") + "\n"
                               "Module.Application.QVCrypt=" + HostLibraryPath("QVCrypt.so") + "\n"
                               "Module.Application.QVCom=" + HostLibraryPath("QVCom.so") + "\n");
        // The variable has to be set before the library is first opened. In a later test of the
        // same process the library is already open, and the reload call makes it take the new
        // file; the call is left out if the symbol is not there.
        m_config.Set(config.c_str());
        ASSERT_TRUE(ServiceLibrary());
        if (auto reload = reinterpret_cast<int (*)()>(ServiceLibrary()->Symbol("sample_sc_reload"))) reload();
        // The key files an SFTP adapter writes at login, here written by the test.
        for (const char* bankType : {"BNP"}) {
            // The folder follows from LocalFile.RootDir in the configuration above, then SSH2 and
            // the bank type. The private key is protected by a phrase, which the test passes as
            // SFTPCP.
            const std::string keys = root + "SSH2/" + bankType + "/";
            ASSERT_TRUE(CreateDirectories(keys.c_str()));
            WriteFileBytes(keys + "authorized_keys", ReadFileBytes(Peer().PhraseKeyPublic()));
            WriteFileBytes(keys + "privatekey.ppk", ReadFileBytes(Peer().PhraseKeyPrivate()));
        }
        ASSERT_TRUE(CreateDirectories(m_local.PathOf("out").c_str()));
    }
    void TearDown() override {
        // A failed ASSERT leaves the test before its own Release, so this one ends the session
        // before the base class cleans up. After a round that went well it is a second call.
        Release();
        SftpTest::TearDown();
    }

    testsupport::ScopedEnv m_config{"NORVABANK_SAMPLE_SC_CONFIG", nullptr};
};

TEST_F(ExportsOverSftpTest, FileExchangeRequestUploadsTheNamedFilesAndAnswersFileByFile) {
    for (const BankCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const testpeer::SshUser& user = UserOf(c.user);
        const std::string folder = RemoteFolder(user, std::string("exports-") + c.name);
        const std::string first = "H|PAY|20261221|001\r\n" + std::string(20000, 'x') + "\r\n";
        const std::string second = "付款明细\r\nD|6222020200112233|1024.00\r\n";
        // Both rounds use the same names, and a successful upload removes the local files, so they
        // have to be written again each time. The remote folder differs by case, which keeps the
        // first round's files out of the second round's count.
        WriteFileBytes(m_local.PathOf("out/PAY20261221001.txt"), first);
        WriteFileBytes(m_local.PathOf("out/PAY20261221002.txt"), second);

        std::string init = std::string("BNKTYP=") + c.bankType + " ;BNKVER=" + c.version + " ;SERVIP=127.0.0.1 ;SFTPIP=127.0.0.1 ;SFTPPT=" +
                           Peer().PortText() + " ;SFTPUS=" + user.name + " ;SFTPCP=" + Peer().PassPhrase() +
                           " ;FLPATH=" + m_local.PathOf("out") + " ;UPPATH=" + folder + " ;SFTPOT=20";
        // A key user gets SFTPTP=2 and no password; the other gets 3 and has to present both the
        // key and SFTPPW.
        init += c.user == sftptest::Who::Key ? " ;SFTPTP=2" : " ;SFTPTP=3 ;SFTPPW=" + user.password;
        if (*c.nonBlock) init += std::string(" ;NONBLK=") + c.nonBlock;
        char err[512] = {};
        ASSERT_EQ(0, Init(init.c_str(), ServiceLibrary()->Handle(), 0, 0, err, sizeof err)) << err;
        char* out = nullptr;
        ASSERT_EQ(0, Request("TRSCOD=SNDFIL", kRequest, &out, err, sizeof err)) << err;
        ASSERT_NE(nullptr, out);
        EXPECT_EQ(std::string(kExpectedReply), std::string(out));
        // The reply was allocated by the library and has to go back through FreeBuffer; it is
        // compared first because the pointer is not valid afterwards.
        FreeBuffer(out);

        EXPECT_EQ(first, ServerFile(user, folder + "/PAY20261221001.txt"));
        EXPECT_EQ(second, ServerFile(user, folder + "/PAY20261221002.txt"));
        std::vector<std::string> remote;
        ListFiles(user.home + "/" + folder, remote, true);
        // Exactly two entries also means that the upload leaves no temporary file behind in the
        // remote folder.
        EXPECT_EQ(2u, remote.size());
        // Uploaded request files leave the local folder.
        EXPECT_FALSE(FileExists(m_local.PathOf("out/PAY20261221001.txt")));
        EXPECT_FALSE(FileExists(m_local.PathOf("out/PAY20261221002.txt")));
        // Ends this round's session so that the next Init starts afresh with another user and
        // blocking mode.
        Release();
    }
}

}  // namespace
