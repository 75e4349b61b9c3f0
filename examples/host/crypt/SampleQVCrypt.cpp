// A sample of the host's enciphering library: every numbered entry point the binding looks up,
// as plain C functions "ordinal_<N>". Key objects, signatures and file texts are allocated
// here and must come back through ordinal 4; counters let tests check that they do.

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>

#include "SampleCrypt.h"

namespace {

constexpr int kHighestOrdinal = 34;
constexpr int kCipherAlgorithm = 513;
constexpr int kDigestSha1 = 769;
constexpr int kDigestSha256 = 770;
constexpr int kTransformBufferSize = 2048;
constexpr std::size_t kMacLength = 32;
constexpr char kFileMagic[] = "QVCF";
constexpr std::size_t kFileMagicLength = 4;
constexpr std::size_t kFileNonceLength = 16;
// A state file is small; anything far larger is not ours.
constexpr long kMaxFileSize = 64L * 1024 * 1024;
const char* const kFileKeySetting = "NORVABANK_SAMPLE_CRYPT_FILE_KEY";

std::mutex s_lock;

// Objects handed out and not yet freed, in shards by address, so that host threads enciphering
// side by side do not queue for one lock. Each shard has a cache line of its own and counts
// its own allocations and frees under its lock: counters that every thread bumps in one place
// would make the threads wait on each other for that line.
constexpr std::size_t kLiveShards = 64;
struct alignas(64) LiveShard {
    std::mutex lock;
    std::unordered_set<void*> objects;
    long allocations = 0;
    long frees = 0;
    long badFrees = 0;
};
LiveShard s_live[kLiveShards];

// The address mixed first: the threads' heaps hand out objects at the same low bits, which
// alone would put every thread's key object into one shard.
LiveShard& ShardOf(const void* p) {
    std::uint64_t x = reinterpret_cast<std::uintptr_t>(p) >> 4;
    x *= 0x9E3779B97F4A7C15ull;
    return s_live[(x >> 32) % kLiveShards];
}

long SumOverShards(long LiveShard::*field) {
    long sum = 0;
    for (LiveShard& shard : s_live) {
        std::lock_guard<std::mutex> guard(shard.lock);
        sum += shard.*field;
    }
    return sum;
}

std::string s_appName;
long s_sessions = 0;

// The calls of each ordinal, counted by each thread on a stripe of its own and added up when
// read.
constexpr std::size_t kCallStripes = 16;
struct alignas(64) CallStripe {
    std::atomic<long> calls[kHighestOrdinal + 1];
};
CallStripe s_calls[kCallStripes];

// The stripe from the thread's own handle, mixed: no thread_local, whose dynamic TLS in a
// library the host loads with dlopen LeakSanitizer's thread scan trips over.
std::size_t CallStripeOfThread() {
    std::uint64_t x = static_cast<std::uint64_t>(pthread_self());
    x *= 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(x >> 32) % kCallStripes;
}

void Count(int ordinal) { s_calls[CallStripeOfThread()].calls[ordinal].fetch_add(1, std::memory_order_relaxed); }

char* Allocate(std::size_t size) {
    char* p = new char[size];
    LiveShard& shard = ShardOf(p);
    std::lock_guard<std::mutex> guard(shard.lock);
    shard.objects.insert(p);
    ++shard.allocations;
    return p;
}

void Free(void* p) {
    if (!p) return;
    LiveShard& shard = ShardOf(p);
    std::lock_guard<std::mutex> guard(shard.lock);
    if (shard.objects.erase(p) == 0) {
        ++shard.badFrees;  // unknown or freed twice: never touch it
        return;
    }
    delete[] static_cast<char*>(p);
    ++shard.frees;
}

void PutError(char* error, std::size_t size, const char* text) {
    if (error && size > 0) std::snprintf(error, size, "%s", text);
}

// A key object holds the seed and nothing else, so its length is the seed's. Only objects
// this library handed out and that are still live are read.
bool KeySeed(const void* key, samplecrypt::Seed& seed) {
    if (!key) return false;
    LiveShard& shard = ShardOf(key);
    std::lock_guard<std::mutex> guard(shard.lock);
    if (shard.objects.count(const_cast<void*>(key)) == 0) return false;
    std::memcpy(seed.bytes, key, samplecrypt::kSeedLength);
    return true;
}

bool DeriveMacKey(const samplecrypt::Seed& seed, const char* label, unsigned char out[kMacLength]) {
    std::string input(reinterpret_cast<const char*>(seed.bytes), samplecrypt::kSeedLength);
    input += label;
    return samplecrypt::Sha256(input.data(), input.size(), out);
}

bool Hmac(const unsigned char* key, std::size_t keyLength, const void* data, std::size_t length,
          unsigned char out[kMacLength]) {
    unsigned int outLength = 0;
    return HMAC(EVP_sha256(), key, static_cast<int>(keyLength), static_cast<const unsigned char*>(data), length,
                out, &outLength) != nullptr &&
           outLength == kMacLength;
}

bool SignatureOf(const char* data, const void* key, unsigned char out[kMacLength]) {
    samplecrypt::Seed seed;
    unsigned char macKey[kMacLength];
    return data && KeySeed(key, seed) && DeriveMacKey(seed, "sign", macKey) &&
           Hmac(macKey, sizeof macKey, data, std::strlen(data), out);
}

bool Cipher(void* key, int algorithm, const char* in, char** out, int length) {
    samplecrypt::Seed seed;
    if (algorithm != kCipherAlgorithm || length < 0 || !out || (length > 0 && (!in || !*out))) return false;
    if (!KeySeed(key, seed)) return false;
    return samplecrypt::ApplyKeystream(seed, reinterpret_cast<const unsigned char*>(in),
                                       reinterpret_cast<unsigned char*>(*out), static_cast<std::size_t>(length));
}

// The protection of state files: its secret is a setting of this library, never built in.
struct FileKeys {
    samplecrypt::Seed cipherBase;
    unsigned char mac[kMacLength];
};

bool LoadFileKeys(FileKeys& keys) {
    const char* secret = std::getenv(kFileKeySetting);
    if (!secret || !*secret) return false;
    samplecrypt::Seed base;
    return samplecrypt::MakeSeed(secret, std::strlen(secret), base) && DeriveMacKey(base, "file-mac", keys.mac) &&
           DeriveMacKey(base, "file-cipher", keys.cipherBase.bytes);
}

bool FileSeed(const FileKeys& keys, const unsigned char* nonce, samplecrypt::Seed& seed) {
    std::string input(reinterpret_cast<const char*>(keys.cipherBase.bytes), samplecrypt::kSeedLength);
    input.append(reinterpret_cast<const char*>(nonce), kFileNonceLength);
    return samplecrypt::Sha256(input.data(), input.size(), seed.bytes);
}

bool ReadWhole(const char* path, std::string& content) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    content.clear();
    char chunk[8192];
    std::size_t got;
    bool ok = true;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (content.size() + got > static_cast<std::size_t>(kMaxFileSize)) {
            ok = false;
            break;
        }
        content.append(chunk, got);
    }
    if (std::ferror(file)) ok = false;
    std::fclose(file);
    return ok;
}

// Written beside the target and renamed over it, so a reader never sees half a file.
bool WriteWhole(const char* path, const std::string& content) {
    const std::string temporary = std::string(path) + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const bool written = done == content.size() && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written || std::rename(temporary.c_str(), path) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

void CopyOut(const std::string& value, char* out, int* outLength, int capacity) {
    int room = capacity;
    if (*outLength > 0 && *outLength < room) room = *outLength;
    const int n = static_cast<int>(value.size()) < room ? static_cast<int>(value.size()) : room;
    std::memcpy(out, value.data(), static_cast<std::size_t>(n));
    *outLength = n;
}

std::string UpperHex(const unsigned char* data, std::size_t length) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0x0F];
    }
    return out;
}

}  // namespace

// Only the entry points leave the library.
#pragma GCC visibility push(default)
extern "C" {

int ordinal_1(const char* text, int a) {
    Count(1);
    return static_cast<int>(text ? std::strlen(text) : 0) + a;
}

bool ordinal_2(bool flag, const char* text, char* buffer) {
    Count(2);
    if (!text || !buffer) return false;
    std::size_t n = std::strlen(text);
    if (n > 255) n = 255;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        buffer[i] = flag && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    buffer[n] = '\0';
    return true;
}

int ordinal_3() {
    Count(3);
    return 1;
}

void ordinal_4(void* p) {
    Count(4);
    Free(p);
}

bool ordinal_6(const char* a, const char* b, char* error) {
    Count(6);
    if (a && b && std::strcmp(a, b) == 0) return true;
    PutError(error, 256, "texts differ");
    return false;
}

int ordinal_8() {
    Count(8);
    return 0;
}

int ordinal_9(const char* /*text*/, char* buffer, int* length) {
    Count(9);
    if (!buffer || !length) return 0;
    CopyOut("SAMPLE-QVCRYPT-HOST", buffer, length, 128);
    return 1;
}

int ordinal_10(const char* session, int sessionLength, const char* a, const char* b, char* out, int* outLength) {
    Count(10);
    if (!out || !outLength || sessionLength < 0 || (sessionLength > 0 && !session)) return 0;
    std::string input(session ? session : "", static_cast<std::size_t>(sessionLength));
    input += '\0';
    input += a ? a : "";
    input += '\0';
    input += b ? b : "";
    unsigned char digest[kMacLength];
    if (!samplecrypt::Sha256(input.data(), input.size(), digest)) return 0;
    CopyOut(UpperHex(digest, sizeof digest), out, outLength, 512);
    return 1;
}

// Reverses the bytes: a transform a test can check by hand.
bool ordinal_13(char* buffer, int* length, char* error) {
    Count(13);
    if (!buffer || !length || *length < 0 || *length > kTransformBufferSize) {
        PutError(error, 128, "bad buffer or length");
        return false;
    }
    if (*length == 0) {
        PutError(error, 128, "empty input");
        return false;
    }
    for (int i = 0, j = *length - 1; i < j; ++i, --j) {
        const char c = buffer[i];
        buffer[i] = buffer[j];
        buffer[j] = c;
    }
    return true;
}

int ordinal_14() {
    Count(14);
    return 0;
}

int ordinal_15(const char* /*a*/, int n, const char* /*b*/, int bLength) {
    Count(15);
    return n + bLength;
}

int ordinal_16() {
    Count(16);
    return 0;
}

// Enciphers or deciphers with the key text itself into the caller's buffer of dataLength bytes.
int ordinal_17(const char* data, int dataLength, char** out, const char* keyText) {
    Count(17);
    if (!keyText || !*keyText || dataLength < 0 || !out || (dataLength > 0 && (!data || !*out))) return 0;
    samplecrypt::Seed seed;
    if (!samplecrypt::MakeSeed(keyText, std::strlen(keyText), seed)) return 0;
    return samplecrypt::ApplyKeystream(seed, reinterpret_cast<const unsigned char*>(data),
                                       reinterpret_cast<unsigned char*>(*out), static_cast<std::size_t>(dataLength))
               ? 1
               : 0;
}

int ordinal_18(char* buffer, int* length) {
    Count(18);
    if (!buffer || !length) return 0;
    std::string text;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        text = "SESSION:" + s_appName + ":" + std::to_string(++s_sessions);
    }
    if (text.size() > static_cast<std::size_t>(kTransformBufferSize - 1)) text.resize(kTransformBufferSize - 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *length = static_cast<int>(text.size());
    return 1;
}

int ordinal_19(void* key, int algorithm, const char* in, char** out, int length) {
    Count(19);
    return Cipher(key, algorithm, in, out, length) ? 1 : 0;
}

bool ordinal_20(const char* data, int dataLength, int kind, char* out, int* outLength, char* error) {
    Count(20);
    if (dataLength < 0 || (dataLength > 0 && !data) || !out || !outLength) {
        PutError(error, 128, "bad arguments");
        return false;
    }
    const EVP_MD* md = kind == kDigestSha1 ? EVP_sha1() : kind == kDigestSha256 ? EVP_sha256() : nullptr;
    if (!md) {
        PutError(error, 128, "unknown digest kind");
        return false;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(data ? data : "", static_cast<std::size_t>(dataLength), digest, &digestLength, md, nullptr) != 1) {
        PutError(error, 128, "digest failed");
        return false;
    }
    CopyOut(std::string(reinterpret_cast<char*>(digest), digestLength), out, outLength, 128);
    return true;
}

int ordinal_21(void* key, int algorithm, const char* in, char** out, int length) {
    Count(21);
    return Cipher(key, algorithm, in, out, length) ? 1 : 0;
}

// A keyed digest of a with the text b as key.
int ordinal_22(const char* a, int aLength, const char* b, char* out, int* outLength) {
    Count(22);
    if (aLength < 0 || (aLength > 0 && !a) || !out || !outLength) return 0;
    const char* key = b ? b : "";
    unsigned char mac[kMacLength];
    if (!Hmac(reinterpret_cast<const unsigned char*>(key), std::strlen(key), a ? a : "",
              static_cast<std::size_t>(aLength), mac))
        return 0;
    CopyOut(std::string(reinterpret_cast<char*>(mac), sizeof mac), out, outLength, 128);
    return 1;
}

// A plain digest of a followed by b.
int ordinal_23(const char* a, int aLength, const char* b, char* out, int* outLength) {
    Count(23);
    if (aLength < 0 || (aLength > 0 && !a) || !out || !outLength) return 0;
    std::string input(a ? a : "", static_cast<std::size_t>(aLength));
    input += b ? b : "";
    unsigned char digest[kMacLength];
    if (!samplecrypt::Sha256(input.data(), input.size(), digest)) return 0;
    CopyOut(std::string(reinterpret_cast<char*>(digest), sizeof digest), out, outLength, 128);
    return 1;
}

int ordinal_26() {
    Count(26);
    return 0;
}

#ifndef SAMPLE_QVCRYPT_WITHOUT_ORDINAL_27
int ordinal_27() {
    Count(27);
    return 0;
}
#endif

int ordinal_28(const char* applicationName) {
    Count(28);
    std::lock_guard<std::mutex> guard(s_lock);
    s_appName = applicationName ? applicationName : "";
    return 1;
}

// File: magic, nonce, the text XORed with a keystream from the nonce, then a MAC over it all.
bool ordinal_29(const char* path, char** text, int* length) {
    Count(29);
    if (!path || !text || !length) return false;
    FileKeys keys;
    std::string content;
    if (!LoadFileKeys(keys) || !ReadWhole(path, content)) return false;
    const std::size_t head = kFileMagicLength + kFileNonceLength;
    if (content.size() < head + kMacLength || content.compare(0, kFileMagicLength, kFileMagic) != 0) return false;
    const std::size_t bodyLength = content.size() - head - kMacLength;
    unsigned char mac[kMacLength];
    if (!Hmac(keys.mac, sizeof keys.mac, content.data(), head + bodyLength, mac) ||
        CRYPTO_memcmp(mac, content.data() + head + bodyLength, kMacLength) != 0)
        return false;
    samplecrypt::Seed seed;
    if (!FileSeed(keys, reinterpret_cast<const unsigned char*>(content.data()) + kFileMagicLength, seed)) return false;
    char* plain = Allocate(bodyLength + 1);
    if (!samplecrypt::ApplyKeystream(seed, reinterpret_cast<const unsigned char*>(content.data()) + head,
                                     reinterpret_cast<unsigned char*>(plain), bodyLength)) {
        Free(plain);
        return false;
    }
    plain[bodyLength] = '\0';
    *text = plain;
    *length = static_cast<int>(bodyLength);
    return true;
}

bool ordinal_30(const char* path, const char* text, int length) {
    Count(30);
    if (!path || length < 0 || (length > 0 && !text)) return false;
    FileKeys keys;
    if (!LoadFileKeys(keys)) return false;
    unsigned char nonce[kFileNonceLength];
    if (RAND_bytes(nonce, sizeof nonce) != 1) return false;
    samplecrypt::Seed seed;
    if (!FileSeed(keys, nonce, seed)) return false;
    std::string content(kFileMagic, kFileMagicLength);
    content.append(reinterpret_cast<const char*>(nonce), sizeof nonce);
    const std::size_t head = content.size();
    content.append(static_cast<std::size_t>(length), '\0');
    if (!samplecrypt::ApplyKeystream(seed, reinterpret_cast<const unsigned char*>(text),
                                     reinterpret_cast<unsigned char*>(&content[head]), static_cast<std::size_t>(length)))
        return false;
    unsigned char mac[kMacLength];
    if (!Hmac(keys.mac, sizeof keys.mac, content.data(), content.size(), mac)) return false;
    content.append(reinterpret_cast<const char*>(mac), sizeof mac);
    return WriteWhole(path, content);
}

bool ordinal_31(int a, char* error) {
    Count(31);
    if (a >= 0) return true;
    PutError(error, 128, "negative argument");
    return false;
}

// The signature is a keyed digest of the text up to its NUL, 32 bytes.
bool ordinal_32(const char* data, char** signature, int* signatureLength, void* key) {
    Count(32);
    if (!signature || !signatureLength) return false;
    unsigned char mac[kMacLength];
    if (!SignatureOf(data, key, mac)) return false;
    char* out = Allocate(kMacLength);
    std::memcpy(out, mac, kMacLength);
    *signature = out;
    *signatureLength = static_cast<int>(kMacLength);
    return true;
}

bool ordinal_33(const char* data, const char* signature, int signatureLength, void* key) {
    Count(33);
    unsigned char mac[kMacLength];
    return signature && signatureLength == static_cast<int>(kMacLength) && SignatureOf(data, key, mac) &&
           CRYPTO_memcmp(mac, signature, kMacLength) == 0;
}

// An empty key text cannot be set up.
bool ordinal_34(const char* keyText, void** key, int* keyLength) {
    Count(34);
    if (!key || !keyLength) return false;
    *key = nullptr;
    *keyLength = 0;
    samplecrypt::Seed seed;
    if (!keyText || !*keyText || !samplecrypt::MakeSeed(keyText, std::strlen(keyText), seed)) return false;
    char* object = Allocate(sizeof seed);
    std::memcpy(object, &seed, sizeof seed);
    *key = object;
    *keyLength = static_cast<int>(sizeof seed);
    return true;
}

long sample_qvcrypt_live_objects() {
    long live = 0;
    for (LiveShard& shard : s_live) {
        std::lock_guard<std::mutex> guard(shard.lock);
        live += static_cast<long>(shard.objects.size());
    }
    return live;
}

long sample_qvcrypt_allocations() { return SumOverShards(&LiveShard::allocations); }
long sample_qvcrypt_frees() { return SumOverShards(&LiveShard::frees); }
long sample_qvcrypt_bad_frees() { return SumOverShards(&LiveShard::badFrees); }

long sample_qvcrypt_calls(int ordinal) {
    if (ordinal < 0 || ordinal > kHighestOrdinal) return 0;
    long calls = 0;
    for (const CallStripe& stripe : s_calls) calls += stripe.calls[ordinal].load();
    return calls;
}

int sample_qvcrypt_app_name(char* out, int size) {
    std::lock_guard<std::mutex> guard(s_lock);
    if (out && size > 0) std::snprintf(out, static_cast<std::size_t>(size), "%s", s_appName.c_str());
    return static_cast<int>(s_appName.size());
}

}  // extern "C"
#pragma GCC visibility pop
