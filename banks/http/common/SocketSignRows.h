#pragma once
// The banks that sign at the socket signing server on their own host (SERVIP), one row each.
#include "security/SignServerClient.h"

// LSC and SDA: every failure written, an empty signature refused.
inline SocketSignSettings LscSocketSign() {
    SocketSignSettings s;
    s.emptyText = "签名失败，签名数据为空！";
    return s;
}

// NBB: a "gbk" declaration, network failures thrown; a missing or empty signature fails the
// request with its text, so nothing goes out unsigned.
inline SocketSignSettings NbbSocketSign() {
    SocketSignSettings s;
    s.declaration = "<?xml version=\"1.0\" encoding=\"gbk\"?>";
    s.socketText = "创建网络环境失败(socket)";
    s.connectText = "和签名服务器建立连接失败(connect)";
    s.sendText = "发送数据到签名服务器失败(send)";
    s.receiveText = "从签名服务器接收数据失败(recv)";
    s.separator = "";
    s.throwNetwork = true;
    s.missingText = "签名失败！";
    s.emptyText = "签名失败，签名数据为空！";
    s.breakAnswerLog = false;
    return s;
}

// BSH: NBB's exchange with its own log labels, the answers written unchanged; an answer
// without a signature is an empty one.
inline SocketSignSettings BshSocketSign() {
    SocketSignSettings s = NbbSocketSign();
    s.missingText = s.emptyText;
    s.requestLabel = "[Sign_Send签名发送]: \r\n";
    s.answerLabel = "[Sign_Rcv签名返回]: \r\n";
    return s;
}

// ZZR: the request framed by its five-digit length, UTF-8 data, network failures thrown.
inline SocketSignSettings ZzrSocketSign() {
    SocketSignSettings s;
    s.lengthFrame = true;
    s.separator = "";
    s.throwNetwork = true;
    s.missingText = "签名失败!签名结果缺失";
    s.missingWritten = false;
    s.breakAnswerLog = false;
    s.requestLogFromUtf8 = true;
    return s;
}
