#pragma once
#include <string>

// The HTTP signing server: one request whose body is the data to sign, on a connector made for
// that one exchange from a copy of the calling thread's parameters (the adapter's own connector
// and the thread's parameters are never touched), and an answer body, of any status, that
// carries a result code and the signature. The adapters differ only in the values of one
// HttpSignVariant row.

enum class SignatureForm {
    kWithTags,   // "<sign>" + signature + "</sign>"
    kInner,      // the text between "<sign>" and "</sign>"
    kWholeBody,  // the whole answer body (no result read)
};

// What one failure of the exchange writes. error null leaves the connector's text in errBuf;
// withConnectorText appends the connector's text to error and to log.
struct SignFailureText {
    const char* log = nullptr;    // null: no log line
    const char* error = nullptr;  // null: errBuf as the connector left it
    bool withConnectorText = false;
};

// The text of an empty signature, for every variant without one of its own.
inline constexpr const char* kEmptySignatureText = "签名失败，签名数据为空！";

struct HttpSignVariant {                // the defaults are the members' common case
    const char* name = "";              // for tests and log readers only
    bool serverFromSignIp = false;      // SERVIP := SIGNIP
    bool pathFromSigPrm = false;        // CMDSTR := SIGPRM
    const char* contentType = nullptr;  // CTNTYP := this; null: SIGNCT; "" keeps the bank's
    bool bodyUtf8 = false;              // the data goes in UTF-8, else as it is (GBK)
    bool requireStatus200 = false;      // another status is a failed send
    const char* dataLog = "待签名数据：";  // + data, before the send; null: none
    const char* answerLog = "签名返回：";  // + answer; null: none
    SignatureForm form = SignatureForm::kInner;
    SignFailureText setParamFailed;
    SignFailureText sendFailed;
    SignFailureText refused;  // result not exactly "0"
    // An empty signature: never sent unsigned.
    SignFailureText empty = {kEmptySignatureText, kEmptySignatureText, false};
    // A refusal writes the answer's text inside this element ("TITLE") into errBuf, after
    // refused's log line; null: refused's error.
    const char* refusalTextTag = nullptr;
    int errorMax = 0;             // failure texts cut to this many bytes; 0: errLen
    const char* contentTypeKey = nullptr;  // CTNTYP := this parameter's value, before contentType
    bool emptyPath = false;                // CMDSTR := ""
    // Refused: this text with the result and the TITLE text for its two "%s", before refused.
    const char* refusedFormat = nullptr;
};

// The rows of the adapters that ask an HTTP signing server.
extern const HttpSignVariant kHbcSign;
extern const HttpSignVariant kGwbSign;
extern const HttpSignVariant kBsbSign;
extern const HttpSignVariant kHrbSign;
extern const HttpSignVariant kCdrSign;
extern const HttpSignVariant kCdbnSign;
extern const HttpSignVariant kQdbSign;   // also QHB's
extern const HttpSignVariant kQlbSign;
extern const HttpSignVariant kXibSign;
extern const HttpSignVariant kLsbSign;
extern const HttpSignVariant kXmbSign;

// "签名位置%s不存在" naming the placeholder the message lacks.
std::string MissingSignPlaceText(const std::string& placeholder);

// Reads result and signature from an answer body as variant does. True with a non-empty
// signature; false with which failure: refused (result not "0") or empty.
enum class SignAnswer { kSigned, kRefused, kEmpty };
SignAnswer ReadSignAnswer(const HttpSignVariant& variant, const std::string& answer, std::string& signature);

// One exchange for data. True with the signature (never empty); false with errBuf and log as
// the variant's failure texts say; nothing is sent to the bank then.
bool HttpSign(const HttpSignVariant& variant, const std::string& data, std::string& signature, char* errBuf,
              int errLen);
