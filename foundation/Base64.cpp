#include "foundation/Base64.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
constexpr std::uint8_t kNotAlphabet = 0xFF;
constexpr std::uint8_t kPadValue = 0xFE;

struct DecodeTable {
    std::uint8_t value[256];
    constexpr DecodeTable() : value() {
        for (int i = 0; i < 256; ++i) value[i] = kNotAlphabet;
        for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
        value[static_cast<unsigned char>(kPad)] = kPadValue;
    }
};
constexpr DecodeTable kDecode;

// Two characters for each 12-bit value, so a group of three bytes takes two look-ups.
struct PairTable {
    char pair[4096][2];
    constexpr PairTable() : pair() {
        for (int i = 0; i < 4096; ++i) {
            pair[i][0] = kAlphabet[i >> 6];
            pair[i][1] = kAlphabet[i & 0x3F];
        }
    }
};
constexpr PairTable kPairs;

inline std::uint8_t ValueOf(char c) { return kDecode.value[static_cast<unsigned char>(c)]; }

std::size_t EncodedSize(std::size_t length) { return 4 * (length / 3) + (length % 3 ? 4 : 0); }

// Writes `groups` whole groups of three bytes; returns the end of what was written.
char* EncodeGroups(const unsigned char* in, std::size_t groups, char* out) {
    for (std::size_t g = 0; g < groups; ++g, in += 3, out += 4) {
        const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
        std::memcpy(out, kPairs.pair[v >> 12], 2);
        std::memcpy(out + 2, kPairs.pair[v & 0xFFF], 2);
    }
    return out;
}

// Writes the padded last group of one or two bytes (always 4 characters).
void EncodeTail(const unsigned char* in, std::size_t left, char* out) {
    const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (left > 1 ? std::uint32_t{in[1]} << 8 : 0);
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[(v >> 12) & 0x3F];
    out[2] = left > 1 ? kAlphabet[(v >> 6) & 0x3F] : kPad;
    out[3] = kPad;
}

inline void PutTriple(std::uint32_t v, char* out) {
    out[0] = static_cast<char>(v >> 16);
    out[1] = static_cast<char>(v >> 8);
    out[2] = static_cast<char>(v);
}

// The group that holds the first "=" (or does not fit): 2 characters and "==" give one byte,
// 3 characters and "=" two. Anything else fails.
bool DecodeLastGroup(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, char*& o, char* oEnd) {
    if (a >= 64 || b >= 64 || c == kNotAlphabet || d != kPadValue) return false;
    const std::uint32_t v = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (c < 64 ? std::uint32_t{c} << 6 : 0);
    const std::ptrdiff_t bytes = c < 64 ? 2 : 1;
    if (oEnd - o < bytes) return false;
    *o++ = static_cast<char>(v >> 16);
    if (bytes == 2) *o++ = static_cast<char>(v >> 8);
    return true;
}

}  // namespace

int Base64EncodeBuffer(const char* data, int length, char* out, int outLength) {
    if (!data || length <= 0) return 0;
    const std::size_t needed = EncodedSize(static_cast<std::size_t>(length));
    if (!out || outLength <= 0) return needed > static_cast<std::size_t>(INT_MAX) ? 0 : static_cast<int>(needed);

    std::memset(out, 0, static_cast<std::size_t>(outLength));
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    std::size_t inputGroups = static_cast<std::size_t>(length) / 3;
    std::size_t roomGroups = static_cast<std::size_t>(outLength) / 4;
    const std::size_t groups = inputGroups < roomGroups ? inputGroups : roomGroups;
    char* end = EncodeGroups(in, groups, out);
    const std::size_t left = static_cast<std::size_t>(length) - 3 * groups;
    if (left > 0 && roomGroups > groups) {
        EncodeTail(in + 3 * groups, left, end);
        end += 4;
    }
    return static_cast<int>(end - out);
}

std::string Base64Encode(const std::string& data) {
    std::string out;
    if (data.empty()) return out;
    out.resize(EncodedSize(data.size()));
    const auto* in = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t groups = data.size() / 3;
    char* end = EncodeGroups(in, groups, &out[0]);
    if (data.size() % 3) EncodeTail(in + 3 * groups, data.size() % 3, end);
    return out;
}

std::string Base64Decode(const std::string& text) {
    std::string out;
    const std::size_t n = text.size();
    if (n == 0 || n % 4 != 0) return out;
    const std::size_t size = 3 * (n / 4) - (text[n - 1] == kPad) - (text[n - 2] == kPad);
    out.resize(size);

    // One pass checks the characters and decodes. The first "=" ends the reading; the text is
    // valid only when that leaves exactly the bytes the size promised, so padding anywhere but
    // at the end fails, and so does a byte outside the alphabet.
    const char* p = text.data();
    const char* const stop = p + n;
    char* o = &out[0];
    char* const oEnd = o + size;
    bool ok = true;
    for (; p < stop; p += 4) {
        const std::uint8_t a = ValueOf(p[0]), b = ValueOf(p[1]), c = ValueOf(p[2]), d = ValueOf(p[3]);
        if ((a | b | c | d) < 64 && oEnd - o >= 3) {
            PutTriple((std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d, o);
            o += 3;
            continue;
        }
        ok = DecodeLastGroup(a, b, c, d, o, oEnd) && p + 4 == stop;
        break;
    }
    if (!ok || o != oEnd) out.clear();
    return out;
}

std::string Base64DecodeLenient(const std::string& text) {
    std::string out;
    const std::size_t n = text.size();
    if (n == 0) return out;
    // Room as large as the text, and no group is started with fewer than 3 bytes left.
    out.resize(n);
    char* const begin = &out[0];
    char* o = begin;
    std::uint32_t acc = 0;
    int held = 0;
    bool endedAtPadPair = false;
    const char* const p = text.data();
    std::size_t i = 0;
    while (i < n) {
        if (n - static_cast<std::size_t>(o - begin) < 3) break;
        if (held == 0 && n - i >= 4) {
            // Whole groups without line breaks are the common case.
            const std::uint8_t a = ValueOf(p[i]), b = ValueOf(p[i + 1]), c = ValueOf(p[i + 2]), d = ValueOf(p[i + 3]);
            if ((a | b | c | d) < 64) {
                PutTriple((std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d, o);
                o += 3;
                i += 4;
                continue;
            }
        }
        const std::uint8_t v = ValueOf(p[i]);
        if (v == kPadValue) {
            endedAtPadPair = i + 1 < n && p[i + 1] == kPad;
            break;
        }
        ++i;
        if (v == kNotAlphabet) continue;
        acc = (acc << 6) | v;
        if (++held == 4) {
            PutTriple(acc, o);
            o += 3;
            acc = 0;
            held = 0;
        }
    }
    if (held == 3) {
        acc <<= 6;
        *o++ = static_cast<char>(acc >> 16);
        *o++ = static_cast<char>(acc >> 8);
    } else if (held == 2 && endedAtPadPair) {
        acc <<= 12;
        *o++ = static_cast<char>(acc >> 16);
    } else if (held != 0) {
        out.clear();
        return out;
    }
    out.resize(static_cast<std::size_t>(o - begin));
    return out;
}
