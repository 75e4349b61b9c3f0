#pragma once

#include <string>

#include "core/CBaseBank.h"

namespace Norvabank {

// CZB/U: the host's JSON document, taken from <REQENCRYPT>, is posted over HTTPS to CMDSTR +
// "/" + its orgtracetype and the bank's JSON answer handed back unchanged; the login fetches
// an access token that the host's back end builds and reads.
class CCzbuBank : public CBaseBank {
public:
    explicit CCzbuBank(int connectType);
    ~CCzbuBank() override;

    int Login(const char* loginText, char* errBuf, int errLen) override;
    // Renews the token; no notice list.
    int GetNewNotice(const char* paramText, char** out, char* errBuf, int errLen) override;
    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;
    // The file-data request: the bank's answer wrapped in {"ERRMSG","FileData","RETCOD"}, also
    // when the send failed.
    int DownloadDetailFile(const char* header, const char* message, char** out, char* errBuf, int errLen);

private:
    // Fetches the access token the login text asks for and hands it to the login info.
    int FetchToken(const char* loginText, char* errBuf, int errLen);
    int PostDocument(const char* header, const std::string& headerText, const char* message, char** out,
                     char* errBuf, int errLen);
    int PostFileRequest(const char* message, char** out, char* errBuf, int errLen);
    // Posts body as JSON to the path under pathKey + "/" + traceType: false when it could not go
    // out, otherwise the connector's result in sent and the bank's answer in reply.
    bool PostTrace(QVProperty params, const char* pathKey, const std::string& traceType, std::string body,
                   std::string& reply, int& sent, char* errBuf, int errLen);
};

namespace czbu {
// The document's compact text with the value of every member whose name holds "token" (any
// case) shown as "******": what the log lines show of a request document.
std::string MaskedDocument(const std::string& document);
// The document step: true with the orgtracetype of an object document (that has a body member
// when needsBody) whose type can stand in a URL path; false with the failure text.
bool ReadTraceType(const std::string& document, bool needsBody, std::string* type, std::string* error);
}  // namespace czbu

}  // namespace Norvabank
