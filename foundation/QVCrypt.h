#pragma once
#include <mutex>
#include <string>

class QVProperty;
class QVIni;
class QVIniPlus;

// Binding of the host's enciphering library ("QVCrypt"), looked up by ordinal in the module
// the host hands us. One process-wide instance; every wrapper is static and uses it.
// Texts and objects the library allocates are copied at once and handed back to it.
//
// Before CreateInstance succeeded (or after DestroyInstance) the wrappers give false, the
// empty text or -1; DigestHex, which has no failure value, throws.
class QVCrypt {
public:
    // Binds all 28 ordinals of module; throws TException "BLCPT01 ..." when one is missing.
    // The application name is not kept.
    QVCrypt(void* module, const std::string& applicationName);
    virtual ~QVCrypt() = default;
    QVCrypt(const QVCrypt&) = delete;
    QVCrypt& operator=(const QVCrypt&) = delete;

    // The first call builds the instance from module (a failed binding throws and sets none);
    // every call, the first included, passes applicationName to the library. Later calls keep
    // the first binding whatever module they bring. Safe from any thread.
    static void CreateInstance(void* module, const std::string& applicationName);
    static void DestroyInstance();
    // nullptr while there is none.
    static QVCrypt* GetInstance();

    // Enciphers in with the key text; out gets exactly in's length and may be in itself.
    // False only when the key cannot be set up, with out untouched.
    static bool EncryptWithKey(const std::string& in, std::string& out, const std::string& key);
    static bool DecryptWithKey(const std::string& in, std::string& out, const std::string& key);
    // False, signature untouched, when data holds a NUL byte (the library would sign only the
    // text before it), the key cannot be set up or the library does not sign.
    static bool SignWithKey(const std::string& data, std::string& signature, const std::string& key);
    // False also for data that holds a NUL byte, which SignWithKey never signs.
    static bool VerifyWithKey(const std::string& data, const std::string& signature, const std::string& key);

    // A file the library keeps protected. A failed read leaves text untouched.
    static bool ReadProtectedFile(const std::string& path, std::string& text);
    static bool WriteProtectedFile(const std::string& path, const std::string& text);
    // Empty out, then read the protected file into it: record items one per "\r\n" line, or
    // the INI text form.
    static bool ReadProtectedProperty(const std::string& path, QVProperty& out);
    static bool ReadProtectedIni(const std::string& path, QVIni& out);
    static bool ReadProtectedIniPlus(const std::string& path, QVIniPlus& out);

    // A protected file under a key of the caller's (a licence key): a version line, the
    // Base64 signature of the plain text and the Base64 cipher text, written 0600 through a
    // rename so a reader never meets half a file. A text with a zero byte is refused (the
    // signature would not cover what follows it). The read takes a regular file of at most
    // 1 MiB and fills text only when the signature holds; otherwise text stays untouched.
    static bool ReadProtectedFileWithKey(const std::string& path, std::string& text, const std::string& key);
    static bool WriteProtectedFileWithKey(const std::string& path, const std::string& text,
                                          const std::string& key);

    // Enciphered with the binding's key text (the setting NORVABANK_CRYPT_KEYTEXT, three
    // lower-case letters and three digits), then Base64, and back. The empty text when the
    // setting is unset or malformed, or when the input is empty or not strict Base64.
    static std::string EncryptBase64(const std::string& text);
    static std::string DecryptBase64(const std::string& base64);

    // Digest of kind 769 in upper-case hexadecimal; throws TException "QVFR038" on failure.
    static std::string DigestHex(const std::string& data);
    // Digest of kind 770, raw bytes; the empty text on failure.
    static std::string Digest(const std::string& data);
    // Replaces data count times by its kind-770 digest and returns the result in Base64; a
    // failing step empties the text and ends the loop.
    static std::string DigestRepeatBase64(const std::string& data, int count);
    // Has the library transform data (at most 2048 bytes) in place; on false, error gets the
    // library's text (or ours, for data that does not fit).
    static bool TransformInPlace(std::string& data, std::string& error);
    // Fetches the library's session text and keeps it for Call10.
    static std::string FetchSessionText();
    static std::string Call10(const std::string& a, const std::string& b);
    // Throws TException "BLCPT03  ;" and the library's text when the library says false.
    static bool Check6(const std::string& a, const std::string& b);
    // Throws TException with the library's text when the library says false.
    static bool Call31(int a);
    static std::string Call9();
    static std::string Call22(const std::string& a, const std::string& b);
    static std::string Call23(const std::string& a, const std::string& b);
    static int Call1(const std::string& text, int a);
    static bool Call2(bool flag, const std::string& text, std::string& out);
    static int Call3();
    static int Call15(const std::string& a, int n, const std::string& b);

private:
    using Fn1 = int (*)(const char* text, int a);
    using Fn2 = bool (*)(bool flag, const char* text, char* buffer256);
    using Fn3 = int (*)();
    using FreeFn = void (*)(void* object);
    using Fn6 = bool (*)(const char* a, const char* b, char* error256);
    using UnusedFn = int (*)();
    using Fn9 = int (*)(const char* text, char* buffer128, int* length);
    using Fn10 = int (*)(const char* session, int sessionLength, const char* a, const char* b, char* out512,
                         int* outLength);
    using Fn13 = bool (*)(char* buffer2048, int* length, char* error128);
    using Fn15 = int (*)(const char* a, int n, const char* b, int bLength);
    using Fn17 = int (*)(const char* data, int dataLength, char** out, const char* keyText);
    using Fn18 = int (*)(char* buffer2048, int* length);
    using CipherFn = int (*)(void* key, int algorithm, const char* in, char** out, int length);
    using Fn20 = bool (*)(const char* data, int dataLength, int kind, char* out128, int* outLength, char* error);
    using Fn22 = int (*)(const char* a, int aLength, const char* b, char* out128, int* outLength);
    using Fn28 = int (*)(const char* applicationName);
    using Fn29 = bool (*)(const char* path, char** text, int* length);
    using Fn30 = bool (*)(const char* path, const char* text, int length);
    using Fn31 = bool (*)(int a, char* error128);
    using Fn32 = bool (*)(const char* data, char** signature, int* signatureLength, void* key);
    using Fn33 = bool (*)(const char* data, const char* signature, int signatureLength, void* key);
    using Fn34 = bool (*)(const char* keyText, void** key, int* keyLength);

    // Key set-up, the keyed step, and the key handed back, whatever happens.
    template <typename Step>
    bool WithKey(const std::string& keyText, Step step) const;
    bool Cipher(CipherFn fn, const std::string& in, std::string& out, const std::string& key) const;
    bool RunDigest(const std::string& data, int kind, std::string& digest) const;
    void FreeObject(void* object) const;

    // Written by FetchSessionText, read by Call10, from any thread.
    mutable std::mutex m_textLock;
    std::string m_text;

    Fn1 m_fn1 = nullptr;
    Fn2 m_fn2 = nullptr;
    Fn3 m_fn3 = nullptr;
    FreeFn m_fn4 = nullptr;
    Fn6 m_fn6 = nullptr;
    UnusedFn m_fn8 = nullptr;
    Fn9 m_fn9 = nullptr;
    Fn10 m_fn10 = nullptr;
    Fn13 m_fn13 = nullptr;
    UnusedFn m_fn14 = nullptr;
    Fn15 m_fn15 = nullptr;
    UnusedFn m_fn16 = nullptr;
    Fn17 m_fn17 = nullptr;
    Fn18 m_fn18 = nullptr;
    CipherFn m_fn19 = nullptr;
    Fn20 m_fn20 = nullptr;
    CipherFn m_fn21 = nullptr;
    Fn22 m_fn22 = nullptr;
    Fn22 m_fn23 = nullptr;
    UnusedFn m_fn26 = nullptr;
    UnusedFn m_fn27 = nullptr;
    Fn28 m_fn28 = nullptr;
    Fn29 m_fn29 = nullptr;
    Fn30 m_fn30 = nullptr;
    Fn31 m_fn31 = nullptr;
    Fn32 m_fn32 = nullptr;
    Fn33 m_fn33 = nullptr;
    Fn34 m_fn34 = nullptr;
};
