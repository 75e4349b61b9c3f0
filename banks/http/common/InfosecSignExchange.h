#pragma once
#include <string>

#include "foundation/QVProperty.h"

// The INFOSEC signing front: one HTTP POST written by hand on a TCP socket of our own, the
// whole answer read until the front closes the connection, and the answer's fields picked out
// by their tags (the HTTP status and headers are only text that is searched). Each adapter
// that uses the front runs the same exchange with its own settings record.

// Where the bytes to be signed come from.
enum class InfosecBodyForm {
    kUnchanged,        // the caller's text as it is
    kElement,          // "<e>" + the trimmed inner text of the first element e + "</e>"
    kWithoutKpxData,   // the caller's text with its <KPXDATA> block cut out
    kBase64Decoded,    // the caller's Base64 text decoded
};

// What carries the request.
enum class InfosecTransport {
    kOwnSocket,      // the request written by hand on a TCP socket of our own
    kHttpConnector,  // an HTTP connector of our own made from connectorParams
    kHostConnector,  // the same through the host back end's HTTP client (connection type 1)
};

// How the exchange waits for the front's answer. Every form is bounded.
enum class InfosecWait {
    kReceiveTimeout,   // each receive waits at most receiveTimeoutMs
    kReadableSeconds,  // before each receive, wait readableSeconds for data
    kNone,             // no wait of its own: the front's rule, receiveTimeoutMs, applies
};

struct InfosecSettings {
    std::string host;                              // dotted IPv4 address; also the Host header
    std::string port;                              // read as QVString::ToLong reads it
    std::string contentType = "INFOSEC_SIGN/1.0";  // "INFOSEC_VERIFY_SIGN/1.0" to verify
    bool expectLine = true;                        // the "Expect: 100-continue" line
    InfosecBodyForm bodyForm = InfosecBodyForm::kUnchanged;
    std::string bodyElement = "body";              // for kElement
    InfosecWait wait = InfosecWait::kReceiveTimeout;
    int receiveTimeoutMs = 60000;                  // see InfosecTimeoutMillis
    int readableSeconds = 0;                       // for kReadableSeconds; not above 0 takes the rule
    // The answer's fields, tag names without brackets.
    std::string resultTag = "result";
    std::string titleTag = "TITLE";
    std::string signTag = "sign";                  // "sic" for a verification
    bool trimSign = true;                          // false: the sign field as it stands, blanks kept
    // Failure texts; the socket's error text ("错误码:%d, %s") follows the first four, the
    // front's TITLE text the last.
    std::string socketText = "创建网络环境失败(socket): ";
    std::string connectText = "与工行前置机建立连接失败(connect): ";
    std::string sendText = "发送数据到工行前置机失败(send): ";
    std::string receiveText = "从签名服务器接收数据失败(recv): ";
    std::string resultText = "签名结果错误: ";
    std::string waitText;                          // a wait for data that ran out; empty: receiveText
    std::string textEnd;                           // put after the socket's error text ("]")
    // kHttpConnector: the record the connector gets, with SERVIP := host, SENDPT := port and
    // CTNTYP := contentType; a refused record or a failed send throws connectText or sendText
    // followed by the connector's text.
    InfosecTransport transport = InfosecTransport::kOwnSocket;
    QVProperty connectorParams;
    // Over a connector: lines logged before a refused record or a failed send is thrown;
    // empty writes none.
    std::string refusedLog;
    std::string sendFailedLog;
    bool pieceLog = false;  // each received piece logged as "\r\n#---[" + its length + "]---#\r\n"
    // Log lines before the request and the answer; empty writes none.
    std::string requestLog;
    std::string answerLog;
};

// The members of the family that share no code of their own, one row each.
enum class InfosecMember {
    kIcb,         // SERVIP:SIGNPT, the model
    kIcba,        // the model, each piece logged; BNEWCN "true": the host's HTTP client
    kPdbSign,     // no Expect line, a 240-second wait for each piece, its own texts
    kPdbVerify,   // the same, verifying into "sic"
    kWzbSign,     // SIGNIP:SIGNPT over an HTTP connector on the bank's path
    kWzbVerify,   // the same, verifying the Base64-decoded text into "sic"
};
// The settings of member read from the calling thread's parameters.
InfosecSettings InfosecRow(InfosecMember member, const QVProperty& params);

// The receive time-out of a TIMOUT value in seconds: 60000 ms unless it is a positive number
// of at most 86400 seconds.
int InfosecTimeoutMillis(const std::string& timout);

// The request text the front gets for body under settings (after the body form is applied).
std::string BuildInfosecRequest(const std::string& body, const InfosecSettings& settings);

// The sign field of the answer when its result is "0"; throws TException with resultText and
// the TITLE field otherwise. Fields are trimmed of blanks (the sign field unless trimSign is false).
std::string ReadInfosecAnswer(const std::string& answer, const InfosecSettings& settings);

// One exchange: the sign field (empty when the front sent an empty one). Every failure is
// thrown as TException with the settings' texts. Every byte of the request is sent; every wait
// is bounded, the connect included; an answer past 256 MiB fails with the receive text.
std::string InfosecSign(const std::string& body, const InfosecSettings& settings);

// The exchange alone: the front's whole answer, unread. Failures as InfosecSign's.
std::string InfosecExchange(const std::string& body, const InfosecSettings& settings);

// The same with the failure text put into errBuf: false then, signature unchanged.
bool InfosecSign(const std::string& body, const InfosecSettings& settings, std::string& signature, char* errBuf,
                 int errLen);
