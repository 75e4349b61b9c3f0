#include "channels/CSocketMaxBufferRev.h"

#include <algorithm>
#include <utility>

#include "channels/SocketReader.h"
#include "foundation/LogWriter.h"
#include "platform/Clock.h"
#include "platform/Socket.h"

namespace {

constexpr int kEmptyReadPauseMillis = 1000;

// Whether the mark lies in reply, looking only where bytes from position from on can complete
// it, so a long answer read in small chunks is not searched again and again.
bool HoldsMark(const std::string& reply, std::size_t from, const std::string& mark) {
    if (mark.empty()) return true;
    const std::size_t start = from >= mark.size() - 1 ? from - (mark.size() - 1) : 0;
    return reply.find(mark, start) != std::string::npos;
}

}  // namespace

CSocketMaxBufferRev::CSocketMaxBufferRev(MaxBufferRevParam param) : m_param(std::move(param)) {}

int CSocketMaxBufferRev::RevData(int sock, std::string& reply, char* errBuf, int errLen) {
    platform::UniqueFd fd(sock);  // closed on every path, as the connector expects
    SocketReader in(fd.Get(), WaitMillis(m_param.key));
    if (m_param.chunkSize <= 0) {
        return RevFailure(errBuf, errLen, WithReason("从银行返回报文出错，请检查网络环境,错误:%s",
                                                     "接收块大小" + std::to_string(m_param.chunkSize) + "无效"));
    }
    const std::size_t chunk = static_cast<std::size_t>(m_param.chunkSize);
    // Below one the loop would end at once with nothing read and no mark, and report success.
    const int limit = std::max(1, m_param.maxEmptyReads);
    int empty = 0;
    while (empty < limit) {
        const std::size_t before = reply.size();
        const SocketReader::Status status = in.ReceiveSome(chunk, reply);
        if (status == SocketReader::kTimedOut || status == SocketReader::kWaitFailed) {
            WriteLog("等待报文数据返回超时, 错误原因:" + in.Reason());
            return RevFailure(errBuf, errLen, "从对端银行接收数据超时，请检查网络状态或者对端银行前置是否正常回应答");
        }
        if (status == SocketReader::kFailed) {
            WriteLog("[CSocketMaxBufferRev]: 接收报文数据失败(recv), 错误原因:" + in.Reason());
            return RevFailure(errBuf, errLen, "从对端银行接收数据失败，请检查网络或者对端银行前置是否运行正常");
        }
        const bool complete = status == SocketReader::kOk && HoldsMark(reply, before, m_param.endMark);
        if (complete) return 0;
        if (status == SocketReader::kClosed) {
            ++empty;
            platform::Clock::Default().SleepMillis(kEmptyReadPauseMillis);
        }
        WriteLog("\r\n#---[" + std::to_string(in.LastCount()) + "]---#\r\n");
        if (empty == limit - 1) {
            const std::string seen = "已收" + std::to_string(reply.size()) + "字节，未见结束标志";
            return RevFailure(errBuf, errLen, WithReason("从银行返回报文出错，请检查网络环境,错误:%s",
                                                         empty > 0 ? "对端已关闭连接，" + seen : seen));
        }
        if (reply.size() > kMaxAnswerBytes) {
            return RevFailure(errBuf, errLen,
                              WithReason("从银行返回报文出错，请检查网络环境,错误:%s",
                                         "应答超过" + std::to_string(kMaxAnswerBytes) + "字节仍无结束标志"));
        }
    }
    return RevFailure(errBuf, errLen, WithReason("从银行返回报文出错，请检查网络环境,错误:%s", "未见结束标志"));
}
