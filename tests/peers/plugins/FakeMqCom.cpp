// Fake message-queue plug-in MQCom.so.
//   SendToMQ(params, kind, message, errBuf, errLen): appends three lines, params, kind and
//     message, to the file named by NORVABANK_FAKE_MQ_SENT (when set) and answers 0; a message
//     containing "@@ERROR@@" answers 2 with "MQ测试发送失败" in errBuf; a file that cannot be
//     written answers 3; one containing "@@REFUSE@@" answers 1 with "MQ测试拒绝" in errBuf, one
//     containing "@@MARKUP@@" answers 2 with "MQ<测试>&失败".
//   GetFromMQ(params, callback, context, errBuf, errLen): reads the file named by
//     NORVABANK_FAKE_MQ_INBOX, one message a line "TYPE<tab>FLAG<tab>MESSAGE", and calls
//     callback(TYPE, MESSAGE, context, FLAG, &disposition, buffer, 256) for each, disposition
//     starting at 0. When NORVABANK_FAKE_MQ_DISPOSED is set, appends "TYPE<tab>disposition"
//     to that file after each call. Answers 0 after the last line; a callback's non-zero result
//     ends the run and is answered, with "消息处理失败:" and the callback's text in errBuf.
//     No inbox, an unreadable inbox or a null callback answers 1 with a text.
// params are not read.
// Built again with FAKE_MQ_WITHOUT_SEND or FAKE_MQ_WITHOUT_GET into a variant install folder,
// lacking that export.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <type_traits>

#include "security/CPluginDll.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kHandlerErrorLength = 256;

void WriteError(char* errBuf, int errLen, const std::string& text) {
    if (!errBuf || errLen <= 0) return;
    const std::size_t n = text.size() < static_cast<std::size_t>(errLen) ? text.size() : errLen - 1;
    std::memcpy(errBuf, text.data(), n);
    errBuf[n] = '\0';
}

bool AppendToFile(const char* path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace

#ifndef FAKE_MQ_WITHOUT_SEND
FAKE_EXPORT int SendToMQ(const char* params, const char* kind, const char* message, char* errBuf, int errLen) {
    if (!params || !kind || !message) {
        WriteError(errBuf, errLen, "MQ测试参数为空");
        return 1;
    }
    if (std::strstr(message, "@@REFUSE@@")) {
        WriteError(errBuf, errLen, "MQ测试拒绝");
        return 1;
    }
    if (std::strstr(message, "@@MARKUP@@")) {
        WriteError(errBuf, errLen, "MQ<测试>&失败");
        return 2;
    }
    if (std::strstr(message, "@@ERROR@@")) {
        WriteError(errBuf, errLen, "MQ测试发送失败");
        return 2;
    }
    const char* sent = std::getenv("NORVABANK_FAKE_MQ_SENT");
    if (sent && *sent && !AppendToFile(sent, std::string(params) + "\n" + kind + "\n" + message + "\n")) {
        WriteError(errBuf, errLen, std::string("MQ测试文件写入失败:") + sent);
        return 3;
    }
    return 0;
}
static_assert(std::is_same<decltype(&SendToMQ), PluginSendToMqFunc>::value, "SendToMQ shape");
#endif

#ifndef FAKE_MQ_WITHOUT_GET
FAKE_EXPORT int GetFromMQ(const char* params, MqNoticeCallback callback, void* context, char* errBuf,
                          int errLen) {
    (void)params;
    if (!callback) {
        WriteError(errBuf, errLen, "MQ测试回调为空");
        return 1;
    }
    const char* inbox = std::getenv("NORVABANK_FAKE_MQ_INBOX");
    if (!inbox || !*inbox) {
        WriteError(errBuf, errLen, "未设置测试消息文件NORVABANK_FAKE_MQ_INBOX");
        return 1;
    }
    std::ifstream in(inbox, std::ios::binary);
    if (!in) {
        WriteError(errBuf, errLen, std::string("测试消息文件无法打开:") + inbox);
        return 1;
    }
    const char* disposed = std::getenv("NORVABANK_FAKE_MQ_DISPOSED");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const std::size_t tab1 = line.find('\t');
        const std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos) continue;  // not a message line
        const std::string type = line.substr(0, tab1);
        const int flag = std::atoi(line.substr(tab1 + 1, tab2 - tab1 - 1).c_str());
        const std::string message = line.substr(tab2 + 1);
        int disposition = 0;
        char handlerError[kHandlerErrorLength] = {};
        const int rc = callback(type.c_str(), message.c_str(), context, flag, &disposition, handlerError,
                                kHandlerErrorLength);
        if (disposed && *disposed) {
            char number[16];
            std::snprintf(number, sizeof number, "%d", disposition);
            AppendToFile(disposed, type + "\t" + number + "\n");
        }
        if (rc != 0) {
            handlerError[kHandlerErrorLength - 1] = '\0';
            WriteError(errBuf, errLen, std::string("消息处理失败:") + handlerError);
            return rc;
        }
    }
    return 0;
}

static_assert(std::is_same<decltype(&GetFromMQ), PluginGetFromMqFunc>::value, "GetFromMQ shape");
#endif
