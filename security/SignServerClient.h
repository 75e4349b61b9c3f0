#pragma once
#include <string>

class QVProperty;

// The client of the socket signing server: one TCP connection per call, one GBK XML request,
// one answer that the server ends by closing the connection. No state between calls; several
// threads may call at once.

constexpr int kSignServerVerify = 0;  // message id 1006
constexpr int kSignServerSign = 1;    // message id 1005

// Signs data (type 1) or checks signature against it (type 0) at the server that SIGNIP (dotted
// IPv4 only, never looked up) and SIGNPT of params name. Each wait for room to send or for more
// of the answer is bounded by SignServerTimeoutMillis; the answer ends when the server closes.
// Signing puts the server's signature into signature; verifying only reads it. On failure the
// reason goes into errBuf (cut to errLen) and signature is unchanged; on success errBuf is not
// touched. The request and the answer are logged.
bool CallSignServer(int type, const std::string& data, std::string& signature, QVProperty& params, char* errBuf,
                    int errLen);

// The wait in milliseconds: SIGNTM seconds times 1000; 120000 when SIGNTM is empty or not above
// zero, so that a silent server never holds the caller for ever.
int SignServerTimeoutMillis(const QVProperty& params);

// The request document for type (1 or 0): the data and, when verifying, the signature go in as
// they are, with no escaping or change of code page.
std::string BuildSignServerRequest(int type, const std::string& data, const std::string& signature);

// Reads the server's whole answer. Signing: true with the text of the first signed_data element
// in signature, else false with "签名结果缺失". Verifying: true when the answer is a complete
// document (it holds "</msg>") whose first error_no element is absent or empty; otherwise false
// with "验签失败！原因：" and the error number or the reason the answer was refused. message is
// set only on failure, signature only on success.
bool ReadSignServerAnswer(int type, const std::string& answer, std::string& signature, std::string& message);
