/*
 * Sends one request over a fresh TCP connection and hands the socket to whatever reads the answer.
 * SetParam stores the address, port and time-out; Send then connects through ConnectToBank, writes
 * m_request and passes the socket to the installed strategy or, failing that, to ReceiveByCheck.
 * Failures come back as text in errBuf, with exceptions inside SetParam and Send turned into text
 * by Guarded. The request and a reader must be set before Send is called.
 */
#include "channels/CSocketConnect.h"

#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "channels/SocketReader.h"
#include "foundation/ErrorText.h"
#include "foundation/QVProperty.h"
#include "foundation/TException.h"
#include "platform/Socket.h"
#include "security/NetworkUtils.h"

namespace {

// Texts of these failures keep their first 250 bytes.
constexpr int kShortTextLimit = 251;
constexpr std::size_t kCheckBufferBytes = 1024 * 1024;

bool ValidPort(int port) { return port > 0 && port <= 65535; }

}  // namespace

// The integer fills the front of value, and valueLength makes setsockopt read just those bytes.
SocketOption SocketOption::Int(int level, int optionName, int value) {
    SocketOption option;
    option.level = level;
    option.optionName = optionName;
    std::memcpy(option.value, &value, sizeof value);
    option.valueLength = sizeof value;
    return option;
}

// The fields are stored one by one as they are read. The port's range is not tested here but in
// ConnectToBank, so a bad number shows up only on sending.
bool CSocketConnect::SetParam(const QVProperty& params, char* errBuf, int errLen) {
    return Guarded(errBuf, std::min(errLen, kShortTextLimit), ThrownTexts::Prefixed("设置通讯参数异常："), false, [&]() -> bool {
        const QVString host = params.Get("SERVIP");
        if (host.empty()) throw TException("参数SERVIP为空,请检查通讯参数预处理");
        m_host = host;
        const QVString port = params.Get("SENDPT");
        if (port.empty()) throw TException("参数SENDPT为空,请检查通讯参数预处理");
        m_port = port.ToInt();
        m_timeoutMs = SocketTimeoutMillis(params.Get("TIMOUT"));
        return true;
    });
}

bool CSocketConnect::ApplyOptions(int fd, std::string* error) const {
    // Blocking calls on the socket never outlast the connector's time-out; their outcome does
    // not matter, as every wait below polls with that time-out anyway.
    timeval tv{};
    // Splits milliseconds into seconds and microseconds: 120500 gives 120 and 500000.
    tv.tv_sec = m_timeoutMs / 1000;
    tv.tv_usec = (m_timeoutMs % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    for (const SocketOption& option : m_options) {
        // The length is checked first because setsockopt would otherwise read past the 64-byte
        // value.
        if (option.valueLength < 0 || option.valueLength > static_cast<int>(sizeof option.value)) {
            *error = "选项值长度" + std::to_string(option.valueLength) + "无效";
            return false;
        }
        // Unlike the time-outs above, an option that cannot be set stops the connection, and later
        // ones are not tried.
        if (setsockopt(fd, option.level, option.optionName, option.value, static_cast<socklen_t>(option.valueLength)) != 0) {
            *error = platform::ErrnoText(errno);
            return false;
        }
    }
    return true;
}

int CSocketConnect::Send(std::string& reply, char* errBuf, int errLen) {
    return Guarded(errBuf, std::min(errLen, kShortTextLimit), ThrownTexts::Prefixed("SOCKET客户端出错："), 1, [&]() -> int {
        platform::UniqueFd fd = ConnectToBank(errBuf, errLen);
        // ConnectToBank has already written the reason.
        if (!fd) return 1;
        std::string error;
        if (!platform::SendAll(fd.Get(), m_request.data(), m_request.size(), m_timeoutMs, &error)) {
            return FailCode(errBuf, errLen, "向服务器发送数据失败: " + error);
        }
        // Release gives up the descriptor, so fd does not close it a second time. A strategy takes
        // precedence over the completeness check when both are set.
        if (m_rev) return m_rev->RevData(fd.Release(), reply, errBuf, errLen);  // the strategy owns it now
        if (m_check) return ReceiveByCheck(fd.Release(), reply, errBuf, errLen);
        // The request has reached the bank; nothing here can read its answer.
        return FailCode(errBuf, errLen, "Socket接收对象为空");
    });
}

platform::UniqueFd CSocketConnect::ConnectToBank(char* errBuf, int errLen) {
    if (!platform::ParseDottedIpv4(m_host, nullptr)) {
        SetErrorText(errBuf, errLen, "与服务器建立连接失败: 地址[" + m_host + "]不是有效的IPv4地址");
        return platform::UniqueFd();
    }
    if (!ValidPort(m_port)) {
        SetErrorText(errBuf, errLen, "与服务器建立连接失败: 端口" + std::to_string(m_port) + "无效");
        return platform::UniqueFd();
    }
    // These two tell the failures apart afterwards: created still false means the callback never
    // got a socket, a filled optionError means an option was refused, and otherwise the connecting
    // itself failed.
    bool created = false;
    std::string optionError;
    auto prepare = [&](int fd, std::string* error) {
        created = true;
        if (ApplyOptions(fd, &optionError)) return true;
        *error = optionError;
        return false;
    };
    std::string error;
    platform::UniqueFd fd = platform::ConnectTcp(m_host, static_cast<unsigned short>(m_port), m_timeoutMs, prepare, &error);
    if (!fd) {
        if (!created) {
            SetErrorText(errBuf, errLen, "创建客户端套接字失败: " + error);
        } else if (!optionError.empty()) {
            SetErrorText(errBuf, errLen, "设置套接字属性失败: " + optionError);
        } else {
            SetErrorText(errBuf, errLen, "与服务器建立连接失败: " + error);
        }
    }
    return fd;
}

// Takes ownership of sock, which is closed on every return. After each successful receive the
// check judges reply: 0 ends with success, 1 leaves failure empty and so loops again, and another
// verdict ends with an error.
int CSocketConnect::ReceiveByCheck(int sock, std::string& reply, char* errBuf, int errLen) {
    platform::UniqueFd fd(sock);
    SocketReader in(fd.Get(), m_timeoutMs);
    std::string failure;
    while (failure.empty()) {
        const SocketReader::Status status = in.ReceiveSome(kCheckBufferBytes, reply);
        if (status == SocketReader::kTimedOut) {
            failure = "等待报文数据返回超时, 错误原因：" + in.Reason();
        } else if (status == SocketReader::kWaitFailed) {
            failure = "接收报文数据出错, 错误原因：" + in.Reason();
        } else if (status != SocketReader::kOk) {
            // The size limit is tested before the check runs, so an oversized answer fails even if
            // it is whole.
            failure = "从对端银行接收数据失败，错误原因：" + in.Reason();
        } else if (reply.size() > kMaxAnswerBytes) {
            failure = "从对端银行接收数据失败，错误原因：应答超过上限" + std::to_string(kMaxAnswerBytes) + "字节";
        } else {
            const int verdict = m_check(reply);
            if (verdict == 0) return 0;
            if (verdict != 1) failure = "从对端银行接收数据失败，错误原因：接收的数据不符合约定的协议格式";
        }
    }
    return FailCode(errBuf, errLen, "接收报文出错，" + failure);
}

bool CSocketConnect::HasConnection(char* errBuf, int errLen) {
    // Keeps the cast below from wrapping: 65537 would otherwise turn into port 1.
    if (m_port < 0 || m_port > 65535) {
        return Fail(errBuf, errLen, "对方地址：" + m_host + ":" + std::to_string(m_port) + "，错误原因:端口无效");
    }
    return TestTcpConnect(m_host, static_cast<unsigned short>(m_port), errBuf, errLen);
}
