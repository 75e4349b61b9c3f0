#pragma once
// What the HTTP adapters share: the <KPXDATA> block cut, the texts their hooks report, the
// request log line and the standard PreRequestSendDataHandle as a template method.
#include <string>

#include "core/CBaseBank.h"
#include "foundation/QVProperty.h"

namespace httpframe {

// A message without its <KPXDATA> block, cut to kBadMessageMax bytes.
inline constexpr const char* kBadMessageText = "KPX后台的请求报文格式不正确";
inline constexpr int kBadMessageMax = 250;
// Catch texts of the send hook; the exception's message follows.
inline constexpr const char* kSendCatch = "处理发送报文错误 ";
inline constexpr const char* kSendCatchReason = "处理发送报文错误，原因：";
// Catch text of the answer hook.
inline constexpr const char* kReplyCatch = "处理返回报文错误 ";
// A hook run on a thread that never called Init.
inline constexpr const char* kNoContextText = "本线程尚未调用Init初始化银行接口,请先调用Init";

// The first <KPXDATA> block with both tags; empty when it is missing or its end tag comes first.
std::string KpxDataBlock(const std::string& message);
// True with wire = message without every occurrence of its block; false when there is none.
bool CutKpxDataBlock(const std::string& message, std::string& wire);
// The calling thread's parameters; throws TException(kNoContextText) without a context.
QVProperty ThreadParameters();
// kBadMessageText into errBuf, at most kBadMessageMax bytes.
void SetBadMessageText(char* errBuf, int errLen);
// params with HEADER = header unless params name header lines of their own, which are sent in
// its place; an empty HEADER counts as none.
QVProperty WithOwnHeader(const QVProperty& params, const std::string& header);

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
