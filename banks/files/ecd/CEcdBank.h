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

    // Listens: blocks in the plug-in's GetFromMQ, each notice handled in its callback on this
    // thread; *out stays null. The plug-in's result.
    int GetNewNotice(const char* paramText, char** out, char* errBuf, int errLen) override;
    int Init(const char* initText, void* hostServiceDll, int hostValue1, int hostValue2, char* errBuf,
             int errLen) override;
    // The access point's login, then the certificate's report (a failed report still gives 0).
    int Login(const char* loginText, char* errBuf, int errLen) override;
    // The access point's logout, on the thread whose OUTFRM is "ECDSMGN" only.
    int Logout(char* errBuf, int errLen) override;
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

    // mode 1 login, 2 logout: the back end names the access point and its state and packs the
    // message; sent, then the verdict is awaited (at most 600 s). 0 done or nothing to do.
    int AccessPointLogin(const char* loginText, int* mode, char* errBuf, int errLen);
    // The signing service's certificate data to the back end (DCECDCRT).
    bool UploadCertInfo(std::string& certText, char* errBuf, int errLen);

    // The plug-in's callback: context is the listening adapter. Lets nothing escape.
    static int OnMQMessage(const char* msgType, const char* message, void* context, int attempt, int* outCode,
                           char* errBuf, int errLen);
    // One notice to an end: retried while the back end asks for a resend, journalled after the
    // third failed attempt. The notice result (0, 1, 4, 5); *outCode 1 done, 2 again, 3 stopped.
    int MQNotice(const std::string& message, const std::string& msgType, int attempt, int* outCode, char* errBuf,
                 int errLen);
    // True: left for a later attempt. False: the journal step is taken (file written or not).
    bool RollBack(int attempt, const std::string& folder, const std::string& message, const std::string& msgType);
    // Checks the type and the signatures, forwards the notice (DCBNKMSG) and reads the verdict.
    int HandleNotice(const std::string& notice, const std::string& msgType, char* errBuf, int errLen);

    // The signature checks of a notice type, each through verify; false with the check's text.
    using Verifier = bool (*)(void* context, const std::string& data, const std::string& signature, char* errBuf,
                              int errLen);
    static bool CheckNoticeSignatures(const std::string& notice, const std::string& msgType, Verifier verify,
                                      void* context, char* errBuf, int errLen);
    // The journal's file name of a notice: prefix "_" Id, each only as one plain name; an Id
    // that is missing or not plain gives the lower-case MD5 of the notice.
    static std::string JournalName(const std::string& notice);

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

private:
    // AccessPointLogin's work under its lock: the state checked, the message sent, the verdict awaited.
    int SwitchAccessPoint(const char* loginText, bool login, char* errBuf, int errLen);
    // Request's work: the send flag checked, the text signed and queued, the host answered.
    int SendSignedMessage(const char* header, const char* message, char** out, char* errBuf, int errLen);
};
