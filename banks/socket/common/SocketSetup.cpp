/*
 * Gives a bank's socket connector its options and receive strategy, and reports failures without
 * letting them escape.
 */
#include "banks/socket/common/SocketSetup.h"

#include <cstdio>
#include <exception>
#include <string>

#include "channels/CSocketHeadLengthRev.h"
#include "core/CBaseBank.h"
#include "foundation/ErrorText.h"
#include "foundation/LogWriter.h"
#include "foundation/TException.h"

namespace {

// Where the original showed a message box.
void ShowMessage(const std::string& text) {
    WriteLog("[SetSocketContext]: " + text);
    std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace

void SetSocketContext(CBaseBank& bank, const std::function<std::unique_ptr<CSocketRev>()>& makeRev,
                      std::vector<SocketOption> options, const char* failureText) {
    try {
        // The cast also yields null for a connector of another type, which is handled like a
        // missing one.
        CSocketConnect* socket = dynamic_cast<CSocketConnect*>(bank.GetConnect());
        if (!socket) {
            ShowMessage("SOCKET创建失败");
            return;
        }
        if (!options.empty()) socket->SetSocketOptions(std::move(options));
        // makeRev runs inside the try block, so a strategy that cannot be built is reported below
        // and does not abort the adapter's constructor.
        socket->SetSocketRev(makeRev());
    } catch (...) {
        ShowMessage(failureText + ThrownText());
    }
}

std::unique_ptr<CSocketRev> TenDigitHeadRev(bool keepHead) {
    HeadLengthRevParam param;
    param.headLength = 10;
    param.lengthWidth = 10;
    param.keepHead = keepHead;
    return std::make_unique<CSocketHeadLengthRev>(param);
}
