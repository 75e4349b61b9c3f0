// Fake signing plug-in SHA.so.
//   SignData(key, password, data) -> Base64(HMAC-SHA256(kSignKey, key "\n" password "\n" data)),
//     a new text that FreeBuffer gives back;
//   data containing "@@ERROR@@" -> "@@@@####签名失败:测试错误" (the plug-in's error form);
//   data containing "@@NULL@@" -> a null result;
//   data containing "@@RETURN[" text "]@@" -> that text as it stands (empty too).
//   FakeLiveBuffers() -> how many returned texts have not come back through FreeBuffer.
// kSignKey is "norvabank-fake-sha-key"; tests recompute the signature with OpenSSL.

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "security/CPluginDll.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char kSignKey[] = "norvabank-fake-sha-key";
std::atomic<int> s_live{0};

char* NewText(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text.c_str(), text.size() + 1);
    ++s_live;
    return copy;
}

std::string Sign(const char* key, const char* password, const char* data) {
    const std::string message = std::string(key) + "\n" + password + "\n" + data;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    if (!HMAC(EVP_sha256(), kSignKey, sizeof kSignKey - 1, reinterpret_cast<const unsigned char*>(message.data()),
              message.size(), mac, &macLength)) {
        return "@@@@####签名失败:HMAC";
    }
    unsigned char text[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    EVP_EncodeBlock(text, mac, static_cast<int>(macLength));
    return reinterpret_cast<char*>(text);
}

}  // namespace

FAKE_EXPORT char* SignData(const char* key, const char* password, const char* data) {
    if (!key || !password || !data) return nullptr;
    if (std::strstr(data, "@@NULL@@")) return nullptr;
    if (std::strstr(data, "@@ERROR@@")) return NewText("@@@@####签名失败:测试错误");
    if (const char* given = std::strstr(data, "@@RETURN[")) {
        given += std::strlen("@@RETURN[");
        if (const char* end = std::strstr(given, "]@@")) return NewText(std::string(given, end));
    }
    return NewText(Sign(key, password, data));
}

FAKE_EXPORT void FreeBuffer(char* buffer) {
    if (!buffer) return;
    --s_live;
    std::free(buffer);
}

FAKE_EXPORT int FakeLiveBuffers() { return s_live.load(); }

static_assert(std::is_same<decltype(&SignData), PluginSignDataFunc>::value, "SignData shape");
static_assert(std::is_same<decltype(&FreeBuffer), PluginFreeBufferFunc>::value, "FreeBuffer shape");
