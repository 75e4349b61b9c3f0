#include "banks/socket/CDgbBank.h"

#include "banks/socket/common/BankFileTransfer.h"
#include "banks/socket/common/FileContentMask.h"
#include "banks/socket/common/KpxDataCut.h"
#include "banks/socket/common/LengthHead.h"
#include "core/KpxData.h"
#include "foundation/ErrorText.h"
#include "foundation/LogWriter.h"
#include "foundation/TException.h"

CDgbBank::CDgbBank(int connectType) : BodyFileBank(connectType) {}

bool CDgbBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    if (GetKpxDataValue(message, "<FILEFLAG>", "</FILEFLAG>", false) == "1") {
        const std::string name = GetKpxDataValue(message, "<FILENAME>", "</FILENAME>", false);
        const std::string content = GetKpxDataValue(message, "<FILECONT>", "</FILECONT>", false);
        if (name.empty() || content.empty()) {
            SetErrorText(errBuf, errLen, "请求报文文件名或者文件内容为空！");
            return false;
        }
        if (!WriteHostFile(name, content, errBuf, errLen)) return false;
    }
    try {
        message = FrameWithLengthHead(CutKpxDataBlock(message), 10, HeadFill::kZeroLeft);
    } catch (const TException& e) {
        SetErrorText(errBuf, errLen, e.GetMsg());
        return false;
    }
    WriteLog(SplitLogLine("[PreRequestSendDataHandle]:\r\n", message));
    return CBaseBank::PreRequestSendDataHandle(message, errBuf, errLen);
}
