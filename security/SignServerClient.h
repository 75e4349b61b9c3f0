#pragma once
#include <cstddef>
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

// A bank's own sign request (message 1005) to the socket signing server that stands on the
// bank's host. What differs between banks is a settings record; the exchange is the one above
// (dotted IPv4 only, every byte sent, SIGNTM as SignServerTimeoutMillis reads it, the answer
// ends when the server closes) with these points:
struct SocketSignSettings {
    const char* serverKey = "SERVIP";   // the parameter holding the server's address (port: SIGNPT)
    const char* declaration = nullptr;  // the request's first line without its CR LF; null: the standard one
    bool lengthFrame = false;           // the request preceded by its byte length in five or more digits
    // The network failures, each followed by separator and the system's text of the error.
    const char* socketText = "创建socket网络环境失败(socket)";
    const char* connectText = "与签名服务器建立连接失败(connect)";
    const char* sendText = "向签名服务器发送数据失败(send)";
    const char* receiveText = "从签名服务器获取数据失败(recv)";
    const char* separator = ", ";
    bool throwNetwork = false;  // network failures thrown as TException instead of written into errBuf
    // An answer without "<signed_data>": logged, and written into errBuf when missingWritten.
    const char* missingText = "签名失败，签名结果缺失";
    bool missingWritten = true;
    // Not null: an empty signature fails with this text (logged and written); null: it passes.
    const char* emptyText = nullptr;
    bool breakAnswerLog = true;       // the answer's log line shows every "><" as ">\r\n<"
    bool requestLogFromUtf8 = false;  // the request's log line converted from UTF-8
    // What the request's and the answer's log lines begin with.
    const char* requestLabel = "[签名发送]: \r\n";
    const char* answerLabel = "[签名返回]: \r\n";
    bool quiet = false;  // request and answer shown only by their sizes
    std::size_t maxAnswer = std::size_t(256) << 20;  // a longer answer is a receive failure
};

// Signs data: true with the text between the answer's first "<signed_data>" and the first
// "</signed_data>" in signature (empty when the end is missing). On failure signature is
// unchanged and the reason is in errBuf (cut to errLen) or thrown, as settings say.
bool SignAtSocketServer(const std::string& data, std::string& signature, const QVProperty& params, char* errBuf,
                        int errLen, const SocketSignSettings& settings);

// The request bytes SignAtSocketServer sends for data.
std::string BuildSocketSignRequest(const std::string& data, const SocketSignSettings& settings);
