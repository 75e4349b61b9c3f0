#pragma once

#include <string>

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code MZH, version N over a TCP socket: the host's text without its control
// block goes out behind a ten-digit zero-filled head, first replaced by an HTTP signing server's
// signed text when SIGNFLAG is "1"; the answer up to "</edes>" comes back without its head.
class CMzhBank : public CBaseBank {
public:
    explicit CMzhBank(int connectType);

    // What a failed socket set-up shows, before its reason.
    static constexpr const char* kSocketSetupFailedText = "设置Socket通讯参数失败!";

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;

private:
    // The host's text without its control block, signed when asked, behind its length head.
    bool FrameSignedMessage(std::string& message, char* errBuf, int errLen);
    bool SignByHttpServer(const std::string& data, std::string& signature, char* errBuf, int errLen);

    const int m_headWidth = 10;  // also the strategy's empty-read limit
};

}  // namespace Norvabank
