#pragma once
// Socket adapters whose login goes through the back-end login check: the sample back end
// answers LGNCHECK (and DCLGNPCK) from a script, the fake SM4 plug-in lies under the test
// install folder.
#include <string>
#include <vector>

#include "SocketBanksFixture.h"
#include "platform/DynamicLibrary.h"

namespace sockettest {

inline const char* const kCheckOk = "[LGNCHECK]\nSYCOMRETZ.ERRCOD=0000000\n";
// Base64 of the 32 hexadecimal digits of the SM4 test key.
inline const char* const kSm4Prjpri = "MDEyMzQ1Njc4OWFiY2RlZmZlZGNiYTk4NzY1NDMyMTA=";
inline const std::string kSm4KeyBytes("\x01\x23\x45\x67\x89\xab\xcd\xef\xfe\xdc\xba\x98\x76\x54\x32\x10", 16);

class LoginKeysTest : public SocketBanksTest {
protected:
    std::string ExtraConfig() const override { return SocketBanksTest::ExtraConfig() + "LoginInfo.CorpID=P001\n"; }
    void SetUp() override {
        SocketBanksTest::SetUp();
        std::string error;
        m_backEnd = platform::DynamicLibrary::Open(testsupport::HostLibraryPath("QVCom.so"), &error);
        ASSERT_TRUE(m_backEnd) << error;
        Reset();
    }
    void TearDown() override {
        Reset();
        SocketBanksTest::TearDown();
    }
    void Reset() { reinterpret_cast<void (*)()>(m_backEnd->Symbol("sample_qvcom_reset"))(); }
    void ScriptBackEnd(const std::string& script) {
        testsupport::WriteFileBytes(m_script, script);
        Reset();
    }
    // The last back-end request document (XML form).
    std::string LastDocument() {
        auto hook = reinterpret_cast<int (*)(int, char*, int)>(m_backEnd->Symbol("sample_qvcom_last_document"));
        std::vector<char> buffer(static_cast<std::size_t>(std::max(0, hook(3, nullptr, 0))) + 1);
        hook(3, buffer.data(), static_cast<int>(buffer.size()));
        return buffer.data();
    }
    int LoginWith(const std::string& text) {
        m_err[0] = '\0';
        return ::Login(text.c_str(), m_err, sizeof m_err);
    }
    std::string AllLogs() {
        std::string all;
        for (const auto& entry : Logs()) all += entry.text + "\n";
        return all;
    }

    std::unique_ptr<platform::DynamicLibrary> m_backEnd;
    const std::string m_script = m_dir + "/qvcom.script";
    testsupport::ScopedEnv m_scriptSetting{"NORVABANK_SAMPLE_QVCOM_SCRIPT", m_script.c_str()};
    testsupport::ScopedEnv m_install{"NORVABANK_INSTALL_PATH", NORVABANK_TEST_INSTALL_DIR};
};

}  // namespace sockettest
