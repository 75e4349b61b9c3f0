#pragma once
#include <string>

// The documents of the signing server's exchange, apart from the connection that carries them.

constexpr int kSignServerVerify = 0;  // message id 1006
constexpr int kSignServerSign = 1;    // message id 1005

// The request document for type (1 or 0): the data and, when verifying, the signature go in as
// they are, with no escaping or change of code page.
std::string BuildSignServerRequest(int type, const std::string& data, const std::string& signature);

// Reads the server's whole answer. Signing: true with the text of the first signed_data element
// in signature, else false with "签名结果缺失". Verifying: true when the answer is a complete
// document (it holds "</msg>") whose first error_no element is absent or empty; otherwise false
// with "验签失败！原因：" and the error number or the reason the answer was refused. message is
// set only on failure, signature only on success.
bool ReadSignServerAnswer(int type, const std::string& answer, std::string& signature, std::string& message);
