#pragma once

#include <string>

#include "core/CBaseBank.h"

// Adapter for bank code WXP, version A: the host's message is a JSON text describing one HTTP
// call (Accept, Method, UrlParam, Authorization, Body); the adapter makes exactly that call and
// answers with a JSON text of the outcome, the answer's headers and its body.
class CWxpBank : public CBaseBank {
public:
    explicit CWxpBank(int connectType);

    int Login(const char* loginText, char* errBuf, int errLen) override;
    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

    // The host's answer for a call's result, failure text, raw answer head and body.
    static std::string BuildAnswer(int result, const std::string& failure, const std::string& head,
                                   const std::string& body, bool failureInUtf8);

private:
    int Call(const char* header, const char* message, char** out, char* errBuf, int errLen);
};
