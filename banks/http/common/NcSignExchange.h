#pragma once
// The ncsign signing server: one TCP connection per signature; the request is a small UTF-8
// XML text ending in "</ncsign>", the answer everything the server sends until it closes,
// holding <result> ("0": signed) and <data> (the signature).
#include <string>

class QVProperty;

// The request for data, byte for byte.
std::string NcSignRequest(const std::string& data);
// True with the signature (never empty) when answer says signed; else false with the text.
bool ReadNcSignAnswer(const std::string& answer, std::string& signature, std::string& error);
// One exchange with the server at params' SIGNIP:SIGNPT, waiting SIGNTM seconds for the answer
// (120 when that is not above 0) and reading at most kNcSignAnswerMax bytes. False with the
// reason in errBuf; nothing of the exchange is logged.
bool NcSign(const QVProperty& params, const std::string& data, std::string& signature, char* errBuf, int errLen);

inline constexpr std::size_t kNcSignAnswerMax = 256u << 20;
