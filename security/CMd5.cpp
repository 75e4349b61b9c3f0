/*
 * Computes an MD5 digest over input fed in pieces of arbitrary size and returns it as raw bytes or
 * lowercase hex. Update passes the bytes to UpdateBytes, which hands full 64-byte blocks to
 * Transform and keeps the rest in m_buffer. The bit count in m_count doubles as the buffer's fill
 * level, so the two must change together. Digest calls Finish only when bytes have arrived since
 * the last result, and input may continue after a digest has been read. Digest writes to the
 * object, so sharing one between threads needs a lock.
 */
#include "security/CMd5.h"

#include <cstring>
#include <fstream>

// One set bit followed by zeros; the elements not listed are zero-initialized. The longest padding
// Finish asks for is all 64 bytes.
const unsigned char CMd5::kPadding[64] = {0x80};
const char CMd5::kHexDigits[17] = "0123456789abcdef";

namespace {

// A multiple of the 64-byte block, so reading full pieces into a fresh object leaves no bytes
// waiting between them.
constexpr std::size_t kStreamPiece = 1024;

// n must lie between 1 and 31, because a shift by 32 is undefined; the rounds use 4 to 23.
inline std::uint32_t RotateLeft(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Bitwise choice: where x has a 1 the bit comes from y, otherwise from z. G chooses the same way
// with z as the selector.
inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); }
inline std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & z) | (y & ~z); }
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

inline void FF(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, int s,
               std::uint32_t ac) {
    // Unsigned sums wrap modulo 2^32, which the algorithm requires. Only a changes; the other
    // three words are inputs.
    a = RotateLeft(a + F(b, c, d) + x + ac, s) + b;
}
inline void GG(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, int s,
               std::uint32_t ac) {
    a = RotateLeft(a + G(b, c, d) + x + ac, s) + b;
}
inline void HH(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, int s,
               std::uint32_t ac) {
    a = RotateLeft(a + H(b, c, d) + x + ac, s) + b;
}
inline void II(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, int s,
               std::uint32_t ac) {
    a = RotateLeft(a + I(b, c, d) + x + ac, s) + b;
}

// Shifts fix the byte order whatever the host's own order is: 0x67452301 is written as 01 23 45
// 67.
void EncodeLittleEndian(unsigned char* out, const std::uint32_t* in, std::size_t words) {
    for (std::size_t i = 0; i < words; ++i) {
        out[4 * i] = static_cast<unsigned char>(in[i]);
        out[4 * i + 1] = static_cast<unsigned char>(in[i] >> 8);
        out[4 * i + 2] = static_cast<unsigned char>(in[i] >> 16);
        out[4 * i + 3] = static_cast<unsigned char>(in[i] >> 24);
    }
}

}  // namespace

CMd5::CMd5() { Reset(); }

CMd5::CMd5(const void* input, std::size_t length) {
    Reset();
    Update(input, length);
}

CMd5::CMd5(const std::string& text) {
    Reset();
    Update(text);
}

CMd5::CMd5(std::ifstream& in) {
    Reset();
    Update(in);
}

void CMd5::Reset() {
    m_finished = false;
    m_count[0] = m_count[1] = 0;
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
    std::memset(m_buffer, 0, sizeof m_buffer);
    std::memset(m_digest, 0, sizeof m_digest);
}

void CMd5::Update(const void* input, std::size_t length) {
    // Empty input returns before the finished flag is cleared, so a digest already computed stays
    // valid.
    if (!input || length == 0) return;
    UpdateBytes(static_cast<const unsigned char*>(input), length);
}

void CMd5::Update(const std::string& text) { Update(text.data(), text.size()); }

void CMd5::Update(std::ifstream& in) {
    // A stream already in a failed state adds nothing and is not closed here.
    if (!in) return;
    char piece[kStreamPiece];
    while (in) {
        in.read(piece, sizeof piece);
        // The last read usually comes up short and sets the fail state, yet its bytes count;
        // gcount tells how many arrived.
        const std::streamsize got = in.gcount();
        if (got > 0) Update(piece, static_cast<std::size_t>(got));
    }
    in.close();
}

// The pointer leads into this object: it dies with it, and the bytes change on Reset or when a
// later digest is computed.
const unsigned char* CMd5::Digest() {
    if (!m_finished) Finish();
    return m_digest;
}

std::string CMd5::ToString() { return BytesToHexString(Digest(), sizeof m_digest); }

std::string CMd5::BytesToHexString(const unsigned char* input, std::size_t length) {
    std::string out;
    if (!input) return out;
    out.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        // High half first, so 0xAF becomes "af".
        out += kHexDigits[input[i] >> 4];
        out += kHexDigits[input[i] & 0x0F];
    }
    return out;
}

void CMd5::UpdateBytes(const unsigned char* input, std::size_t length) {
    m_finished = false;
    // Bits to bytes, modulo 64: after 70 bytes the count is 560 and 6 bytes are waiting.
    std::size_t index = (m_count[0] >> 3) & 0x3F;
    const std::uint32_t lowBits = static_cast<std::uint32_t>(length << 3);
    m_count[0] += lowBits;
    // A sum smaller than what was added means the low word wrapped, so one is carried. The next
    // line adds the length bits that the shift by 3 pushed out of the low word.
    if (m_count[0] < lowBits) ++m_count[1];
    m_count[1] += static_cast<std::uint32_t>(length >> 29);

    const std::size_t room = 64 - index;
    std::size_t i = 0;
    if (length >= room) {
        std::memcpy(&m_buffer[index], input, room);
        Transform(m_buffer);
        // With 6 bytes waiting and 130 new ones, 58 fill the buffer, one block is taken straight
        // from the input at 58, and the 8 bytes from 122 on are kept.
        for (i = room; i + 63 < length; i += 64) Transform(&input[i]);
        index = 0;
    }
    std::memcpy(&m_buffer[index], &input[i], length - i);
}

void CMd5::Finish() {
    // Padding runs on a copy, so the waiting bytes and the count stay for later updates.
    CMd5 tail(*this);
    unsigned char bits[8];
    EncodeLittleEndian(bits, m_count, 2);
    const std::size_t index = (m_count[0] >> 3) & 0x3F;
    // Brings the length to 56 modulo 64, leaving room for the 8 count bytes. At least one byte is
    // always added: 55 waiting bytes take 1, while 56 take 64 and spill into another block.
    const std::size_t padLength = index < 56 ? 56 - index : 120 - index;
    tail.UpdateBytes(kPadding, padLength);
    // These 8 bytes complete the last block, so the copy's state now covers the whole message.
    // They come from this object's count, which the padding does not raise.
    tail.UpdateBytes(bits, sizeof bits);
    EncodeLittleEndian(m_digest, tail.m_state, 4);
    m_finished = true;
}

void CMd5::Transform(const unsigned char block[64]) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        // Assembled byte by byte because the block may point anywhere into the caller's input,
        // with no alignment guaranteed.
        x[i] = static_cast<std::uint32_t>(block[4 * i]) | (static_cast<std::uint32_t>(block[4 * i + 1]) << 8) |
               (static_cast<std::uint32_t>(block[4 * i + 2]) << 16) |
               (static_cast<std::uint32_t>(block[4 * i + 3]) << 24);
    }
    std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];

    // The argument roles rotate by one each step, so every state word is updated once in four
    // steps. Order matters, as each step reads the result of the one before.
    FF(a, b, c, d, x[0], 7, 0xd76aa478);
    FF(d, a, b, c, x[1], 12, 0xe8c7b756);
    FF(c, d, a, b, x[2], 17, 0x242070db);
    FF(b, c, d, a, x[3], 22, 0xc1bdceee);
    FF(a, b, c, d, x[4], 7, 0xf57c0faf);
    FF(d, a, b, c, x[5], 12, 0x4787c62a);
    FF(c, d, a, b, x[6], 17, 0xa8304613);
    FF(b, c, d, a, x[7], 22, 0xfd469501);
    FF(a, b, c, d, x[8], 7, 0x698098d8);
    FF(d, a, b, c, x[9], 12, 0x8b44f7af);
    FF(c, d, a, b, x[10], 17, 0xffff5bb1);
    FF(b, c, d, a, x[11], 22, 0x895cd7be);
    FF(a, b, c, d, x[12], 7, 0x6b901122);
    FF(d, a, b, c, x[13], 12, 0xfd987193);
    FF(c, d, a, b, x[14], 17, 0xa679438e);
    FF(b, c, d, a, x[15], 22, 0x49b40821);

    GG(a, b, c, d, x[1], 5, 0xf61e2562);
    GG(d, a, b, c, x[6], 9, 0xc040b340);
    GG(c, d, a, b, x[11], 14, 0x265e5a51);
    GG(b, c, d, a, x[0], 20, 0xe9b6c7aa);
    GG(a, b, c, d, x[5], 5, 0xd62f105d);
    GG(d, a, b, c, x[10], 9, 0x02441453);
    GG(c, d, a, b, x[15], 14, 0xd8a1e681);
    GG(b, c, d, a, x[4], 20, 0xe7d3fbc8);
    GG(a, b, c, d, x[9], 5, 0x21e1cde6);
    GG(d, a, b, c, x[14], 9, 0xc33707d6);
    GG(c, d, a, b, x[3], 14, 0xf4d50d87);
    GG(b, c, d, a, x[8], 20, 0x455a14ed);
    GG(a, b, c, d, x[13], 5, 0xa9e3e905);
    GG(d, a, b, c, x[2], 9, 0xfcefa3f8);
    GG(c, d, a, b, x[7], 14, 0x676f02d9);
    GG(b, c, d, a, x[12], 20, 0x8d2a4c8a);

    HH(a, b, c, d, x[5], 4, 0xfffa3942);
    HH(d, a, b, c, x[8], 11, 0x8771f681);
    HH(c, d, a, b, x[11], 16, 0x6d9d6122);
    HH(b, c, d, a, x[14], 23, 0xfde5380c);
    HH(a, b, c, d, x[1], 4, 0xa4beea44);
    HH(d, a, b, c, x[4], 11, 0x4bdecfa9);
    HH(c, d, a, b, x[7], 16, 0xf6bb4b60);
    HH(b, c, d, a, x[10], 23, 0xbebfbc70);
    HH(a, b, c, d, x[13], 4, 0x289b7ec6);
    HH(d, a, b, c, x[0], 11, 0xeaa127fa);
    HH(c, d, a, b, x[3], 16, 0xd4ef3085);
    HH(b, c, d, a, x[6], 23, 0x04881d05);
    HH(a, b, c, d, x[9], 4, 0xd9d4d039);
    HH(d, a, b, c, x[12], 11, 0xe6db99e5);
    HH(c, d, a, b, x[15], 16, 0x1fa27cf8);
    HH(b, c, d, a, x[2], 23, 0xc4ac5665);

    II(a, b, c, d, x[0], 6, 0xf4292244);
    II(d, a, b, c, x[7], 10, 0x432aff97);
    II(c, d, a, b, x[14], 15, 0xab9423a7);
    II(b, c, d, a, x[5], 21, 0xfc93a039);
    II(a, b, c, d, x[12], 6, 0x655b59c3);
    II(d, a, b, c, x[3], 10, 0x8f0ccc92);
    II(c, d, a, b, x[10], 15, 0xffeff47d);
    II(b, c, d, a, x[1], 21, 0x85845dd1);
    II(a, b, c, d, x[8], 6, 0x6fa87e4f);
    II(d, a, b, c, x[15], 10, 0xfe2ce6e0);
    II(c, d, a, b, x[6], 15, 0xa3014314);
    II(b, c, d, a, x[13], 21, 0x4e0811a1);
    II(a, b, c, d, x[4], 6, 0xf7537e82);
    II(d, a, b, c, x[11], 10, 0xbd3af235);
    II(c, d, a, b, x[2], 15, 0x2ad7d2bb);
    II(b, c, d, a, x[9], 21, 0xeb86d391);

    // Added to the old state rather than replacing it, so each block's result depends on the
    // blocks before it.
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}
