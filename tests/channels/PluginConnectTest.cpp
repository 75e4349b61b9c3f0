/*
 * Runs the message queue and NVCP connectors against small plug-in libraries found through the
 * install path in the environment. Each test points that path at a complete folder, a folder with
 * exports missing or a folder with an unloadable file, then goes through Init, SetParam,
 * SetSendData and Send. What the plug-in received is read back from a file, from a callback or
 * from the echoed reply. The error buffer is shared within a test, so each text is checked right
 * after the call that wrote it.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "channels/CCallMQConnect.h"
#include "channels/CCallNVCPConnect.h"
#include "foundation/FileUtils.h"
#include "foundation/QVProperty.h"
#include "foundation/TException.h"
#include "support/TestSupport.h"

namespace {

using testsupport::FakeClock;
using testsupport::ReadFileBytes;
using testsupport::ScopedClock;
using testsupport::ScopedEnv;
using testsupport::ScopedTempDir;
using testsupport::WriteFileBytes;

const std::string kInstallDir = NORVABANK_TEST_INSTALL_DIR;
const std::string kVariantDir = NORVABANK_TEST_VARIANT_DIR;             // no SendToMQ, no CallNVCPApi
const std::string kNoGetDir = kVariantDir + "/noget";                   // no GetFromMQ; NVCP.so is text

bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

QVProperty Params(const std::string& text) { return QVProperty(text, ";"); }

class PluginConnectTest : public testing::Test {
protected:
    // Base members are built first and destroyed last, so the install path is in place before the
    // derived fixture's connector exists and outlasts it.
    ScopedEnv m_install{"NORVABANK_INSTALL_PATH", kInstallDir.c_str()};
    ScopedTempDir m_tmp{"plugin_connect"};
    char m_err[512] = "untouched";
};

// ---- message queue

struct Received {
    std::vector<std::string> lines;
};

// The context pointer must be the test's Received object. A notice is stored as type, message and
// flag joined by bars, and returning 0 lets the listening go on to the next one.
int RecordNotice(const char* type, const char* message, void* context, int flag, int* disposition, char*, int) {
    static_cast<Received*>(context)->lines.push_back(std::string(type) + "|" + message + "|" + std::to_string(flag));
    *disposition = 1;
    return 0;
}

TEST_F(PluginConnectTest, MqSplitsFlagAndBodyAndKeepsTheReply) {
    const std::string sent = m_tmp.PathOf("sent");
    ScopedEnv sentFile("NORVABANK_FAKE_MQ_SENT", sent.c_str());
    CCallMQConnect mq;
    ASSERT_TRUE(mq.Init(0, m_err, sizeof m_err)) << m_err;
    ASSERT_TRUE(mq.Init(0, m_err, sizeof m_err)) << "the second Init finds the library loaded";
    const QVProperty params = Params("QMGR=QM1;PASSWD=secret");
    ASSERT_TRUE(mq.SetParam(params, m_err, sizeof m_err));
    const struct {
        std::string request;
        std::string flag;
        std::string body;
    } kCases[] = {
        {"1<req>甲</req>", "1", "<req>甲</req>"},
        {"0", "0", ""},
    };
    std::string expected;
    for (const auto& c : kCases) {
        // The first character is the flag and the rest is the body, so "0" alone sends flag "0"
        // with an empty body.
        mq.SetSendData(c.request);
        std::string reply = "kept";
        EXPECT_EQ(0, mq.Send(reply, m_err, sizeof m_err)) << m_err;
        EXPECT_EQ("kept", reply) << "answers never come back through Send";
        // The plug-in's file grows with each send, so the expected text is accumulated over the
        // cases and compared once after the loop.
        expected += params.ToString(" ;", false, true) + "\n" + c.flag + "\n" + c.body + "\n";
    }
    EXPECT_EQ(expected, ReadFileBytes(sent));

    mq.SetSendData("1@@ERROR@@");
    std::string reply;
    EXPECT_EQ(2, mq.Send(reply, m_err, sizeof m_err)) << "the plug-in's code unchanged";
    EXPECT_STREQ("MQ测试发送失败", m_err);

    try {
        // The exception comes from SetSendData itself, before any Send, because an empty request
        // has no character to serve as flag.
        mq.SetSendData("");
        ADD_FAILURE() << "an empty request must throw";
    } catch (const TException& e) {
        EXPECT_EQ("发送报文为空", e.GetMsg());
    }
}

TEST_F(PluginConnectTest, MqListensWithTheGivenParameters) {
    const std::string inbox = m_tmp.PathOf("inbox");
    // An inbox line holds type, flag and message separated by tabs. The callback gets the message
    // before the flag, so the first line is recorded as "ECDSMSG053|<a>1</a>|3".
    WriteFileBytes(inbox, "ECDSMSG053\t3\t<a>1</a>\nECDSMSG054\t0\t<b/>\n");
    ScopedEnv inboxFile("NORVABANK_FAKE_MQ_INBOX", inbox.c_str());
    CCallMQConnect mq;
    ASSERT_TRUE(mq.Init(0, m_err, sizeof m_err)) << m_err;
    Received received;
    EXPECT_EQ(0, mq.GetFromMQ(Params("QMGR=QM2"), &RecordNotice, &received, m_err, sizeof m_err)) << m_err;
    EXPECT_EQ((std::vector<std::string>{"ECDSMSG053|<a>1</a>|3", "ECDSMSG054|<b/>|0"}), received.lines);
}

// Every way the plug-in can be missing: each call answers 1 with a text naming the export.
TEST_F(PluginConnectTest, MqWithoutPluginOrExportFailsNamingIt) {
    const struct {
        const char* what;
        std::string installDir;
        bool init;
        bool send;
        std::string text;
    } kCases[] = {
        {"no Init, send", kInstallDir, false, true, "获取方法SendToMQ失败,原因:插件MQCom.dll未加载"},
        {"no Init, listen", kInstallDir, false, false, "获取方法GetFromMQ失败,原因:插件MQCom.dll未加载"},
        {"no SendToMQ", kVariantDir, true, true, "获取方法SendToMQ失败,原因:插件MQCom.dll中没有导出函数SendToMQ"},
        {"no GetFromMQ", kNoGetDir, true, false, "获取方法GetFromMQ失败,原因:插件MQCom.dll中没有导出函数GetFromMQ"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        m_install.Set(c.installDir.c_str());
        CCallMQConnect mq;
        // Init succeeds even when an export is missing. The lookup happens at the call that needs
        // it, which is why the last two cases fail only there.
        if (c.init) {
            ASSERT_TRUE(mq.Init(0, m_err, sizeof m_err)) << m_err;
        }
        mq.SetSendData("1x");
        std::string reply;
        Received received;
        const int rc = c.send ? mq.Send(reply, m_err, sizeof m_err)
                              : mq.GetFromMQ(QVProperty(), &RecordNotice, &received, m_err, sizeof m_err);
        EXPECT_EQ(1, rc);
        EXPECT_EQ(c.text, m_err);
    }
}

TEST_F(PluginConnectTest, MqLoadFailureThenInitAgainAndRelease) {
    ASSERT_TRUE(CreateFolder(m_tmp.PathOf("plugin")));
    // An empty file exists but is no shared library, so the load itself fails. Only the fixed
    // start of the text is compared, since the reason after it comes from the system's loader.
    WriteFileBytes(m_tmp.PathOf("plugin/MQCom.so"), "");
    m_install.Set(m_tmp.Path().c_str());
    CCallMQConnect mq;
    EXPECT_FALSE(mq.Init(0, m_err, sizeof m_err));
    EXPECT_TRUE(StartsWith(m_err, "加载MQCom.dll失败,原因:")) << m_err;
    m_install.Set(kInstallDir.c_str());
    ASSERT_TRUE(mq.Init(0, m_err, sizeof m_err)) << "Init after a failed load loads: " << m_err;
    mq.SetSendData("1x");
    std::string reply;
    EXPECT_EQ(0, mq.Send(reply, m_err, sizeof m_err)) << m_err;
    mq.Release();
    // After Release the connector answers as if Init had never run, although the request is still
    // set.
    EXPECT_EQ(1, mq.Send(reply, m_err, sizeof m_err));
    EXPECT_EQ("获取方法SendToMQ失败,原因:插件MQCom.dll未加载", std::string(m_err));
}

// ---- NVCP

class NvcpConnectTest : public PluginConnectTest {
protected:
    int Send(const std::string& request, std::string& reply) {
        m_nvcp.SetSendData(request);
        return m_nvcp.Send(reply, m_err, sizeof m_err);
    }
    CCallNVCPConnect m_nvcp;
};

TEST_F(NvcpConnectTest, OnlyTheExactErrorTextFails) {
    ASSERT_TRUE(m_nvcp.Init(0, m_err, sizeof m_err)) << m_err;
    ASSERT_TRUE(m_nvcp.SetParam(Params("TXCODE=TX01"), m_err, sizeof m_err));
    // Replies that merely resemble the error text, with a trailing space or in lower case, are
    // handed on as ordinary answers. A null answer counts as an empty one and still returns 0.
    const struct {
        std::string request;
        int rc;
        std::string reply;  // or the error text when rc is 1
    } kCases[] = {
        {"@@ECHO@@<ans>好</ans>", 0, "<ans>好</ans>"},
        {"@@ECHO@@ERROR ", 0, "ERROR "},
        {"@@ECHO@@error", 0, "error"},
        {"@@ECHO@@", 0, ""},
        {"@@NULL@@", 0, ""},
        {"@@ERROR@@", 1, "NVCP测试错误:TX01"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.request);
        // The old value shows that a successful empty answer really overwrites the caller's
        // string.
        std::string reply = "old";
        ASSERT_EQ(c.rc, Send(c.request, reply)) << m_err;
        EXPECT_EQ(c.reply, c.rc == 0 ? reply : std::string(m_err));
    }
    std::string reply;
    ASSERT_EQ(0, Send("<req/>", reply));
    EXPECT_TRUE(StartsWith(reply, "TX01|")) << reply;
    // The request id in the middle depends on the clock, so only the start and the last 7
    // characters, "|<req/>", are compared.
    EXPECT_EQ("|<req/>", reply.substr(reply.size() - 7)) << reply;
}

TEST_F(NvcpConnectTest, ParameterAndPluginFailures) {
    EXPECT_FALSE(m_nvcp.SetParam(Params("TXCODE="), m_err, sizeof m_err));
    EXPECT_STREQ("设置通讯参数异常：参数TXCODE为空,请检查通讯参数预处理", m_err);
    ASSERT_TRUE(m_nvcp.SetParam(Params("TXCODE=TX02"), m_err, sizeof m_err));

    // This value passes through each failing Send below and is checked at the end: a failure
    // leaves the caller's reply alone.
    std::string reply = "kept";
    EXPECT_EQ(1, Send("<req/>", reply)) << "no Init yet";
    EXPECT_STREQ("获取方法CallNVCPApi失败,原因:插件NVCP.dll未加载", m_err);

    m_install.Set(kNoGetDir.c_str());  // NVCP.so there is a text file
    EXPECT_FALSE(m_nvcp.Init(0, m_err, sizeof m_err));
    EXPECT_TRUE(StartsWith(m_err, "加载NVCP.dll失败,原因:")) << m_err;
    EXPECT_EQ(1, Send("<req/>", reply)) << "a failed load is no empty answer";
    EXPECT_TRUE(StartsWith(m_err, "获取方法CallNVCPApi失败,原因:")) << m_err;

    m_install.Set(kVariantDir.c_str());  // NVCP.so without CallNVCPApi
    ASSERT_TRUE(m_nvcp.Init(0, m_err, sizeof m_err)) << "Init loads whenever no library is held: " << m_err;
    EXPECT_EQ(1, Send("<req/>", reply));
    EXPECT_STREQ("获取方法CallNVCPApi失败,原因:插件NVCP.dll中没有导出函数CallNVCPApi", m_err);
    EXPECT_EQ("kept", reply);
}

TEST_F(NvcpConnectTest, ExceptionDropsThePluginUntilTheNextInit) {
    ASSERT_TRUE(m_nvcp.Init(0, m_err, sizeof m_err)) << m_err;
    ASSERT_TRUE(m_nvcp.SetParam(Params("TXCODE=TX03"), m_err, sizeof m_err));
    std::string reply;
    // A plug-in exception becomes result 1 with its text, and the library is let go. The next Send
    // therefore reports it as not loaded, and a new Init is enough to go on, with the parameters
    // still set.
    EXPECT_EQ(1, Send("@@THROW@@", reply));
    EXPECT_STREQ("发送业务到对方银行失败 CALLNVCPApi：NVCP测试异常行", m_err);
    EXPECT_EQ(1, Send("<req/>", reply));
    EXPECT_STREQ("获取方法CallNVCPApi失败,原因:插件NVCP.dll未加载", m_err);
    ASSERT_TRUE(m_nvcp.Init(0, m_err, sizeof m_err)) << m_err;
    EXPECT_EQ(0, Send("<req/>", reply)) << m_err;
}

TEST_F(NvcpConnectTest, RequestIdsFollowTheLocalClockAndNeverRepeat) {
    ScopedEnv tz("TZ", "Asia/Shanghai");
    // The C library takes up the changed zone only here, and the expected ids are in local time.
    tzset();
    // Ids only move forward within the process, so a date this far ahead stays above ids that
    // other tests drew from the real clock.
    FakeClock clock(4102513445123);  // 2100-01-02 03:04:05.123 in Shanghai
    ScopedClock scoped(clock);
    EXPECT_EQ("21000102030405000123", CCallNVCPConnect::MakeRequestId());
    EXPECT_EQ("21000102030405000124", CCallNVCPConnect::MakeRequestId()) << "the same millisecond again";
    clock.SetUnixMillis(4102513444000);  // the clock went back
    // The clock now reads 03:04:04.000, below the last id, so the last id plus one is used: 124
    // becomes 125. Once the clock is ahead again, the id follows it: 14 digits of date and time,
    // then the milliseconds in six digits.
    EXPECT_EQ("21000102030405000125", CCallNVCPConnect::MakeRequestId());
    clock.SetUnixMillis(4102513446999);
    EXPECT_EQ("21000102030406000999", CCallNVCPConnect::MakeRequestId());

    // The plug-in gets the id as its third argument.
    ASSERT_TRUE(m_nvcp.Init(0, m_err, sizeof m_err)) << m_err;
    ASSERT_TRUE(m_nvcp.SetParam(Params("TXCODE=TX04"), m_err, sizeof m_err));
    // Must lie after the last id issued, 21000102030406000999, or the plug-in would get that
    // number plus one instead of the clock's value.
    clock.SetUnixMillis(4102513447000);
    std::string reply;
    ASSERT_EQ(0, Send("r", reply)) << m_err;
    EXPECT_EQ("TX04|21000102030407000000|r", reply);
}

}  // namespace
