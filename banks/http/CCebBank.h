#pragma once

#include <cstdint>
#include <string>

#include "banks/http/common/HttpFrameFamily.h"

// CEB: the host's XML without its KPXDATA block, as a GBK form post to the path URLPAM names.
// Uploads are converted to LF line ends by the installation's conversion script and sent
// through the file transfer first; an answer naming a file in <success> gets its content as
// FILCOT. Requests listed in TIMCOD keep DLDINV seconds after the last such answer.
class CCebBank : public HttpFrameFamily {
public:
    explicit CCebBank(int connectType);
    // No connector and no login record, as CBaseBank(); the factory does not use it.
    CCebBank();
    ~CCebBank() override;

    int Login(const char* loginText, char* errBuf, int errLen) override;

    // URLPAM of the current request; "ERROR" when the message is not XML.
    std::string GetUrlParam() const;
    // Runs script/convertFile.vbs of the installation on source, writing destination.
    static bool ConvertToUnixFile(const std::string& source, const std::string& destination, char* errBuf, int errLen);
    bool IsDownloadCode() const;
    bool IsTimeLimitedCode() const;
    // text without its first namespace declaration and the attributes after it in that tag.
    static std::string StripXmlns(const std::string& text);

protected:
    void FormatRequestLog(std::string& logText, const std::string& message) override;
    QVProperty PreRequestParmHandle() override;
    bool BuildWireText(const std::string& message, std::string& wire, char* errBuf, int errLen) override;
    // The frame's hook, then the pause before a time-limited request.
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;

private:
    bool InCodeList(const std::string& key) const;
    bool BuildAnswer(const std::string& reply, char** out, char* errBuf, int errLen);

    std::int64_t m_lastLimitedAnswer;  // monotonic milliseconds; the construction time at first
};
