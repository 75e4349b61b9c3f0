#include "banks/http/common/HttpFrameFamily.h"

#include <algorithm>
#include <exception>

#include "core/LogLine.h"
#include "foundation/ErrorText.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace httpframe {

std::string KpxDataBlock(const std::string& message) {
    return GetStringBetween(message, "<KPXDATA>", "</KPXDATA>", true);
}

bool CutKpxDataBlock(const std::string& message, std::string& wire) {
    const std::string block = KpxDataBlock(message);
    if (block.empty()) return false;
    wire = ReplaceAll(message, block, "");
    return true;
}

QVProperty ThreadParameters() {
    const CThreadContext* context = ThreadContextMap::FindCurrent();
    if (!context) throw TException(kNoContextText);
    return context->parameters;
}

QVProperty WithOwnHeader(const QVProperty& params, const std::string& header) {
    QVProperty record(params);
    if (record.Get("HEADER").empty()) record.Set("HEADER", header);
    return record;
}

void SetBadMessageText(char* errBuf, int errLen) {
    SetErrorText(errBuf, std::min(errLen, kBadMessageMax + 1), kBadMessageText);
}

}  // namespace httpframe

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
            std::string logged = wire;
            ConvertLoggedText(logged);
            WriteLog(LogLine(m_texts.logPrefix, logged));
        }
        return true;
    });
}
