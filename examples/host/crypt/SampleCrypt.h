#pragma once
// The sample enciphering library's cipher, for tools that read what it wrote (log files).
//
// Texts are enciphered with a keystream made from the key text: seed = SHA-256 of
// "NorvabankSampleCrypt" and the key text; block j = SHA-256 of the seed and j as 8 bytes,
// most significant first; byte i is XORed with byte i % 32 of block i / 32. The same call
// deciphers. Ordinals 19 and 21 (with a key object from ordinal 34) and ordinal 17 (with the
// key text itself) all apply exactly this transform, so SampleCryptTransform with the same key
// text deciphers what any of them produced.
//
// The keystream depends on the key text only, as a length-preserving cipher without a nonce
// must: equal keys give equal keystreams. It stands in for the host's own library in tests and
// tools; it is not meant to protect data at rest.
//
// Settings of the sample library: NORVABANK_SAMPLE_CRYPT_FILE_KEY, the secret under which
// ordinals 29 and 30 protect files (unset: both fail). Counters for tests are exported as
// the extern "C" functions declared at the end.

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace samplecrypt {

constexpr std::size_t kSeedLength = 32;

struct Seed {
    unsigned char bytes[kSeedLength];
};

// The plain SHA-256 functions: the digest named through the EVP interface is looked up under
// a process-wide lock on every call, which stops the host's threads from running side by side
// while they encipher (one digest per 32 bytes). These keep no state and take no lock.
// (Deprecated in OpenSSL 3 in favour of EVP, but still built.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
inline bool Sha256(const void* data, std::size_t length, unsigned char out[kSeedLength]) {
    SHA256_CTX ctx;
    return SHA256_Init(&ctx) == 1 && SHA256_Update(&ctx, data, length) == 1 && SHA256_Final(out, &ctx) == 1;
}
#pragma GCC diagnostic pop

inline bool MakeSeed(const char* keyText, std::size_t keyLength, Seed& seed) {
    std::string input = "NorvabankSampleCrypt";
    input.append(keyText, keyLength);
    return Sha256(input.data(), input.size(), seed.bytes);
}

// XORs length bytes of in with the keystream into out, which may be in. False only when the
// digest fails.
inline bool ApplyKeystream(const Seed& seed, const unsigned char* in, unsigned char* out, std::size_t length) {
    unsigned char input[kSeedLength + 8];
    unsigned char block[kSeedLength];
    for (std::size_t i = 0; i < kSeedLength; ++i) input[i] = seed.bytes[i];
    for (std::size_t offset = 0; offset < length; offset += kSeedLength) {
        const std::uint64_t counter = offset / kSeedLength;
        for (int b = 0; b < 8; ++b) input[kSeedLength + b] = static_cast<unsigned char>(counter >> (56 - 8 * b));
        if (!Sha256(input, sizeof input, block)) return false;
        for (std::size_t i = offset; i < length && i < offset + kSeedLength; ++i)
            out[i] = static_cast<unsigned char>(in[i] ^ block[i - offset]);
    }
    return true;
}

}  // namespace samplecrypt

// Enciphers or deciphers data with keyText as the sample library does. The empty text on a
// digest failure (never for the empty data, which gives the empty text anyway).
inline std::string SampleCryptTransform(const std::string& data, const std::string& keyText) {
    samplecrypt::Seed seed;
    if (!samplecrypt::MakeSeed(keyText.data(), keyText.size(), seed)) return std::string();
    std::string out(data.size(), '\0');
    if (!samplecrypt::ApplyKeystream(seed, reinterpret_cast<const unsigned char*>(data.data()),
                                     reinterpret_cast<unsigned char*>(&out[0]), data.size()))
        return std::string();
    return out;
}

// Counters of the sample library, looked up by name in the loaded module.
extern "C" {
// Everything the library handed out (key objects, signatures, file texts) and not yet freed.
typedef long (*SampleCryptLiveObjectsFn)();       // "sample_qvcrypt_live_objects"
typedef long (*SampleCryptAllocationsFn)();       // "sample_qvcrypt_allocations"
typedef long (*SampleCryptFreesFn)();             // "sample_qvcrypt_frees"
// Pointers given to ordinal 4 that the library did not hand out or had freed already.
typedef long (*SampleCryptBadFreesFn)();          // "sample_qvcrypt_bad_frees"
// Calls of one ordinal since the library was loaded.
typedef long (*SampleCryptCallsFn)(int ordinal);  // "sample_qvcrypt_calls"
// The application name last given to ordinal 28, cut to fit size (NUL-terminated); returns
// its full length.
typedef int (*SampleCryptAppNameFn)(char* out, int size);  // "sample_qvcrypt_app_name"
}
