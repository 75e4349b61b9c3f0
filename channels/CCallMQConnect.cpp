/*
 * Passes requests to a message-queue plug-in and listens for messages through it. Init has to load
 * the plug-in before Send or GetFromMQ; without it both fail with a text naming the export they
 * wanted. SetParam and SetSendData only store what the next Send hands over. Both plug-in calls
 * run inside Guarded, so an exception becomes an error text and the result 1.
 */
#include "channels/CCallMQConnect.h"

#include <exception>

#include "channels/PluginLoad.h"
#include "foundation/ErrorText.h"
#include "foundation/TException.h"

namespace {

const char kPluginFile[] = "MQCom.dll";

// Without a holder there is nothing to look the export up in.
int NoPlugin(const char* exportName, char* errBuf, int errLen) {
    return FailCode(errBuf, errLen,
                    std::string("获取方法") + exportName + "失败,原因:插件" + kPluginFile + "未加载");
}

constexpr ThrownTexts kSendThrown = ThrownTexts::Split("发送业务到MQ失败：", "发送业务到MQ失败，未知异常：");

}  // namespace

CCallMQConnect::CCallMQConnect() = default;
CCallMQConnect::~CCallMQConnect() = default;

int CCallMQConnect::Send(std::string& /*reply*/, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, kSendThrown, 1, [&] {
        if (!m_plugin) return NoPlugin("SendToMQ", errBuf, errLen);
        return m_plugin->SendToMQ(m_params, m_flag, m_body, errBuf, errLen);
    });
}

bool CCallMQConnect::SetParam(const QVProperty& params, char* /*errBuf*/, int /*errLen*/) {
    m_params = params;
    return true;
}

void CCallMQConnect::SetSendData(const std::string& request) {
    // Checked before the cut, since substr(1) on an empty text would throw a standard exception
    // with no useful message.
    if (request.empty()) throw TException("发送报文为空");
    // "1<a/>" gives the flag "1" and the body "<a/>"; a text of one byte gives an empty body.
    m_flag = request.substr(0, 1);
    m_body = request.substr(1);
}

bool CCallMQConnect::Init(int /*reserved*/, char* errBuf, int errLen) {
    return LoadPlugin(m_plugin, kPluginFile, errBuf, errLen);
}

void CCallMQConnect::Release() { m_plugin.reset(); }

int CCallMQConnect::GetFromMQ(const QVProperty& params, MqNoticeCallback callback, void* context, char* errBuf,
                              int errLen) {
    return Guarded(errBuf, errLen, kSendThrown, 1, [&] {
        if (!m_plugin) return NoPlugin("GetFromMQ", errBuf, errLen);
        return m_plugin->GetFromMQ(params, callback, context, errBuf, errLen);
    });
}
