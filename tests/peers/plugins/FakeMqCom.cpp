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
// params are not read, only kept for FakeMqLastParams.
// Listening mode, steered through extra exports (a test reaches them by opening the same file):
//   FakeMqListen(1): GetFromMQ no longer reads the inbox but blocks on the calling thread and
//     delivers queued notices there, attempt count from 1; after out-code 2 the notice is
//     queued again with attempt + 1. Each delivery is recorded ("TYPE<tab>attempt<tab>out-code
//     <tab>result<tab>text", one a line) without stopping on it; FakeMqTextLength(n) hands the
//     callback a text buffer of n bytes (256 unless set). GetFromMQ answers 0 once FakeMqStop()
//     is called (9 after two minutes without it, so a broken test cannot hang).
//   FakeMqQueue(type, message): a notice to deliver. FakeMqOnSend(part, type, message): a sent
//     message containing part queues that notice. FakeMqWaitDeliveries(n): 1 once n deliveries
//     are recorded (waits at most 30 s). FakeMqWaitListening(): 1 once a GetFromMQ is blocking.
//   FakeMqDeliveries(out, n), FakeMqLastParams(out, n): the records; the last params text.
//   FakeMqReset(): listening off, queue, rules and records cleared.
// Built again with FAKE_MQ_WITHOUT_SEND or FAKE_MQ_WITHOUT_GET into a variant install folder,
// lacking that export.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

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

struct Notice {
    std::string type;
    std::string message;
    int attempt = 1;
};

struct SendRule {
    std::string part;
    Notice notice;
};

struct Listening {
    std::mutex lock;
    std::condition_variable changed;
    bool on = false;
    bool stop = false;
    int listeners = 0;
    std::deque<Notice> queue;
    std::vector<SendRule> rules;
    std::string records;
    int deliveries = 0;
    int textLength = kHandlerErrorLength;
    std::string lastParams;
};

// An object, not a leaked pointer: a test unloads the plug-in and looks that it is gone.
Listening& L() {
    static Listening state;
    return state;
}

[[maybe_unused]] void QueueMatching(const std::string& message) {
    Listening& l = L();
    std::lock_guard<std::mutex> g(l.lock);
    for (const SendRule& rule : l.rules) {
        if (message.find(rule.part) != std::string::npos) l.queue.push_back(rule.notice);
    }
    l.changed.notify_all();
}

[[maybe_unused]] int Listen(MqNoticeCallback callback, void* context) {
    Listening& l = L();
    std::unique_lock<std::mutex> g(l.lock);
    ++l.listeners;
    l.changed.notify_all();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int rc = 0;
    for (;;) {
        if (!l.changed.wait_until(g, limit, [&] { return l.stop || !l.queue.empty(); })) {
            rc = 9;
            break;
        }
        if (l.stop) break;
        Notice notice = l.queue.front();
        l.queue.pop_front();
        g.unlock();
        int out = 0;
        const int length = l.textLength;
        std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
        const int result = callback(notice.type.c_str(), notice.message.c_str(), context, notice.attempt, &out,
                                    text.data(), length);
        g.lock();
        char numbers[64];
        // snprintf, not std::to_string: that one leaves a unique symbol that keeps the
        // plug-in loaded, and a test looks that it is gone.
        std::snprintf(numbers, sizeof numbers, "\t%d\t%d\t%d\t", notice.attempt, out, result);
        l.records += notice.type + numbers + std::string(text.data()) + "\n";
        ++l.deliveries;
        if (out == 2) {
            ++notice.attempt;
            l.queue.push_back(notice);
        }
        l.changed.notify_all();
    }
    --l.listeners;
    l.changed.notify_all();
    return rc;
}

}  // namespace

FAKE_EXPORT void FakeMqListen(int on) {
    std::lock_guard<std::mutex> g(L().lock);
    L().on = on != 0;
    L().stop = false;
}
FAKE_EXPORT void FakeMqTextLength(int length) {
    std::lock_guard<std::mutex> g(L().lock);
    L().textLength = length > 0 ? length : kHandlerErrorLength;
}
FAKE_EXPORT void FakeMqStop() {
    std::lock_guard<std::mutex> g(L().lock);
    L().stop = true;
    L().changed.notify_all();
}
FAKE_EXPORT void FakeMqQueue(const char* type, const char* message) {
    std::lock_guard<std::mutex> g(L().lock);
    L().queue.push_back({type, message, 1});
    L().changed.notify_all();
}
FAKE_EXPORT void FakeMqOnSend(const char* part, const char* type, const char* message) {
    std::lock_guard<std::mutex> g(L().lock);
    L().rules.push_back({part, {type, message, 1}});
}
FAKE_EXPORT int FakeMqWaitDeliveries(int count) {
    std::unique_lock<std::mutex> g(L().lock);
    return L().changed.wait_for(g, std::chrono::seconds(30), [&] { return L().deliveries >= count; }) ? 1 : 0;
}
FAKE_EXPORT int FakeMqWaitListening() {
    std::unique_lock<std::mutex> g(L().lock);
    return L().changed.wait_for(g, std::chrono::seconds(30), [] { return L().listeners > 0; }) ? 1 : 0;
}
FAKE_EXPORT void FakeMqDeliveries(char* out, int n) {
    std::lock_guard<std::mutex> g(L().lock);
    WriteError(out, n, L().records);
}
FAKE_EXPORT void FakeMqLastParams(char* out, int n) {
    std::lock_guard<std::mutex> g(L().lock);
    WriteError(out, n, L().lastParams);
}
FAKE_EXPORT void FakeMqReset() {
    std::lock_guard<std::mutex> g(L().lock);
    L().on = L().stop = false;
    L().queue.clear();
    L().rules.clear();
    L().records.clear();
    L().deliveries = 0;
    L().textLength = kHandlerErrorLength;
    L().lastParams.clear();
}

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
    QueueMatching(message);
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
    if (!callback) {
        WriteError(errBuf, errLen, "MQ测试回调为空");
        return 1;
    }
    bool listening = false;
    {
        std::lock_guard<std::mutex> g(L().lock);
        L().lastParams = params ? params : "";
        listening = L().on;
    }
    if (listening) return Listen(callback, context);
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
