/*
 * Wraps a cipher library whose functions are bound by ordinal, and builds enciphering, signing,
 * digests and protected files on it. CreateInstance has to run first; the static calls then take
 * the one instance from an atomic pointer. Calls with a key text go through WithKey, which has the
 * library make a key object, runs one step with it and hands it back. The keyed file calls combine
 * these: writing signs and enciphers the text, reading deciphers it and checks the signature
 * before the caller gets anything.
 */
#include "foundation/QVCrypt.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/AtomicFile.h"
#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "foundation/QVIni.h"
#include "foundation/QVIniPlus.h"
#include "foundation/QVProperty.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "platform/DynamicLibrary.h"
#include "platform/Settings.h"

namespace {

constexpr int kCipherAlgorithm = 513;
constexpr int kDigestHexKind = 769;
constexpr int kDigestKind = 770;
// Capacities of the buffers handed to the library. Those read back with TextIn are declared one
// byte longer than the constant.
constexpr int kTransformBufferSize = 2048;
constexpr int kSessionBufferSize = 2048;
constexpr int kShortBufferSize = 128;
constexpr int kErrorBufferSize = 256;
constexpr int kCall10BufferSize = 512;
const char* const kKeyTextSetting = "NORVABANK_CRYPT_KEYTEXT";
// First line of a keyed file. The reader compares it exactly, so changing it makes existing files
// unreadable.
const char* const kKeyedFileVersion = "QVKEYFILE 1";
constexpr off_t kKeyedFileLimit = 1024 * 1024;

// Read without a lock by GetInstance; created and destroyed only under InstanceLock.
std::atomic<QVCrypt*> s_instance{nullptr};

std::mutex& InstanceLock() {
    static std::mutex lock;
    return lock;
}

// -1 for a text too long for the library's int lengths.
int ByteLength(const std::string& text) {
    return text.size() > static_cast<std::size_t>(INT_MAX) ? -1 : static_cast<int>(text.size());
}

// The bytes the library reported, never more than its buffer holds.
std::string Reported(const char* buffer, int length, int capacity) {
    // A reported 200 with a capacity of 128 gives 128 bytes; zero or a negative length gives an
    // empty text.
    if (length <= 0) return std::string();
    return std::string(buffer, static_cast<std::size_t>(length < capacity ? length : capacity));
}

// A text the library wrote into a buffer of capacity bytes; the buffer has one byte more, zero.
std::string TextIn(const char* buffer, int capacity) {
    return std::string(buffer, strnlen(buffer, static_cast<std::size_t>(capacity)));
}

// Three lower-case letters and three digits; anything else is not the binding's key.
std::string BindingKeyText() {
    const std::string key = platform::GetSetting(kKeyTextSetting);
    if (key.size() != 6) return std::string();
    for (int i = 0; i < 6; ++i) {
        // Positions 0 to 2 take letters and 3 to 5 digits: "abc123" fits, "Abc123" and "ab1234" do
        // not.
        const char c = key[i];
        const bool fits = i < 3 ? (c >= 'a' && c <= 'z') : (c >= '0' && c <= '9');
        if (!fits) return std::string();
    }
    return key;
}

// The function type comes from the slot, so the slot's declaration alone decides how the library
// is called. A missing ordinal leaves null in the slot and answers false.
template <typename Fn>
bool Bind(void* module, int ordinal, Fn& slot) {
    slot = reinterpret_cast<Fn>(platform::ModuleSymbol(module, platform::OrdinalName(ordinal).c_str()));
    return slot != nullptr;
}

}  // namespace

QVCrypt::QVCrypt(void* module, const std::string& /*applicationName*/) {
    // Every ordinal is required, also those no wrapper calls: a library without one is not ours.
    bool bound = true;
    // Bind stands before "&& bound" so that it runs for each ordinal, even after one has failed;
    // the other way round, the first failure would skip the rest.
    auto bind = [&](int ordinal, auto& slot) { bound = Bind(module, ordinal, slot) && bound; };
    bind(1, m_fn1);
    bind(2, m_fn2);
    bind(3, m_fn3);
    bind(4, m_fn4);
    bind(6, m_fn6);
    bind(8, m_fn8);
    bind(9, m_fn9);
    bind(10, m_fn10);
    bind(13, m_fn13);
    bind(14, m_fn14);
    bind(15, m_fn15);
    bind(16, m_fn16);
    bind(17, m_fn17);
    bind(18, m_fn18);
    bind(19, m_fn19);
    bind(20, m_fn20);
    bind(21, m_fn21);
    bind(22, m_fn22);
    bind(23, m_fn23);
    bind(26, m_fn26);
    bind(27, m_fn27);
    bind(28, m_fn28);
    bind(29, m_fn29);
    bind(30, m_fn30);
    bind(31, m_fn31);
    bind(32, m_fn32);
    bind(33, m_fn33);
    bind(34, m_fn34);
    // Thrown out of the constructor, so CreateInstance stores nothing and a later call can try
    // again with another module.
    if (!bound) throw TException("BLCPT01 取QVCrypt.dll库函数地址失败！");
}

// Only the first successful call uses module. Later calls keep the existing bindings and just pass
// the new application name to ordinal 28.
void QVCrypt::CreateInstance(void* module, const std::string& applicationName) {
    std::lock_guard<std::mutex> guard(InstanceLock());
    QVCrypt* instance = s_instance.load();
    if (!instance) {
        instance = new QVCrypt(module, applicationName);
        s_instance.store(instance);
    }
    instance->m_fn28(applicationName.c_str());
}

void QVCrypt::DestroyInstance() {
    std::lock_guard<std::mutex> guard(InstanceLock());
    // The pointer is nulled before the object is deleted, so new callers find no instance. A
    // pointer taken earlier does not keep the object alive: calls in progress must have ended
    // before this runs.
    delete s_instance.exchange(nullptr);
}

QVCrypt* QVCrypt::GetInstance() { return s_instance.load(); }

// Memory the library allocated goes back through its own ordinal 4, not through delete or free.
// This covers key objects, signatures and file contents.
void QVCrypt::FreeObject(void* object) const {
    if (object) m_fn4(object);
}

// Runs step with a key object made from keyText and answers what step answers. The object is valid
// only during step, so step must not keep it.
template <typename Step>
bool QVCrypt::WithKey(const std::string& keyText, Step step) const {
    void* key = nullptr;
    int keyLength = 0;
    // The && keeps step from running when the key could not be set up.
    const bool result = m_fn34(keyText.c_str(), &key, &keyLength) && step(key);
    // Handed back also after a failed set-up, should the library have left an object there.
    FreeObject(key);
    return result;
}

// The result is as long as the input: 10 bytes in, 10 bytes out. The library writes to a separate
// buffer and out is assigned last, so in and out may be the same string, as the log writer passes
// them.
bool QVCrypt::Cipher(CipherFn fn, const std::string& in, std::string& out, const std::string& key) const {
    const int length = ByteLength(in);
    if (length < 0) return false;
    return WithKey(key, [&](void* keyObject) {
        // The extra zero byte also gives an empty input a real buffer to point at.
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
        char* target = buffer.data();
        fn(keyObject, kCipherAlgorithm, in.c_str(), &target, length);
        // Our own buffer is read whatever the library did with the pointer.
        out.assign(buffer.data(), static_cast<std::size_t>(length));
        return true;
    });
}

bool QVCrypt::EncryptWithKey(const std::string& in, std::string& out, const std::string& key) {
    QVCrypt* self = GetInstance();
    return self && self->Cipher(self->m_fn21, in, out, key);
}

bool QVCrypt::DecryptWithKey(const std::string& in, std::string& out, const std::string& key) {
    QVCrypt* self = GetInstance();
    // Differs from EncryptWithKey only in the ordinal, 19 in place of 21.
    return self && self->Cipher(self->m_fn19, in, out, key);
}

// The library allocates the signature; it is copied out and handed back. On failure signature
// keeps its old value.
bool QVCrypt::SignWithKey(const std::string& data, std::string& signature, const std::string& key) {
    QVCrypt* self = GetInstance();
    // The library reads data as a C string: a signature of the text before a NUL would also
    // pass for anything appended behind it.
    if (!self || data.find('\0') != std::string::npos) return false;
    return self->WithKey(key, [&](void* keyObject) {
        char* bytes = nullptr;
        int length = 0;
        bool signedOk = self->m_fn32(data.c_str(), &bytes, &length, keyObject);
        // A reported success counts only with a pointer and a length that is not negative.
        if (signedOk && bytes && length >= 0)
            signature.assign(bytes, static_cast<std::size_t>(length));
        else
            signedOk = false;
        self->FreeObject(bytes);
        return signedOk;
    });
}

// Refuses a NUL in data for the same reason as SignWithKey. The signature may hold any bytes, as
// it goes with its length.
bool QVCrypt::VerifyWithKey(const std::string& data, const std::string& signature, const std::string& key) {
    QVCrypt* self = GetInstance();
    const int length = ByteLength(signature);
    if (!self || length < 0 || data.find('\0') != std::string::npos) return false;
    return self->WithKey(key, [&](void* keyObject) {
        return self->m_fn33(data.c_str(), signature.data(), length, keyObject);
    });
}

// Leaves text as it was on failure; the content the library allocated is handed back either way.
bool QVCrypt::ReadProtectedFile(const std::string& path, std::string& text) {
    QVCrypt* self = GetInstance();
    if (!self) return false;
    char* content = nullptr;
    int length = 0;
    bool read = self->m_fn29(path.c_str(), &content, &length);
    if (read && content && length >= 0)
        text.assign(content, static_cast<std::size_t>(length));
    else
        read = false;
    self->FreeObject(content);
    return read;
}

bool QVCrypt::WriteProtectedFile(const std::string& path, const std::string& text) {
    QVCrypt* self = GetInstance();
    const int length = ByteLength(text);
    return self && length >= 0 && self->m_fn30(path.c_str(), text.c_str(), length);
}

bool QVCrypt::WriteProtectedFileWithKey(const std::string& path, const std::string& text,
                                       const std::string& key) {
    // A NUL is refused here already, before any enciphering, since SignWithKey would turn the text
    // down anyway.
    if (path.empty() || text.find('\0') != std::string::npos) return false;
    std::string cipher;
    std::string signature;
    if (!EncryptWithKey(text, cipher, key) || !SignWithKey(text, signature, key)) return false;
    // The signature is made over the plain text, not over the cipher text, so the reader has to
    // decipher before it can verify. The reader splits at line feeds, so neither Base64 text may
    // contain one.
    const std::string content =
        std::string(kKeyedFileVersion) + "\n" + Base64Encode(signature) + "\n" + Base64Encode(cipher) + "\n";
    std::string reason;
    return WriteFileAtomically(path, content, &reason);
}

bool QVCrypt::ReadProtectedFileWithKey(const std::string& path, std::string& text, const std::string& key) {
    // Checked before reading, so that a folder, a device or a file over 1 MiB is not read at all.
    struct stat info {};
    if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size > kKeyedFileLimit)
        return false;
    std::string content;
    // The size is checked again because the file may have grown since stat.
    if (!ReadConfigFile(path, content) || content.size() > static_cast<std::size_t>(kKeyedFileLimit))
        return false;
    // Three lines: version, signature, cipher text.
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Stops at a fourth line, which is enough to refuse the file without splitting the rest of it.
    while (start < content.size() && lines.size() < 4) {
        const std::size_t end = content.find('\n', start);
        // Each line must end in a line feed, so a file cut off within a line is refused.
        if (end == std::string::npos) return false;
        lines.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() != 3 || start != content.size() || lines[0] != kKeyedFileVersion) return false;
    const std::string signature = Base64Decode(lines[1]);
    const std::string cipher = Base64Decode(lines[2]);
    // An empty cipher line is valid, as an empty text enciphers to nothing; a line with characters
    // that decodes to nothing is not.
    if (signature.empty() || (cipher.empty() && !lines[2].empty())) return false;
    std::string plain;
    if (!DecryptWithKey(cipher, plain, key)) return false;
    // Deciphering with a wrong key can still answer true, with useless bytes. The signature check
    // is what tells them from the real text.
    if (plain.find('\0') != std::string::npos || !VerifyWithKey(plain, signature, key)) return false;
    // Reached only after all checks, so text is unchanged whenever the answer is false.
    text.swap(plain);
    return true;
}

bool QVCrypt::ReadProtectedProperty(const std::string& path, QVProperty& out) {
    // Cleared before the read, so a failure leaves out empty and not with its earlier entries. The
    // two INI readers below do the same.
    out.clear();
    std::string text;
    if (!ReadProtectedFile(path, text)) return false;
    out.ParseWithSeparator(text, "\r\n");
    return true;
}

bool QVCrypt::ReadProtectedIni(const std::string& path, QVIni& out) {
    out.clear();
    std::string text;
    if (!ReadProtectedFile(path, text)) return false;
    out.Parse(text);
    return true;
}

bool QVCrypt::ReadProtectedIniPlus(const std::string& path, QVIniPlus& out) {
    out.clear();
    std::string text;
    if (!ReadProtectedFile(path, text)) return false;
    out.Parse(text);
    return true;
}

// Uses the key from the settings and ordinal 17, which DecryptBase64 also calls for the way back.
// An empty answer stands for an empty text as well as for a missing instance or key.
std::string QVCrypt::EncryptBase64(const std::string& text) {
    QVCrypt* self = GetInstance();
    const std::string key = BindingKeyText();
    const int length = ByteLength(text);
    if (!self || key.empty() || length <= 0) return std::string();
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    char* target = buffer.data();
    self->m_fn17(text.c_str(), length, &target, key.c_str());
    return Base64Encode(std::string(buffer.data(), static_cast<std::size_t>(length)));
}

std::string QVCrypt::DecryptBase64(const std::string& base64) {
    QVCrypt* self = GetInstance();
    const std::string key = BindingKeyText();
    if (!self || key.empty()) return std::string();
    // Decoded first, as the library works on the raw bytes; the result has as many bytes as the
    // decoded data.
    const std::string data = Base64Decode(base64);
    const int length = ByteLength(data);
    if (length <= 0) return std::string();
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    char* target = buffer.data();
    self->m_fn17(data.c_str(), length, &target, key.c_str());
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

bool QVCrypt::RunDigest(const std::string& data, int kind, std::string& digest) const {
    const int length = ByteLength(data);
    if (length < 0) return false;
    char out[kShortBufferSize] = {};
    // Goes in as the capacity and comes back as the digest's length, which Reported then limits to
    // the buffer.
    int outLength = kShortBufferSize;
    char error[kErrorBufferSize + 1] = {};
    if (!m_fn20(data.c_str(), length, kind, out, &outLength, error)) return false;
    digest = Reported(out, outLength, kShortBufferSize);
    return true;
}

// Throws where Digest answers an empty text, so callers of this one need no check of the result.
std::string QVCrypt::DigestHex(const std::string& data) {
    QVCrypt* self = GetInstance();
    std::string digest;
    if (!self || !self->RunDigest(data, kDigestHexKind, digest)) throw TException("QVFR038");
    return HexEncode(digest);
}

std::string QVCrypt::Digest(const std::string& data) {
    QVCrypt* self = GetInstance();
    std::string digest;
    if (!self || !self->RunDigest(data, kDigestKind, digest)) return std::string();
    return digest;
}

// Each round digests the raw bytes of the round before, and only the last result is encoded: a
// count of 2 gives the Base64 of the digest of the digest. A count of zero or less encodes data
// itself.
std::string QVCrypt::DigestRepeatBase64(const std::string& data, int count) {
    QVCrypt* self = GetInstance();
    std::string text = data;
    for (int i = 0; i < count; ++i) {
        std::string next;
        if (!self || !self->RunDigest(text, kDigestKind, next)) {
            // A failed round drops the earlier results too, so a digest of too few rounds is not
            // passed off as the full one.
            text.clear();
            break;
        }
        text.swap(next);
    }
    return Base64Encode(text);
}

bool QVCrypt::TransformInPlace(std::string& data, std::string& error) {
    QVCrypt* self = GetInstance();
    if (!self) return false;
    // 2048 bytes still fit; 2049 are refused before the copy into the fixed buffer.
    if (data.size() > static_cast<std::size_t>(kTransformBufferSize)) {
        error = "待转换数据超过2048字节";
        return false;
    }
    char buffer[kTransformBufferSize] = {};
    std::memcpy(buffer, data.data(), data.size());
    // Carries the data's length in and the result's length out, so data may come back shorter or
    // longer, up to 2048 bytes.
    int length = static_cast<int>(data.size());
    char errorText[kShortBufferSize + 1] = {};
    if (!self->m_fn13(buffer, &length, errorText)) {
        error = TextIn(errorText, kShortBufferSize);
        return false;
    }
    data = Reported(buffer, length, kTransformBufferSize);
    return true;
}

// Besides returning the text, keeps it in m_text, from where Call10 sends it to the library.
std::string QVCrypt::FetchSessionText() {
    QVCrypt* self = GetInstance();
    if (!self) return std::string();
    char buffer[kSessionBufferSize + 1] = {};
    int length = 0;
    self->m_fn18(buffer, &length);
    const std::string text = Reported(buffer, length, kSessionBufferSize);
    // Guards only the assignment; the library call above runs without the lock.
    std::lock_guard<std::mutex> guard(self->m_textLock);
    self->m_text = text;
    return text;
}

std::string QVCrypt::Call10(const std::string& a, const std::string& b) {
    QVCrypt* self = GetInstance();
    if (!self) return std::string();
    std::string session;
    {
        // Copied under the lock, so that a FetchSessionText on another thread cannot change the
        // text while the library reads it.
        std::lock_guard<std::mutex> guard(self->m_textLock);
        session = self->m_text;
    }
    const int sessionLength = ByteLength(session);
    char out[kCall10BufferSize] = {};
    int outLength = kCall10BufferSize;
    self->m_fn10(session.c_str(), sessionLength, a.c_str(), b.c_str(), out, &outLength);
    return Reported(out, outLength, kCall10BufferSize);
}

// Has three outcomes: true, false when there is no instance, and an exception with the library's
// text when it refuses. False therefore does not mean a refusal.
bool QVCrypt::Check6(const std::string& a, const std::string& b) {
    QVCrypt* self = GetInstance();
    if (!self) return false;
    char error[kErrorBufferSize + 1] = {};
    if (!self->m_fn6(a.c_str(), b.c_str(), error)) throw TException("BLCPT03  ;" + TextIn(error, kErrorBufferSize));
    return true;
}

// Same outcomes as Check6, but the exception carries the library's text without a prefix.
bool QVCrypt::Call31(int a) {
    QVCrypt* self = GetInstance();
    if (!self) return false;
    char error[kShortBufferSize + 1] = {};
    if (!self->m_fn31(a, error)) throw TException(TextIn(error, kShortBufferSize));
    return true;
}

std::string QVCrypt::Call9() {
    QVCrypt* self = GetInstance();
    if (!self) return std::string();
    char out[kShortBufferSize] = {};
    int length = kShortBufferSize;
    self->m_fn9("", out, &length);
    return Reported(out, length, kShortBufferSize);
}

// a goes with its byte length, b as a C string that ends at its first NUL.
std::string QVCrypt::Call22(const std::string& a, const std::string& b) {
    QVCrypt* self = GetInstance();
    const int length = ByteLength(a);
    if (!self || length < 0) return std::string();
    char out[kShortBufferSize] = {};
    int outLength = kShortBufferSize;
    self->m_fn22(a.c_str(), length, b.c_str(), out, &outLength);
    return Reported(out, outLength, kShortBufferSize);
}

std::string QVCrypt::Call23(const std::string& a, const std::string& b) {
    QVCrypt* self = GetInstance();
    const int length = ByteLength(a);
    if (!self || length < 0) return std::string();
    char out[kShortBufferSize] = {};
    int outLength = kShortBufferSize;
    self->m_fn23(a.c_str(), length, b.c_str(), out, &outLength);
    return Reported(out, outLength, kShortBufferSize);
}

int QVCrypt::Call1(const std::string& text, int a) {
    QVCrypt* self = GetInstance();
    // Without an instance the answer is -1, which a caller cannot tell from a -1 of the library
    // itself.
    return self ? self->m_fn1(text.c_str(), a) : -1;
}

bool QVCrypt::Call2(bool flag, const std::string& text, std::string& out) {
    QVCrypt* self = GetInstance();
    if (!self) return false;
    char buffer[kErrorBufferSize + 1] = {};
    const bool result = self->m_fn2(flag, text.c_str(), buffer);
    // Filled whether the library answered true or false; without an instance out keeps its old
    // value.
    out = TextIn(buffer, kErrorBufferSize);
    return result;
}

int QVCrypt::Call3() {
    QVCrypt* self = GetInstance();
    return self ? self->m_fn3() : -1;
}

int QVCrypt::Call15(const std::string& a, int n, const std::string& b) {
    QVCrypt* self = GetInstance();
    const int length = ByteLength(b);
    // Answers -1 also when b is too long for an int length.
    return self && length >= 0 ? self->m_fn15(a.c_str(), n, b.c_str(), length) : -1;
}
