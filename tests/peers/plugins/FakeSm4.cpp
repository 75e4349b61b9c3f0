// Fake SM4 plug-in QLNSMDLLKY.so: SM4-ECB through OpenSSL at ordinal_17 (encrypt) and
// ordinal_12 (decrypt), shape int(key, data, dataLen, out, outLen).
//   key: a zero-terminated text of exactly 16 bytes, the raw key (else -1).
//   encrypt: data zero-padded to a multiple of 16 bytes (nothing added when it already is one);
//   decrypt: data must be a multiple of 16 bytes (else -3); the zero padding is not removed.
//   A null out answers the output length; otherwise *outLen must hold at least that room
//   (else -4), receives the length written, and the result is that length.
// Markers at the start of data, for the error paths of callers:
//   "FAIL-QUERY" -> -11 on every call; "FAIL-CALL" -> -12 when out is given;
//   "LIE-LENGTH" -> reports 16 bytes more than it wrote.

#include <openssl/evp.h>

#include <cstring>
#include <type_traits>
#include <vector>

#include "security/CPluginDll.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kBlock = 16;

bool StartsWith(const char* data, int dataLen, const char* marker) {
    const int n = static_cast<int>(std::strlen(marker));
    return dataLen >= n && std::memcmp(data, marker, n) == 0;
}

int Sm4(bool encrypt, const char* key, const char* data, int dataLen, char* out, int* outLen) {
    if (!key || std::strlen(key) != kBlock) return -1;
    if (dataLen < 0 || (dataLen > 0 && !data)) return -2;
    if (StartsWith(data, dataLen, "FAIL-QUERY")) return -11;
    if (!encrypt && dataLen % kBlock != 0) return -3;
    const int needed = (dataLen + kBlock - 1) / kBlock * kBlock;
    if (!out) return needed;
    if (StartsWith(data, dataLen, "FAIL-CALL")) return -12;
    if (!outLen || *outLen < needed) return -4;

    std::vector<unsigned char> input(static_cast<std::size_t>(needed), 0);
    if (dataLen > 0) std::memcpy(input.data(), data, static_cast<std::size_t>(dataLen));
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return -5;
    int written = 0;
    int ok = EVP_CipherInit_ex(ctx, EVP_sm4_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key), nullptr,
                               encrypt ? 1 : 0);
    ok = ok && EVP_CIPHER_CTX_set_padding(ctx, 0);
    if (ok && needed > 0) {
        ok = EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out), &written, input.data(), needed);
    }
    int tail = 0;
    ok = ok && EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out) + written, &tail);
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return -5;
    *outLen = written + tail;
    if (StartsWith(data, dataLen, "LIE-LENGTH")) *outLen += kBlock;
    return written + tail;
}

}  // namespace

FAKE_EXPORT int ordinal_17(const char* key, const char* data, int dataLen, char* out, int* outLen) {
    return Sm4(true, key, data, dataLen, out, outLen);
}

FAKE_EXPORT int ordinal_12(const char* key, const char* data, int dataLen, char* out, int* outLen) {
    return Sm4(false, key, data, dataLen, out, outLen);
}

static_assert(std::is_same<decltype(&ordinal_17), PluginSm4Func>::value, "encrypt shape");
static_assert(std::is_same<decltype(&ordinal_12), PluginSm4Func>::value, "decrypt shape");
