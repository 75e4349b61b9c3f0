#include "banks/socket/CAbcuBank.h"

#include <exception>

#include "banks/socket/common/BankFileTransfer.h"
#include "banks/socket/common/EncodeFlagHead.h"
#include "banks/socket/common/FileContentMask.h"
#include "banks/socket/common/KpxDataCut.h"
#include "banks/socket/common/SocketSetup.h"
#include "core/KpxData.h"
#include "foundation/ErrorText.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"

CAbcuBank::CAbcuBank(int connectType) : CBaseBank(connectType) { SetSocketContext(*this, EncodeFlagHeadRev); }

void CAbcuBank::FormatRequestLog(std::string& logText, const std::string& message) {
    logText = MaskElementContents(message, {"FILECONT"});
}

bool CAbcuBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    try {
        if (GetKpxDataValue(message, "<FILEFLAG>", "</FILEFLAG>", false) == "1") {
            const std::string name = GetKpxDataValue(message, "<FILENAME>", "</FILENAME>", false);
            const std::string content = GetKpxDataValue(message, "<FILECONT>", "</FILECONT>", false);
            if (!WriteHostFile(name, content, errBuf, errLen)) return false;
        }
        std::string body = CutKpxDataBlock(message);
        body = ReplaceAll(body, "<?xml version=\"1.0\" encoding=\"GBK\"?>", "");
        body = ReplaceAll(body, "<?xml version=\"1.0\" encoding=\"GB2312\"?>", "");
        message = EncodeFlagFrame(body);
        WriteLog(SplitLogLine("[PreRequestSendDataHandle]: \r\n", message));
    } catch (const TException& e) {
        // A body too long for the head is refused with the text the A version gives.
        if (e.GetMsg() == "报文长度过长") {
            SetErrorText(errBuf, errLen, e.GetMsg());
        } else {
            SetErrorText(errBuf, errLen, "处理发送报文错误 ", e.GetMsg().c_str());
        }
        return false;
    } catch (const std::exception& e) {
        SetErrorText(errBuf, errLen, "处理发送报文错误 ", e.what());
        return false;
    }
    return CBaseBank::PreRequestSendDataHandle(message, errBuf, errLen);
}
