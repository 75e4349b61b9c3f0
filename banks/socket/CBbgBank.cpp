/*
 * Frames the host text with type code "00" and passes it to CBaseBank's send step; the rest of the
 * exchange is inherited from BodyFileFamily with its default settings.
 */
#include "banks/socket/CBbgBank.h"

#include "banks/common/FileContentMask.h"
#include "banks/socket/common/TypeCodeHead.h"
#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/TException.h"

namespace {
constexpr BodyFileVariant kVariant{};  // the family's defaults
}  // namespace

CBbgBank::CBbgBank(int connectType) : BodyFileFamily(connectType, kVariant) {}

bool CBbgBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    if (!Guarded(errBuf, errLen, ThrownTexts::TExceptionMessage(), false, [&] {
        message = TypeCodeFrame(message, "00");
        return true;
    })) return false;
    // FILECONT is masked in the log copy only; message itself goes on whole.
    WriteLog(LogLine("[PreRequestSendDataHandle]:\r\n", MaskElementContents(message, {"FILECONT"})));
    return CBaseBank::PreRequestSendDataHandle(message, errBuf, errLen);
}
