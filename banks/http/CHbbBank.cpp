/*
 * Sends receipt requests, marked by ELREFLAG "1", to the receipt download and the rest through the
 * base class. For those, PreRequestParmHandle builds the URL from fields of the request message
 * and the thread's parameters, and PreRequestSendDataHandle cuts the KPXDATA block, which is for
 * this side only, from the body.
 */
#include "banks/http/CHbbBank.h"

#include "banks/common/BankSteps.h"
#include "banks/common/KpxDataCut.h"
#include "banks/http/common/EleReceipt.h"
#include "banks/http/common/HookTexts.h"
#include "banks/http/common/QueryValue.h"
#include "core/KpxData.h"
#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace Norvabank {

CHbbBank::CHbbBank(int connectType) : CBaseBank(connectType) {}

int CHbbBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string msg = message ? message : "";
    if (KpxField(msg, "ELREFLAG") != "1") {
        return CBaseBank::Request(header, message, out, errBuf, errLen);
    }
    WriteLog(LogLine("[Request]: " + std::string(header ? header : "") + "\r\n", msg));
    const ReceiptFetch fetch = [this](const std::string& local, const std::string& remote, int route, char* buf,
                                      int len) { return DownloadFromBank(local, remote, route, buf, len); };
    return RunEleReceipt(kHbbReceipts, EleReceiptRequestFrom(msg), fetch, out, errBuf, errLen);
}

QVProperty CHbbBank::PreRequestParmHandle() {
    const std::string message = GetRequestMessage();
    // The method has no error buffer, so a missing message or field is reported by throwing.
    if (message.empty()) throw TException("无KPX后台发来的请求报文");
    const std::string url = KpxField(message, "URLPARAM");
    const std::string sign = KpxField(message, "SIGNFLAG");
    if (url.empty() || sign.empty()) throw TException("请求报文中缺失字段URLPARAM或SIGNFLAG");
    // URLPARAM goes into the path unencoded and is therefore checked, while the password and the
    // signature are encoded as query values.
    httpframe::CheckPathPiece("URLPARAM", url);
    QVProperty record = ThreadContextMap::RequiredParameters();
    // CMDSTR "/b/" and URLPARAM "q1" give "/b/q1.do?userPassword=" and the rest. The record is a
    // copy, so the next request starts again from the plain CMDSTR instead of appending to this
    // one.
    record.Set("CMDSTR", record.Get("CMDSTR") + url + ".do?userPassword=" +
                             httpframe::EncodeQueryValue(record.Get("LGNPWD")) +
                             "&SIGDATA=" + httpframe::EncodeQueryValue(sign) + "&_locale=zh_CN");
    return record;
}

bool CHbbBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    return banksteps::GuardedHook(
        errBuf, errLen, httpframe::kSendCatch,
        [&]() -> bool {
            // The whole message is the default; it is replaced only when a block was found and
            // cut.
            std::string wire = message;
            std::string cut;
            if (CutKpxDataBlock(message, cut)) wire = cut;
            CBaseBank::PreRequestSendDataHandle(wire, errBuf, errLen);
            WriteLog(LogLine("[PreRequestSendDataHandle]:\r\n", wire));
            return true;
        });
}

}  // namespace Norvabank
