#pragma once
// The steps an adapter's own Init or Request shares with the base pipeline: the texts they
// report and the way a step's failure or exception reaches the caller's buffer.
#include <functional>
#include <string>

class CBaseConnect;

namespace banksteps {

// Opens the connector of an adapter that opens it at Init; false with missingText in errBuf
// when there is none, or with the connector's own reason.
bool InitConnector(CBaseConnect* connect, const char* missingText, char* errBuf, int errLen);

inline constexpr const char* kPrepareFailed = "预处理业务报文失败:";
inline constexpr const char* kReplyFailed = "返回业务报文处理失败,原因： ";
inline constexpr const char* kSendFailed = "发送到对方银行失败,原因:";
// What an exchange that names only its failing step reports in place of the reason.
inline constexpr const char* kFrontParamsFailed = "设置和检验通讯参数失败。";
inline constexpr const char* kFrontPrepareFailed = "预处理业务报文失败。";

// A hook that writes its reason into (errBuf, errLen) and says whether it succeeded.
using Hook = std::function<bool(char* errBuf, int errLen)>;

// Runs the send hook with a buffer of its own; false with kPrepareFailed + its reason in errBuf.
bool Prepare(const Hook& hook, char* errBuf, int errLen);
// Runs the answer hook with a buffer of its own; 0, or 1 with kReplyFailed + its reason in errBuf.
int HandOverReply(const Hook& hook, char* errBuf, int errLen);
// What request returns; 1 with catchText + the message of a TException or std::exception it
// throws in errBuf.
int GuardedRequest(char* errBuf, int errLen, const char* catchText, const std::function<int()>& request);
// What hook returns; false with catchText + the message of a TException or std::exception it
// throws in errBuf.
bool GuardedHook(char* errBuf, int errLen, const char* catchText, const std::function<bool()>& hook);

}  // namespace banksteps
