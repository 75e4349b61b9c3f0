/*
 * Builds the adapter's channel from the initialisation text during construction: COMTYP picks the
 * connector, and a socket connector then gets its receive strategy from SOKREV and REVPAM. That
 * second step looks the strategy up in a table that fixes how many items it takes, and only then
 * builds it, so the builder can index the items without tests of its own. Setting errors travel as
 * exceptions to one handler, which reports them and lets construction go on.
 */
#include "core/CCfgBank.h"

#include <sys/socket.h>

#include <array>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include "channels/CHessianConnect.h"
#include "channels/CHttpConnect.h"
#include "channels/CHttpConnectEx.h"
#include "channels/CSocketConnect.h"
#include "channels/CSocketFileFlagRev.h"
#include "channels/CSocketFileModRev.h"
#include "channels/CSocketHeadFlagRev.h"
#include "channels/CSocketHeadLengthRev.h"
#include "channels/CSocketMaxBufferRev.h"
#include "core/CLoginInfo.h"
#include "foundation/ErrorText.h"
#include "foundation/LogMask.h"
#include "foundation/LogWriter.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"

namespace {

constexpr int kMaxBufferReceiveBytes = 10240;
const char* const kBadSocketSetting = "SOCKET通讯参数错误!";

// There is no one to click a message box: the text goes to the log and to standard error.
void ShowMessage(const std::string& text) {
    WriteLog("[CCfgBank]: " + text);
    std::fprintf(stderr, "%s\n", MaskSecrets(text).c_str());
}

struct RevRow {
    const char* name;
    std::size_t items;
};

// Each strategy name with the exact number of REVPAM items it takes. A new row needs its own
// branch in MakeRev: a name without one would fall through to the HEADLENGTH part, which reads six
// items.
const RevRow kRevRows[] = {
    {"MAXBUFFER", 4}, {"FILEMOD", 4}, {"FILEFLAG", 4}, {"HEADFLAG", 4}, {"HEADLENGTH", 6},
};

int Number(const QVString& item) { return item.ToInt(); }

// Expects a name from kRevRows and the item count given there, as SetSocketContext has checked;
// the items are indexed without a further test.
std::unique_ptr<CSocketRev> MakeRev(const std::string& name, const std::vector<QVString>& items,
                                    CSocketConnect& socket) {
    if (name == "MAXBUFFER") {
        // The bank's answers arrive in pieces that must not be cut by a small system buffer.
        socket.SetSocketOptions({SocketOption::Int(SOL_SOCKET, SO_RCVBUF, kMaxBufferReceiveBytes)});
        return std::make_unique<CSocketMaxBufferRev>(
            MaxBufferRevParam{Number(items[0]), items[1], Number(items[2]), items[3]});
    }
    if (name == "FILEMOD" || name == "FILEFLAG") {
        FileModRevParam param;
        param.key = items[0];
        param.headLength = Number(items[1]);
        param.maxEmptyReads = Number(items[2]);
        param.keep = CCfgBank::IsTrueText(items[3]);
        if (name == "FILEMOD") return std::make_unique<CSocketFileModRev>(param);
        return std::make_unique<CSocketFileFlagRev>(param);
    }
    if (name == "HEADFLAG") {
        HeadFlagRevParam param;
        param.key = items[0];
        param.continuation = items[1];
        // The exception leaves MakeRev before a strategy exists, so SetSocketContext reports it
        // and installs nothing.
        if (!CCfgBank::ParseIntList(items[2], param.numbers.data())) throw TException(kBadSocketSetting);
        param.keepHead = CCfgBank::IsTrueText(items[3]);
        return std::make_unique<CSocketHeadFlagRev>(param);
    }
    // Only HEADLENGTH is left here, the one row with six items.
    HeadLengthRevParam param;
    param.key = items[0];
    param.headLength = Number(items[1]);
    param.lengthOffset = Number(items[2]);
    param.lengthWidth = Number(items[3]);
    param.maxEmptyReads = Number(items[4]);
    param.keepHead = CCfgBank::IsTrueText(items[5]);
    // Fixed here, since none of the six items sets it.
    param.lengthCountsHead = false;
    return std::make_unique<CSocketHeadLengthRev>(param);
}

}  // namespace

CCfgBank::CCfgBank(const char* initText) : CBaseBank() {
    const QVProperty init(initText ? initText : "");
    const QVString comType = init.Get("COMTYP");
    if (comType == "HTTP") {
        const QVString newCom = init.Get("NEWCOM");
        // An empty NEWCOM counts as "true", so CHttpConnect has to be asked for by some other
        // value.
        if (newCom.empty() || newCom == "true") {
            SetConnect(std::make_unique<CHttpConnectEx>());
        } else {
            SetConnect(std::make_unique<CHttpConnect>());
        }
    } else if (comType == "HESSIAN") {
        SetConnect(std::make_unique<CHessianConnect>());
    } else {
        // The connector must be set first, because SetSocketContext fetches it back through
        // GetConnect.
        SetConnect(std::make_unique<CSocketConnect>());
        SetSocketContext(initText);
    }
    SetLoginInfo(std::make_unique<CLoginInfo>());
}

void CCfgBank::SetSocketContext(const char* initText) {
    try {
        const QVProperty init(initText ? initText : "");
        const QVString name = init.Get("SOKREV");
        const std::vector<QVString> items = init.Get("REVPAM").Split("; ", false);
        CSocketConnect* socket = dynamic_cast<CSocketConnect*>(GetConnect());
        if (!socket) {
            ShowMessage("SOCKET创建失败");
            return;
        }
        const RevRow* row = nullptr;
        for (const RevRow& candidate : kRevRows) {
            if (name == candidate.name) row = &candidate;
        }
        // An unknown name leaves row null, so that is tested before the count is read. HEADFLAG
        // with five items, for example, is refused here, before MakeRev can index them.
        if (!row || items.size() != row->items) throw TException(kBadSocketSetting);
        socket->SetSocketRev(MakeRev(name, items, *socket));
    } catch (...) {
        // Nothing is thrown on: the constructor calls this method, and an exception leaving it
        // would undo the whole adapter.
        ShowMessage("设置SOCKET通讯参数失败!" + ThrownText());
    }
}

bool CCfgBank::IsTrueText(const std::string& text) { return text == "true" || text == "TRUE"; }

bool CCfgBank::ParseIntList(const std::string& text, int* out) {
    // With fewer than two characters, size() - 2 below would wrap round to a huge length.
    if (text.size() < 2) return false;
    // "[1,2,3,4,5,6]" has 13 characters; the 11 from index 1 on are "1,2,3,4,5,6".
    const std::vector<QVString> parts = QVString(text.substr(1, text.size() - 2)).Split(",", false);
    // The strategy reads exactly six numbers; a list of another length is a setting error.
    if (parts.size() != 6) return false;
    // Written only once the count is right, so a refused list leaves out untouched.
    for (std::size_t i = 0; i < parts.size(); ++i) out[i] = parts[i].ToInt();
    return true;
}
