#pragma once
// What the file-bank suites over the program's sshd share: the sample service library (opened
// once), its configuration with the bank-file root in the test's local folder, a local "out"
// folder, the key pair an adapter reads from root/SSH2/<bank type>, the SFTP items of an init
// text, and Release of the thread's bank after each test.
#include <gtest/gtest.h>

#include <string>

#include "channels/SftpTestSupport.h"
#include "foundation/FileUtils.h"
#include "norvabank.h"
#include "platform/DynamicLibrary.h"
#include "support/TestSupport.h"

namespace sftptest {

class SftpBankTest : public SftpTest {
protected:
    static platform::DynamicLibrary& Sc() {
        static auto* sc = testsupport::OpenHostLibrary("sc.so").release();
        return *sc;
    }

    // The configuration's lines beyond the host libraries', for a suite to give; m_root is set.
    virtual std::string Config() const = 0;

    void SetUp() override {
        SftpTest::SetUp();
        if (HasFatalFailure()) return;
        m_root = m_local.PathOf("root");
        testsupport::WriteFileBytes(m_local.PathOf("sc.conf"),
                                    Config() + "Module.Application.QVCrypt=" + testsupport::HostLibraryPath("QVCrypt.so") +
                                        "\nModule.Application.QVCom=" + testsupport::HostLibraryPath("QVCom.so") + "\n");
        m_config.Set(m_local.PathOf("sc.conf").c_str());
        reinterpret_cast<int (*)()>(Sc().Symbol("sample_sc_reload"))();
        ASSERT_TRUE(CreateDirectories(m_local.PathOf("out").c_str()));
    }
    void TearDown() override {
        ::Release();
        SftpTest::TearDown();
    }

    // The folder an adapter of bankType reads its SSH key pair from.
    std::string KeyFolder(const std::string& bankType) const { return m_root + "/SSH2/" + bankType; }
    // Puts the server's pass-phrase key pair there.
    void WriteKeys(const std::string& bankType) {
        ASSERT_TRUE(CreateDirectories(KeyFolder(bankType).c_str()));
        testsupport::WriteFileBytes(KeyFolder(bankType) + "/authorized_keys",
                                    testsupport::ReadFileBytes(Peer().PhraseKeyPublic()));
        testsupport::WriteFileBytes(KeyFolder(bankType) + "/privatekey.ppk",
                                    testsupport::ReadFileBytes(Peer().PhraseKeyPrivate()));
    }
    // The init items that reach the program's sshd as user with the given SFTPTP.
    static std::string SftpItems(const testpeer::SshUser& user, const char* sftpType) {
        return "SFTPIP=127.0.0.1 ;SFTPPT=" + Peer().PortText() + " ;SFTPUS=" + user.name + " ;SFTPTP=" + sftpType;
    }

    std::string m_root;
    testsupport::ScopedEnv m_config{"NORVABANK_SAMPLE_SC_CONFIG", nullptr};
    char m_err[512] = {};
};

}  // namespace sftptest
