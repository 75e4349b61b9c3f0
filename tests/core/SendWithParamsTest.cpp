// The send step the adapters share: parameters first, then the send hook, then the send, and
// the texts that stand for a failing step.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/CBaseBank.h"
#include "foundation/ErrorText.h"
#include "foundation/QVProperty.h"
#include "peers/ScriptedConnector.h"

namespace {

using testpeer::ConnectorRule;
using testpeer::ConnectorScript;

// Runs the base bank's send step with no adapter around it: the using declarations let the tests
// name SendSteps and call SendWithParams directly, and the constructor installs a scripted
// connector. The tests steer that connector and read back what it received through
// ConnectorScript, not through the bank.
class SendingBank : public CBaseBank {
public:
    SendingBank() { SetConnect(std::make_unique<testpeer::ScriptedConnector>(0)); }
    using CBaseBank::SendSteps;
    using CBaseBank::SendWithParams;
};

class SendWithParamsTest : public ::testing::Test {
protected:
    // The script is shared by the whole process, so it is reset on both sides of a test; a rule
    // left behind could otherwise decide the outcome of a later send.
    void SetUp() override { ConnectorScript::Instance().Reset(); }
    void TearDown() override { ConnectorScript::Instance().Reset(); }

    SendingBank m_bank;
    std::string m_reply;
    char m_err[128] = {0};
};

TEST_F(SendWithParamsTest, ParamsReachTheConnectorBeforeTheHookPutsTheWireTextThere) {
    ConnectorScript::Instance().Add(ConnectorRule{"wire", 0, "answer", "", "", false});
    std::string paramsSeenByHook;
    SendingBank::SendSteps steps;
    // The parameters are copied while the hook runs, because looking at them after the send would
    // not show which came first.
    steps.prepare = [&](char*, int) {
        paramsSeenByHook = ConnectorScript::ThisThread().params;
        m_bank.GetConnect()->SetSendData("wire");
        return true;
    };
    EXPECT_EQ(0, m_bank.SendWithParams(QVProperty("SERVIP=10.1.1.1"), m_reply, m_err, sizeof m_err, steps)) << m_err;
    EXPECT_NE(std::string::npos, paramsSeenByHook.find("SERVIP")) << paramsSeenByHook;
    EXPECT_EQ("answer", m_reply);
    EXPECT_EQ("wire", ConnectorScript::ThisThread().sent);
}

TEST_F(SendWithParamsTest, AFailingStepStopsBeforeTheSendWithItsReasonOrTheStepsText) {
    struct Case {
        const char* name;
        bool paramsRefused;
        // Null keeps the reason the failing step gave; a text here replaces it, as prepareFailed
        // does for the hook.
        const char* paramsFailed;
        const char* prepareFailed;
        bool hookRuns;
        std::string text;
    };
    const Case cases[] = {
        {"params refused", true, nullptr, nullptr, false, "端口为空"},
        {"params refused, step's text", true, "设置和检验通讯参数失败。", nullptr, false, "设置和检验通讯参数失败。"},
        {"hook fails", false, nullptr, nullptr, true, "报文有误"},
        {"hook fails, step's text", false, nullptr, "预处理业务报文失败。", true, "预处理业务报文失败。"},
    };
    for (const Case& c : cases) {
        ConnectorScript::Instance().Reset();
        // Only the first two rows add a rule. The other two run with an empty script, so their
        // parameters pass and the hook is reached.
        if (c.paramsRefused) ConnectorScript::Instance().Add(ConnectorRule{"", 0, "", "", "端口为空", false});
        bool hookRan = false;
        bool answerSeen = false;
        SendingBank::SendSteps steps;
        steps.onAnswer = [&](std::string&) { answerSeen = true; };
        steps.paramsFailed = c.paramsFailed;
        steps.prepareFailed = c.prepareFailed;
        // The hook fails the same way in every row. In the last one it writes "报文有误", yet the
        // caller must get "预处理业务报文失败。".
        steps.prepare = [&](char* buf, int len) {
            hookRan = true;
            SetErrorText(buf, len, "报文有误");
            return false;
        };
        // The buffer is shared by all rows, so a text from the row before must not satisfy the
        // comparison below.
        m_err[0] = '\0';
        EXPECT_EQ(1, m_bank.SendWithParams(QVProperty("SERVIP=10.1.1.1"), m_reply, m_err, sizeof m_err, steps))
            << c.name;
        EXPECT_EQ(c.text, std::string(m_err)) << c.name;
        EXPECT_EQ(c.hookRuns, hookRan) << c.name;
        EXPECT_EQ(0, ConnectorScript::ThisThread().sends) << c.name;
        EXPECT_FALSE(answerSeen) << c.name;
    }
}

// The answer step sees what the connector left, after a failed send too, and may change it.
TEST_F(SendWithParamsTest, AnswerStepSeesTheAnswerOfEverySend) {
    // The value is both the scripted result and the expected return code, so changing the reply
    // must not turn a failed send into a success.
    for (int result : {0, 1}) {
        ConnectorScript::Instance().Reset();
        ConnectorScript::Instance().Add(ConnectorRule{"", result, "<a/>", "断开", "", false});
        std::string seen;
        SendingBank::SendSteps steps;
        steps.onAnswer = [&](std::string& reply) {
            // Copied before the overwrite, so seen holds the connector's "<a/>" while m_reply ends
            // as "changed".
            seen = reply;
            reply = "changed";
        };
        // Without this the second pass would start with "changed" from the first.
        m_reply.clear();
        EXPECT_EQ(result, m_bank.SendWithParams(QVProperty("SERVIP=10.1.1.1"), m_reply, m_err, sizeof m_err, steps));
        EXPECT_EQ("<a/>", seen) << result;
        EXPECT_EQ("changed", m_reply) << result;
    }
}

}  // namespace
