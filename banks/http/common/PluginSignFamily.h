#pragma once

#include <memory>
#include <string>

#include "banks/http/common/HttpSignExchange.h"
#include "core/CBaseBank.h"

class CPluginDll;

// The host's message signed whole by the signing plug-in SHA, the signature inserted as
// <SIGNED_MSG> before the first </INFO>; the path is URLCFG; the login is the SAVE login.
// The members differ only in a row of PluginSignVariant.
struct PluginSignVariant {
    const char* emptyText = kEmptySignatureText;  // an empty result: never sent unsigned
};

class PluginSignFamily : public CBaseBank {
public:
    PluginSignFamily(int connectType, const PluginSignVariant& variant);
    ~PluginSignFamily() override;

    int Login(const char* loginText, char* errBuf, int errLen) override;

protected:
    // The thread's CMDSTR becomes its URLCFG; a plain copy of the thread's parameters.
    QVProperty PreRequestParmHandle() override;
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;

private:
    // The send hook's work: message signed by the plug-in and handed to the base hook; false
    // with the reason in errBuf.
    bool SendSigned(const std::string& message, char* errBuf, int errLen);

    const PluginSignVariant& m_variant;
    std::unique_ptr<CPluginDll> m_pSigner;  // loaded at every signing, unloaded with the adapter
};
