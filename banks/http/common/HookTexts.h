#pragma once
// The texts the HTTP adapters' hooks report, whether or not they take the family's send hook.

namespace httpframe {

// A message without its <KPXDATA> block, cut to kBadMessageMax bytes.
inline constexpr const char* kBadMessageText = "KPX后台的请求报文格式不正确";
inline constexpr int kBadMessageMax = 250;
// Catch texts of the send hook; the exception's message follows.
inline constexpr const char* kSendCatch = "处理发送报文错误 ";
inline constexpr const char* kSendCatchReason = "处理发送报文错误，原因：";
// Catch text of the answer hook.
inline constexpr const char* kReplyCatch = "处理返回报文错误 ";

// kBadMessageText into errBuf, at most kBadMessageMax bytes.
void SetBadMessageText(char* errBuf, int errLen);

}  // namespace httpframe
