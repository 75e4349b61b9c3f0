#pragma once
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

// MD5 (RFC 1321) of bytes, a text or a file stream, as 16 bytes or 32 lower-case hexadecimal
// characters. A plain value type: build one on the stack, feed it, read the digest; more
// data may follow a digest, and the next digest covers everything since the last Reset.
class CMd5 {
public:
    CMd5();
    CMd5(const void* input, std::size_t length);
    // All bytes of text, zero bytes included.
    explicit CMd5(const std::string& text);
    explicit CMd5(std::ifstream& in);

    void Reset();
    void Update(const void* input, std::size_t length);
    void Update(const std::string& text);
    // Reads the stream to its end in pieces of 1024 bytes and closes it; a stream already in
    // a failed state is left alone. A read error keeps the bytes read before it.
    void Update(std::ifstream& in);

    // The 16 digest bytes; valid while the object lives, overwritten by a later digest.
    const unsigned char* Digest();
    std::string ToString();
    // Two lower-case hexadecimal digits per byte, high half first.
    static std::string BytesToHexString(const unsigned char* input, std::size_t length);

private:
    void UpdateBytes(const unsigned char* input, std::size_t length);
    void Transform(const unsigned char block[64]);
    void Finish();

    std::uint32_t m_state[4];
    std::uint32_t m_count[2];  // bits so far, low word first
    unsigned char m_buffer[64];
    unsigned char m_digest[16];
    bool m_finished;

    static const unsigned char kPadding[64];
    static const char kHexDigits[17];
};
