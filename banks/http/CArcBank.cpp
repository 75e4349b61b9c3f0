/*
 * Sends the host's message to the bank unchanged, with the login password and a payment flag in
 * the address. Request calls NeedSleep, logs and stores the message, BuildQueryUrl turns the
 * transaction code into the address, and ExchangeWithBank sends with the parameters that came
 * back. The address is kept in the calling thread's parameters, so a thread context has to exist
 * first.
 */
#include "banks/http/CArcBank.h"

#include "banks/common/BankSteps.h"
#include "banks/http/common/QueryValue.h"
#include "foundation/LogWriter.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

CArcBank::CArcBank(int connectType) : CBaseBank(connectType) {}

QVProperty CArcBank::BuildQueryUrl(const std::string& trsCode) {
    CThreadContext* context = ThreadContextMap::FindCurrent();
    if (!context) throw TException(kNoContextText);
    QVProperty& params = context->parameters;
    // No separator goes between URLPRM and userPassword, so the configured value has to bring its
    // own. TRSCOD "PAYCROSS" ends the address in SIGDATA=1; an empty or unlisted code ends it in
    // 0.
    const bool payment = trsCode == "PAYINNER" || trsCode == "PAYCROSS";
    // The thread keeps the last URL as its CMDSTR; each request builds its own.
    params.Set("CMDSTR", params.Get("URLPRM") + "userPassword=" + httpframe::EncodeQueryValue(params.Get("LGNPWD")) +
                             (payment ? "&SIGDATA=1" : "&SIGDATA=0"));
    return params;
}

int CArcBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    std::string messageText = message ? message : "";
    const std::string headerText = header ? header : "";
    return banksteps::GuardedRequest(
        errBuf, errLen, banksteps::kSendFailed,
        [&]() -> int {
            NeedSleep(messageText, errBuf, errLen);
            WriteLog("[Request]: " + headerText + "\r\n" + messageText);
            SetRequestMessage(messageText);
            const QVProperty params = BuildQueryUrl(QVProperty(headerText).Get("TRSCOD"));

            return ExchangeWithBank(params, messageText, out, errBuf, errLen,
                                    [](std::string& reply) { WriteLog("[Response]: \r\n" + reply); });
        });
}
