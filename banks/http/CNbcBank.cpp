/*
 * Sends a message to the address that the message itself carries, with the thread's password and
 * signature data added as query values. Request turns exceptions into an error result, and
 * SendWithCmdQuery does the work: it cuts out the CMDSTR element, stores the rest as the request
 * message, runs the parameter hook and then puts the finished URL into the parameters. The
 * callback given to the exchange logs the reply.
 */
#include "banks/http/CNbcBank.h"

#include <string>

#include "banks/common/BankSteps.h"
#include "banks/http/common/QueryValue.h"
#include "foundation/Encoding.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "foundation/ThreadContext.h"

namespace Norvabank {

namespace {

// Called on copies made for the log, so the bytes exchanged with the bank keep their encoding.
// LOGCOD covers both directions, codeKey just one.
void ConvertLogged(const QVProperty& params, const char* codeKey, std::string& text) {
    if (params.Get("LOGCOD") == "UTF8" || params.Get(codeKey) == "UTF8") Utf8ToAnsi(text);
}
}  // namespace

CNbcBank::CNbcBank(int connectType) : CBaseBank(connectType) {}

int CNbcBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    std::string messageText = message ? message : "";
    const std::string headerText = header ? header : "";
    return banksteps::GuardedRequest(errBuf, errLen, banksteps::kSendFailed,
                                     [&] { return SendWithCmdQuery(messageText, headerText, out, errBuf, errLen); });
}

int CNbcBank::SendWithCmdQuery(std::string& messageText, const std::string& headerText, char** out, char* errBuf,
                               int errLen) {
    NeedSleep(messageText, errBuf, errLen);
    SetTrsCode(QVProperty(headerText).Get("TRSCOD"));
    const std::string cmd = GetStringBetween(messageText, "<CMDSTR>", "</CMDSTR>", false);
    const std::string element = GetStringBetween(messageText, "<CMDSTR>", "</CMDSTR>", true);
    // Without a CMDSTR element there is nothing to cut, and the message goes out whole.
    std::string sent = element.empty() ? messageText : ReplaceAll(messageText, element, "");

    const QVProperty thread = ThreadContextMap::RequiredParameters();
    std::string logged = sent;
    ConvertLogged(thread, "REQCOD", logged);
    WriteLog(LogLine("[Request]: " + headerText + "\r\n", logged));
    SetRequestMessage(sent);

    QVProperty params = PreRequestParmHandle();
    // Set after the hook so that this URL replaces the CMDSTR it returned. Both values are encoded
    // because a raw "&" would split them: the password "a&b" would reach the bank as "a".
    params.Set("CMDSTR", cmd + "?userPassword=" + httpframe::EncodeQueryValue(thread.Get("LGNPWD")) +
                             "&SIGDATA=" + httpframe::EncodeQueryValue(thread.Get("SIGDAT")));
    return ExchangeWithBank(params, sent, out, errBuf, errLen, [&](std::string& reply) {
        std::string replyLog = reply;
        ConvertLogged(params, "RESCOD", replyLog);
        WriteLog(LogLine("[Response]: \r\n", replyLog));
    });
}

}  // namespace Norvabank
