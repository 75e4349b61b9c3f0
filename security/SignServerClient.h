#pragma once
#include <string>

#include "security/SignServerMessage.h"

class QVProperty;

// The client of the socket signing server: one TCP connection per call, one GBK XML request,
// one answer that the server ends by closing the connection. No state between calls; several
// threads may call at once.

// Signs data (type 1) or checks signature against it (type 0) at the server that SIGNIP (dotted
// IPv4 only, never looked up) and SIGNPT of params name. Each wait for room to send or for more
// of the answer is bounded by SignServerTimeoutMillis; the answer ends when the server closes.
// Signing puts the server's signature into signature; verifying only reads it. On failure the
// reason goes into errBuf (cut to errLen) and signature is unchanged; on success errBuf is not
// touched. The request and the answer are logged.
bool CallSignServer(int type, const std::string& data, std::string& signature, QVProperty& params, char* errBuf,
                    int errLen);

// What a bank's own form of the exchange changes; the defaults are the standard exchange.
struct SignServerOptions {
    const char* firstLine = nullptr;             // the request's first line; null: the standard one
    const char* serverKey = "SIGNIP";            // the parameter holding the server's address
    const char* emptyText = "签名结果缺失";      // a signature that is empty (after trimming)
    bool quiet = false;                          // request and answer shown only by their sizes
};
bool CallSignServer(int type, const std::string& data, std::string& signature, QVProperty& params, char* errBuf,
                    int errLen, const SignServerOptions& options);

// The wait in milliseconds: SIGNTM seconds times 1000; 120000 when SIGNTM is empty or not above
// zero, so that a silent server never holds the caller for ever.
int SignServerTimeoutMillis(const QVProperty& params);
