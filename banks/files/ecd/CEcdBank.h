#pragma once
#include <string>

#include "core/CBaseBank.h"

// Adapter for bank code ECD, version N: the electronic commercial draft system. Messages go
// out over the host's message-queue plug-in (a send flag "1" or "0" in front, a 200-byte head
// with the body's length and MD5); an HTTP signing service signs and verifies them
// (form-encoded GBK bytes out, a UTF-8 answer whose first four characters are the code).
class CEcdBank : public CBaseBank {
public:
    explicit CEcdBank(int connectType);

    int Init(const char* initText, void* hostServiceDll, int hostValue1, int hostValue2, char* errBuf,
             int errLen) override;
    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;
    // Frees the plug-in; the thread's parameters stay.
    void Release() override;

    // SEDQUE (SENDRQ for flag "1", SENDNQ for "0", else unchanged) and CONNAM
    // "SERVIP (SENDPT)" into the calling thread's own parameters; out gets a copy of them.
    void SetMQParams(QVProperty& out, const std::string& flag);
    // One message onto the queue: 0 sent, else the failing step's result with its text.
    int SendMQMessage(const std::string& flag, const std::string& body, std::string& reply, char* errBuf,
                      int errLen);

    // One exchange with the signing service at SIGSVR:SIGNPT; reply gets the raw body, whatever
    // the status. Throws TException with the connector's text on failure.
    void CallSignService(std::string& reply, const std::string& body, char* errBuf, int errLen);
    bool SignBySignService(const std::string& data, std::string& signature, char* errBuf, int errLen);
    bool VerifyBySignService(const std::string& data, const std::string& signature, char* errBuf, int errLen);

    // The FEPECDPGK answer for the send result into *out.
    bool BuildAnswer(int* result, const std::string& errText, char** out, char* errBuf, int errLen);

    // The message for the queue from the host's ECDS text: the PtcptSgntr marker's element
    // signed through sign, the signature put in, the head's length and digest brought up to
    // date. False with the reason in errBuf; text is then unchanged.
    using Signer = bool (*)(void* context, const std::string& data, std::string& signature, char* errBuf,
                            int errLen);
    static bool SignEcdsText(std::string& text, Signer sign, void* context, char* errBuf, int errLen);

protected:
    void CheckInitParam(const QVProperty& params) override;
};
