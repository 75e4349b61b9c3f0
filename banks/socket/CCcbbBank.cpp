/*
 * Passes host text of limited size to the base pipeline and receives the answer with a file-flag
 * strategy.
 */
#include "banks/socket/CCcbbBank.h"

#include <memory>

#include "banks/common/FileContentMask.h"
#include "banks/socket/common/SocketSetup.h"
#include "channels/CSocketFileFlagRev.h"
#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"

CCcbbBank::CCcbbBank(int connectType) : CBaseBank(connectType) {
    SetSocketContext(*this, [] {
        FileModRevParam param;
        param.key = "TIMOUT";
        param.maxEmptyReads = 5;
        return std::make_unique<CSocketFileFlagRev>(param);
    });
}

bool CCcbbBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    // Counts bytes, not characters: 5120 pass, 5121 are refused before the base hook sees them.
    // The log below shows the message as that hook left it.
    if (message.size() > 5120) {
        return Fail(errBuf, errLen, "发送数据不能超过5120字节!");
    }
    if (!CBaseBank::PreRequestSendDataHandle(message, errBuf, errLen)) return false;
    WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", message));
    return true;
}
