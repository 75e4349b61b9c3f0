#pragma once
// The HTTP frame family: the standard PreRequestSendDataHandle as a template method, with the
// request log line it writes.
#include <string>

#include "banks/http/common/HookTexts.h"
#include "core/CBaseBank.h"

namespace httpframe {


}  // namespace httpframe

// The standard send hook: BuildWireText makes the bank's text, the base hook hands it to the
// connector, the log shows it line by line, and any exception becomes the catch text.
class HttpFrameFamily : public CBaseBank {
public:
    struct FrameTexts {  // the defaults are the members' common case, kStandardTexts
        const char* logPrefix = "[PreRequestSendDataHandle]: \r\n";  // null: nothing is logged
        const char* catchText = httpframe::kSendCatch;  // put in front of the exception's message
        bool convertLog = false;  // the logged copy goes from UTF-8 to the ANSI code page by LOGCOD/REQCOD
    };
    static const FrameTexts kStandardTexts;  // FrameTexts{}, defined behind the class where its defaults can be read

protected:
    explicit HttpFrameFamily(int connectType, const FrameTexts& texts = kStandardTexts);
    // Without a connector, as CBaseBank().
    HttpFrameFamily();

    // Builds the text to send from message. May throw TException; false with the reason in
    // errBuf when nothing must be sent. The base takes message as it is.
    virtual bool BuildWireText(const std::string& message, std::string& wire, char* errBuf, int errLen);
    // Turns the logged copy of the sent text into the log's code page; the base converts by
    // LOGCOD/REQCOD when the texts ask for it.
    virtual void ConvertLoggedText(std::string& text) const;
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;

private:
    const FrameTexts& m_texts;
};

inline constexpr HttpFrameFamily::FrameTexts HttpFrameFamily::kStandardTexts{};
