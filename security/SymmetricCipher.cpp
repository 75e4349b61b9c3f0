/*
 * Implements AES and triple DES in ECB mode on OpenSSL's EVP interface, with two separate paths.
 * The AES functions switch the library's padding off, build or strip the pad bytes here and push
 * whole blocks through RunBlocks. Triple DES leaves padding to the library, so it needs the
 * closing Final step that the AES path does without. Each call creates its own context and drops
 * it on return. Results are gathered in a local string first, so a failed step leaves no partial
 * text in the caller's output.
 */
#include "security/SymmetricCipher.h"

#include <openssl/evp.h>

#include <climits>
#include <cstddef>
#include <memory>

#include "foundation/ErrorText.h"

namespace {

constexpr std::size_t kAesBlock = 16;
constexpr std::size_t kDesBlock = 8;
constexpr std::size_t kTripleDesKeyLength = 24;
// Keeps each EVP step well inside its int length; a multiple of both block sizes.
constexpr std::size_t kChunk = 1u << 20;

// Lets the unique_ptr release the context on each early return, so no failure path has to free it.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// The length is in bytes, so 24 picks the 192-bit variant. The null for another length is how a
// bad key reaches the AES functions, by way of NewAesContext.
const EVP_CIPHER* AesEcbCipher(std::size_t keyLength) {
    switch (keyLength) {
        case 16: return EVP_aes_128_ecb();
        case 24: return EVP_aes_192_ecb();
        case 32: return EVP_aes_256_ecb();
        default: return nullptr;
    }
}

// A context for AES-ECB without padding: the callers pad and check the blocks themselves.
CipherCtx NewAesContext(const std::string& key, bool encrypt) {
    const EVP_CIPHER* cipher = AesEcbCipher(key.size());
    if (!cipher) return nullptr;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    // ECB takes no IV, hence the null after the key. Padding has to be off: otherwise a
    // deciphering update holds back the last block and RunBlocks would count too few bytes.
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr,
                          encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
        return nullptr;
    }
    return ctx;
}

// Runs length bytes (a multiple of the block) through ctx and appends the result to out.
bool RunBlocks(EVP_CIPHER_CTX* ctx, const char* data, std::size_t length, std::string& out) {
    // Marks where this call's output begins, so a failure can cut out back to what it held before.
    const std::size_t start = out.size();
    out.resize(start + length);
    unsigned char* dst = reinterpret_cast<unsigned char*>(&out[0]) + start;
    const unsigned char* src = reinterpret_cast<const unsigned char*>(data);
    for (std::size_t done = 0; done < length;) {
        // For 2500000 bytes the steps are 1048576, 1048576 and 402848. Since each is a multiple of
        // the block, the context carries no partial block from one step to the next.
        const std::size_t n = length - done < kChunk ? length - done : kChunk;
        int written = 0;
        if (EVP_CipherUpdate(ctx, dst + done, &written, src + done, static_cast<int>(n)) != 1 ||
            static_cast<std::size_t>(written) != n) {
            out.resize(start);
            return false;
        }
        done += n;
    }
    return true;
}

// Enciphers the whole blocks of plain and then one last block made of the rest and pad bytes
// of value padByte (count: pad bytes wanted, 0 when none); appends to out on success only.
bool AesEncryptPadded(const std::string& plain, std::string& out, const std::string& key, std::size_t padCount,
                      char padByte) {
    CipherCtx ctx = NewAesContext(key, true);
    if (!ctx) return false;
    const std::size_t whole = plain.size() / kAesBlock * kAesBlock;
    std::string result;
    result.reserve(whole + 2 * kAesBlock);
    if (!RunBlocks(ctx.get(), plain.data(), whole, result)) return false;
    if (padCount > 0) {
        // The rest and padCount must add up to a whole block: 20 bytes leave a rest of 4 and need
        // 12, while 16 bytes leave none and take 0 or 16.
        std::string last = plain.substr(whole);
        last.append(padCount, padByte);
        if (!RunBlocks(ctx.get(), last.data(), last.size(), result)) return false;
    }
    out += result;
    return true;
}

bool TripleDesRun(bool encrypt, const std::string& key, const std::string& input, std::string& output,
                  char* errBuf, int errLen) {
    output.clear();
    const char* failure = nullptr;
    if (key.size() != kTripleDesKeyLength) {
        return Fail(errBuf, errLen, "key长度不是24");
    }
    // The library asks for room of the input plus one block on either side.
    const std::size_t rounded = (input.size() + kDesBlock - 1) / kDesBlock * kDesBlock;
    // Ten bytes of input round up to 16 and get room for 24. Enciphering 16 bytes really fills 24,
    // because the padding then adds a whole block.
    const std::size_t room = rounded + kDesBlock;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_des_ede3_ecb(), nullptr,
                                  reinterpret_cast<const unsigned char*>(key.data()), nullptr, encrypt ? 1 : 0) != 1) {
        failure = encrypt ? "EVP_EncryptInit调用失败" : "EVP_DecryptInit调用失败";
    }
    std::string buffer;
    int updated = 0;
    if (!failure) {
        buffer.assign(room, '\0');
        // The length is passed as an int, so longer input is refused before the cast. The slack of
        // two blocks keeps the output counts within int as well.
        if (input.size() > static_cast<std::size_t>(INT_MAX) - 2 * kDesBlock ||
            EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(&buffer[0]), &updated,
                             reinterpret_cast<const unsigned char*>(input.data()),
                             static_cast<int>(input.size())) != 1) {
            failure = encrypt ? "EVP_EncryptUpdate调用失败" : "EVP_DecryptUpdate调用失败";
        }
    }
    int finished = 0;
    // Writes behind what the update produced. When enciphering it emits the padded last block;
    // when deciphering it checks and removes the padding, so input that is no multiple of 8 fails
    // here.
    if (!failure && EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(&buffer[0]) + updated,
                                       &finished) != 1) {
        failure = encrypt ? "EVP_EncryptFinal调用失败" : "EVP_DecryptFinal调用失败";
    }
    if (failure) {
        return Fail(errBuf, errLen, failure);
    }
    // Deciphering 16 bytes that hold a 10-byte text gives 8 from the update and 2 from the final
    // step, so the buffer shrinks from 24 to 10.
    buffer.resize(static_cast<std::size_t>(updated) + static_cast<std::size_t>(finished));
    output.swap(buffer);
    return true;
}

}  // namespace

bool AesEncryptEcb(const std::string& plain, std::string& output, const std::string& key) {
    output.clear();
    const std::size_t pad = kAesBlock - plain.size() % kAesBlock;
    return AesEncryptPadded(plain, output, key, pad, static_cast<char>(pad));
}

bool AesDecryptEcb(const std::string& cipher, std::string& output, const std::string& key) {
    output.clear();
    // Refusing empty input also guarantees that plain has a last byte to read below.
    if (cipher.empty() || cipher.size() % kAesBlock != 0) return false;
    CipherCtx ctx = NewAesContext(key, false);
    if (!ctx) return false;
    std::string plain;
    if (!RunBlocks(ctx.get(), cipher.data(), cipher.size(), plain)) return false;
    const std::size_t pad = static_cast<unsigned char>(plain.back());
    if (pad > kAesBlock) return false;
    // Cannot underflow: pad is at most 16 here and plain holds at least one block.
    plain.resize(plain.size() - pad);
    output.swap(plain);
    return true;
}

bool AesEncryptEcbZeroPad(const std::string& plain, std::string& output, const std::string& key) {
    // A length of 20 gives a rest of 4 and 12 zero bytes; 32 gives no padding. Empty text
    // therefore appends nothing and still succeeds if the key fits.
    const std::size_t rest = plain.size() % kAesBlock;
    return AesEncryptPadded(plain, output, key, rest == 0 ? 0 : kAesBlock - rest, '\0');
}

bool AesDecryptEcbZeroPad(const std::string& cipher, std::string& output, const std::string& key) {
    CipherCtx ctx = NewAesContext(key, false);
    if (!ctx) return false;
    // Only a bad key counts as failure here; blocks the library refuses add nothing.
    std::string plain;
    RunBlocks(ctx.get(), cipher.data(), cipher.size() / kAesBlock * kAesBlock, plain);
    for (std::size_t pos = 0; pos < plain.size(); pos += kAesBlock) {
        const std::size_t zero = plain.find('\0', pos);
        // A zero found in a later block, or none at all (npos), fails the comparison, and the
        // block is kept whole.
        const std::size_t end = zero < pos + kAesBlock ? zero : pos + kAesBlock;
        output.append(plain, pos, end - pos);
    }
    return true;
}

bool TripleDesEncrypt(const std::string& key, const std::string& plain, std::string& output, char* errBuf,
                      int errLen) {
    return TripleDesRun(true, key, plain, output, errBuf, errLen);
}

bool TripleDesDecrypt(const std::string& key, const std::string& cipher, std::string& output, char* errBuf,
                      int errLen) {
    return TripleDesRun(false, key, cipher, output, errBuf, errLen);
}
