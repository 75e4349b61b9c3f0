// Fake NVCP client plug-in NVCP.so.
//   CallNVCPApi(txCode, request, serial, errBuf, errLen) -> txCode "|" serial "|" request, a new
//     text that FreeBuffer gives back;
//   request containing "@@ERROR@@" -> "ERROR", with "NVCP测试错误:" txCode in errBuf;
//   request containing "@@NULL@@" -> a null result;
//   request beginning "@@ECHO@@" -> the rest of the request, as it is.
//   FakeLiveBuffers() -> how many returned texts have not come back through FreeBuffer.
//   FakeLastSerials(out, n) -> the serials of the calls so far, one a line, cut to n bytes.
//   request containing "@@THROW@@" -> throws TException("NVCP测试异常\r\n行") out of the call.
// Built again with FAKE_NVCP_WITHOUT_CALL into a variant install folder, lacking CallNVCPApi.

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>

#include "foundation/TException.h"
#include "security/CPluginDll.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<int> s_live{0};
std::mutex s_serialLock;
std::string s_serials;

[[maybe_unused]] char* NewText(const std::string& text) {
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

#ifndef FAKE_NVCP_WITHOUT_CALL
FAKE_EXPORT char* CallNVCPApi(const char* txCode, const char* request, const char* serial, char* errBuf,
                              int errLen) {
    if (!txCode || !request || !serial) return nullptr;
    if (std::strstr(request, "@@NULL@@")) return nullptr;
    if (std::strstr(request, "@@ERROR@@")) {
        WriteError(errBuf, errLen, std::string("NVCP测试错误:") + txCode);
        return NewText("ERROR");
    }
    if (std::strncmp(request, "@@ECHO@@", 8) == 0) return NewText(request + 8);
    if (std::strstr(request, "@@THROW@@")) throw TException("NVCP测试异常\r\n行");
    {
        std::lock_guard<std::mutex> lock(s_serialLock);
        s_serials += std::string(serial) + "\n";
    }
    return NewText(std::string(txCode) + "|" + serial + "|" + request);
}
static_assert(std::is_same<decltype(&CallNVCPApi), PluginCallNvcpApiFunc>::value, "CallNVCPApi shape");
#endif

FAKE_EXPORT void FakeLastSerials(char* out, int n) {
    std::lock_guard<std::mutex> lock(s_serialLock);
    WriteError(out, n, s_serials);
}

FAKE_EXPORT void FreeBuffer(char* buffer) {
    if (!buffer) return;
    --s_live;
    std::free(buffer);
}

FAKE_EXPORT int FakeLiveBuffers() { return s_live.load(); }

static_assert(std::is_same<decltype(&FreeBuffer), PluginFreeBufferFunc>::value, "FreeBuffer shape");
