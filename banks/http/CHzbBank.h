#pragma once

#include <string>

#include "core/CBaseBank.h"

// HZB: GBK XML under HZBANKB2C whose <ebank> element is signed by a signing server over a
// "#"-framed line exchange; the body goes behind "nnnnnnnn01" + TxCode. Receipts are fetched
// into LocalFile.RootDir/Data/HZB, unpacked per archive and answered as a <ROOT> list.
class CHzbBank : public CBaseBank {
public:
    explicit CHzbBank(int connectType);
    ~CHzbBank() override;

    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

    // Builds the signed body and hands it to the connector.
    bool PreRequestSendDataHandle2(std::string& message, char* errBuf, int errLen);
    bool SignByServer(const std::string& ebank, std::string& signature, char* errBuf, int errLen);
    bool VerifyByServer(const std::string& ebank, const std::string& signature, char* errBuf, int errLen);
    // One exchange: text + CR LF out, everything up to the server's close back. Throws
    // TException with the failing step's text.
    static std::string CallSignSocket(const std::string& text, const std::string& host, const std::string& port,
                                      int timeoutMs);
    static std::string GetTextBetween(const std::string& text, const std::string& startTag, const std::string& endTag);

    int DownloadEleReceipt(const char* header, const char* message, char** out, char* errBuf, int errLen);
    std::string ResponseEleFile(const std::string& fileName, const std::string& folder, char* errBuf, int errLen);
    static std::string BuildEleAnswer(const std::string& code, const std::string& message,
                                      const std::string& pathOrName, const std::string& content);

protected:
    // Logs request after sentTag, asks the signing server and logs its answer after answerTag;
    // false with the failing step's text in errBuf.
    bool AskSignServer(const std::string& request, const char* sentTag, const char* answerTag, std::string& answer,
                       char* errBuf, int errLen);
    // The pipeline never sends an unsigned body.
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;

private:
    bool SendSignedBody(const std::string& message, char* errBuf, int errLen);
    // The receipt list for the message's ZIPFILE/FILENAME; 1 with the reason when it cannot be asked.
    int AnswerEleReceipt(const char* message, char** out, char* errBuf, int errLen);
    // Fetches the bank's archives into dataFolder and unpacks each; a failed one is moved to
    // errorFolder and its item added to answer.
    void FetchEleArchives(const std::string& dataFolder, const std::string& errorFolder, int route,
                          std::string& answer, char* errBuf, int errLen);
};

namespace hzb {
// The signing server's answer split at "#" (empty fields dropped): the first field, and the
// second without CR LF and outer blanks; false when there are fewer than two fields.
bool SplitSignAnswer(const std::string& answer, std::string& first, std::string& status);
}  // namespace hzb
