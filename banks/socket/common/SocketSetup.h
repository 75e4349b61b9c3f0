#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "channels/CSocketConnect.h"

class CBaseBank;

// The socket set-up every socket adapter runs from its constructor: options (when given) and
// then the receive strategy that makeRev builds go to the adapter's socket connector. A missing
// connector or a failure on the way is not fatal: it is shown (a log line and a line on standard
// error) and the adapter stays without a strategy, so each request fails in the connector. A
// failure on the way is shown as failureText followed by its reason.
inline constexpr const char* kSocketSetupFailed = "设置SOCKET通讯参数失败!";
void SetSocketContext(CBaseBank& bank, const std::function<std::unique_ptr<CSocketRev>()>& makeRev,
                      std::vector<SocketOption> options = {}, const char* failureText = kSocketSetupFailed);
// The strategy of the ten-digit-head adapters: WAITIM, a ten-digit length at 0, five empty reads.
std::unique_ptr<CSocketRev> TenDigitHeadRev(bool keepHead);
