/*
 * Sends a message in overridable steps: BuildWireText makes the text, the CBaseBank hook takes it,
 * and a copy goes to the log. The steps run in that order inside one guard, and a false from
 * either of the first two ends the send before anything is logged.
 */
#include "banks/http/common/HttpFrameFamily.h"

#include <exception>

#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"

namespace httpframe {

}  // namespace httpframe

// m_texts is a reference, so texts must outlive the object.
HttpFrameFamily::HttpFrameFamily(int connectType, const FrameTexts& texts) : CBaseBank(connectType), m_texts(texts) {}

HttpFrameFamily::HttpFrameFamily() : m_texts(kStandardTexts) {}

bool HttpFrameFamily::BuildWireText(const std::string& message, std::string& wire, char* /*errBuf*/,
                                   int /*errLen*/) {
    wire = message;
    return true;
}

void HttpFrameFamily::ConvertLoggedText(std::string& text) const {
    if (m_texts.convertLog) ConvertRequestLogText(text);
}

bool HttpFrameFamily::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::Prefixed(m_texts.catchText), false, [&]() -> bool {
        std::string wire;
        if (!BuildWireText(message, wire, errBuf, errLen)) return false;
        if (!CBaseBank::PreRequestSendDataHandle(wire, errBuf, errLen)) return false;
        if (m_texts.logPrefix) {
            // ConvertLoggedText changes its argument, so it gets a copy.
            std::string logged = wire;
            ConvertLoggedText(logged);
            WriteLog(LogLine(m_texts.logPrefix, logged));
        }
        return true;
    });
}
