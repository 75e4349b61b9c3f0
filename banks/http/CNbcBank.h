#pragma once

#include <string>

#include "core/CBaseBank.h"

namespace Norvabank {

// Bank code NBC, version N, over HTTP: the URL is the message's <CMDSTR> element +
// "?userPassword=" + LGNPWD + "&SIGDATA=" + SIGDAT; the element is cut from the body.
class CNbcBank : public CBaseBank {
public:
    explicit CNbcBank(int connectType);

    // The base pipeline with the URL built after the send hook, from the message.
    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

private:
    // Request's work: messageText without its CMDSTR sent to that URL; 0, or 1 with the reason in errBuf.
    int SendWithCmdQuery(std::string& messageText, const std::string& headerText, char** out, char* errBuf,
                         int errLen);
};

}  // namespace Norvabank
