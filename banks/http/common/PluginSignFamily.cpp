/*
 * Signs the host's message through the plug-in and passes it on with the signature inside. The
 * path comes from the thread's parameters, where PreRequestParmHandle puts URLCFG into CMDSTR; the
 * key and its password are read from the same parameters at each signing. SendSigned does the work
 * under a guard, and every check that fails returns before the base hook is reached.
 */
#include "banks/http/common/PluginSignFamily.h"

#include <exception>

#include "banks/http/common/SaveLogin.h"
#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "security/CPluginDll.h"

namespace {
const char* const kErrorMark = "@@@@####";
}  // namespace

// variant is kept by reference, so the row passed in must outlive the adapter.
PluginSignFamily::PluginSignFamily(int connectType, const PluginSignVariant& variant)
    : CBaseBank(connectType), m_variant(variant), m_pSigner(std::make_unique<CPluginDll>("SHA.dll")) {}

// Defined here because the unique_ptr needs the full CPluginDll type, which the header only
// declares.
PluginSignFamily::~PluginSignFamily() = default;

int PluginSignFamily::Login(const char* loginText, char* errBuf, int errLen) {
    return httpframe::SaveLogin(*this, httpframe::kSaveThenFrontCheck, loginText, errBuf, errLen);
}

QVProperty PluginSignFamily::PreRequestParmHandle() {
    CThreadContext* context = ThreadContextMap::FindCurrent();
    if (!context) throw TException(kNoContextText);
    // Set on the thread's own parameters, not on the returned copy, so later readers on this
    // thread see the new CMDSTR too.
    context->parameters.Set("CMDSTR", context->parameters.Get("URLCFG"));
    return context->parameters;
}

bool PluginSignFamily::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::Prefixed("签名报文时发生错误 "), false,
                   [&] { return SendSigned(message, errBuf, errLen); });
}

bool PluginSignFamily::SendSigned(const std::string& message, char* errBuf, int errLen) {
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    char loadError[260] = {};
    if (!m_pSigner->Load(loadError, sizeof loadError)) {
        return Fail(errBuf, errLen, "调用SHA.dll错误 ", loadError);
    }
    const std::string signature = m_pSigner->SignData(params.Get("PRIKEY"), params.Get("ICCPWD"), message);
    // The plug-in reports a failure in the signature's place: a result that starts with the eight
    // mark characters is an error text and goes to the caller whole.
    if (signature.compare(0, 8, kErrorMark) == 0) {
        return Fail(errBuf, errLen, "签名报文时发生错误 ", signature.c_str());
    }
    // A null or empty result: never sent unsigned.
    if (signature.empty()) {
        return Fail(errBuf, errLen, m_variant.emptyText);
    }
    const std::size_t pos = message.find("</INFO>");
    if (pos == std::string::npos) {
        return Fail(errBuf, errLen, "发送报文缺少</INFO>");
    }
    // The signature covers the message as it was before the insertion; the caller's message stays
    // unchanged.
    std::string wire = message;
    wire.insert(pos, "<SIGNED_MSG>" + signature + "</SIGNED_MSG>");
    if (!CBaseBank::PreRequestSendDataHandle(wire, errBuf, errLen)) return false;
    WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", wire));
    return true;
}
