/*
 * Sends each request to a client plug-in and returns the plug-in's text as the bank's answer.
 * SetParam keeps the transaction code and SetSendData the request; Send joins them with a fresh
 * request id. Init must have loaded the plug-in, and must load it again after a Send in which
 * something was thrown, because that Send drops it.
 */
#include "channels/CCallNVCPConnect.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <mutex>

#include "channels/PluginLoad.h"
#include "foundation/ErrorText.h"
#include "foundation/QVString.h"
#include "foundation/QVProperty.h"
#include "foundation/TException.h"
#include "platform/Clock.h"

namespace {

const char kPluginFile[] = "NVCP.dll";
// The parameter failure keeps the first 250 bytes of its text.
constexpr int kParamTextLimit = 251;
const char kCallFailed[] = "发送业务到对方银行失败 CALLNVCPApi：";

}  // namespace

CCallNVCPConnect::CCallNVCPConnect() = default;
CCallNVCPConnect::~CCallNVCPConnect() = default;

std::string CCallNVCPConnect::MakeRequestId() {
    static std::mutex s_lock;
    static std::int64_t s_last = INT64_MIN;
    std::int64_t millis = platform::Clock::Default().UnixMillis();
    {
        // The comparison and the store must happen under one lock, or two threads could take the
        // same millisecond. Two calls at millisecond 5000 get 5000 and 5001, so ids may run
        // slightly ahead of the clock.
        std::lock_guard<std::mutex> lock(s_lock);
        if (millis <= s_last) millis = s_last + 1;
        s_last = millis;
    }
    const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    std::tm local {};
    localtime_r(&seconds, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%d%02d%02d%02d%02d%02d%06d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis % 1000));
    return text;
}

int CCallNVCPConnect::Send(std::string& reply, char* errBuf, int errLen) {
    // Keeps a throw apart from an ordinary failure, so that only a throw unloads the plug-in.
    // Callers never see -1, as the end of the method turns it into 1.
    constexpr int kThrown = -1;
    const int result = Guarded(errBuf, errLen, ThrownTexts::Prefixed(kCallFailed).Shaped(WithoutAnyLineBreak), kThrown, [&] {
        if (!m_plugin) {
            return FailCode(errBuf, errLen, std::string("获取方法CallNVCPApi失败,原因:插件") + kPluginFile + "未加载");
        }
        bool called = false;
        std::string answer = m_plugin->CallNVCPApi(m_txCode, m_request, MakeRequestId(), errBuf, errLen, &called);
        if (!called) return 1;  // the holder wrote why
        // Only the exact text counts; "ERROR 12" would be returned as an answer.
        if (answer == "ERROR") return 1;
        // Reached on success alone, so a failed call leaves reply as it was.
        reply.swap(answer);
        return 0;
    });
    if (result != kThrown) return result;
    // Only now: an exception thrown by the plug-in is destroyed by its own code, which must
    // still be loaded when the handler ends.
    m_plugin.reset();
    return 1;
}

bool CCallNVCPConnect::SetParam(const QVProperty& params, char* errBuf, int errLen) {
    return Guarded(errBuf, std::min(errLen, kParamTextLimit), ThrownTexts::Prefixed("设置通讯参数异常："), false, [&]() -> bool {
        const std::string txCode = params.Get("TXCODE");
        if (txCode.empty()) throw TException("参数TXCODE为空,请检查通讯参数预处理");
        // Stored after the check, so a refused parameter set keeps the previous code.
        m_txCode = txCode;
        return true;
    });
}

void CCallNVCPConnect::SetSendData(const std::string& request) { m_request = request; }

bool CCallNVCPConnect::Init(int /*reserved*/, char* errBuf, int errLen) {
    return LoadPlugin(m_plugin, kPluginFile, errBuf, errLen);
}

void CCallNVCPConnect::Release() { m_plugin.reset(); }
