// Fake NVCP client plug-in NVCP.so.
//   CallNVCPApi(txCode, request, serial, errBuf, errLen) -> txCode "|" serial "|" request, a new
//     text that FreeBuffer gives back;
//   request containing "@@ERROR@@" -> "ERROR", with "NVCP测试错误:" txCode in errBuf;
//   request containing "@@NULL@@" -> a null result.
//   FakeLiveBuffers() -> how many returned texts have not come back through FreeBuffer.

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "security/CPluginDll.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<int> s_live{0};

char* NewText(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text.c_str(), text.size() + 1);
    ++s_live;
    return copy;
}

void WriteError(char* errBuf, int errLen, const std::string& text) {
    if (!errBuf || errLen <= 0) return;
    const std::size_t n = text.size() < static_cast<std::size_t>(errLen) ? text.size() : errLen - 1;
    std::memcpy(errBuf, text.data(), n);
    errBuf[n] = '\0';
}

}  // namespace

FAKE_EXPORT char* CallNVCPApi(const char* txCode, const char* request, const char* serial, char* errBuf,
                              int errLen) {
    if (!txCode || !request || !serial) return nullptr;
    if (std::strstr(request, "@@NULL@@")) return nullptr;
    if (std::strstr(request, "@@ERROR@@")) {
        WriteError(errBuf, errLen, std::string("NVCP测试错误:") + txCode);
        return NewText("ERROR");
    }
    return NewText(std::string(txCode) + "|" + serial + "|" + request);
}

FAKE_EXPORT void FreeBuffer(char* buffer) {
    if (!buffer) return;
    --s_live;
    std::free(buffer);
}

FAKE_EXPORT int FakeLiveBuffers() { return s_live.load(); }

static_assert(std::is_same<decltype(&CallNVCPApi), PluginCallNvcpApiFunc>::value, "CallNVCPApi shape");
static_assert(std::is_same<decltype(&FreeBuffer), PluginFreeBufferFunc>::value, "FreeBuffer shape");
