/*
 * Splits the encoding header value at its commas and peels the named codings off the body one at a
 * time, last to first, because the last one named was applied last. Each layer goes through
 * DecodeOne, whose result is the input of the next, and Inflate does the zlib work in fixed
 * pieces. The limit holds for the result of each layer, not just the final one. All work happens
 * on a copy that replaces the caller's body after every layer has succeeded.
 */
#include "security/ContentDecoding.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

// zlib reads the format from this number: 15 is the window size, 16 more demands a gzip header,
// and a negative value means no wrapper at all. Inflate also compares against this constant to
// decide whether further members may follow.
constexpr int kGzipWindowBits = 31;
constexpr int kZlibWindowBits = 15;
constexpr int kRawWindowBits = -15;
constexpr std::size_t kPiece = 64 * 1024;

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    // Blank text must leave here, since substr with npos as its start would throw.
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Inflates input with windowBits; gzip input may hold several members one after another.
bool Inflate(const std::string& input, int windowBits, std::size_t limit, std::string& output, std::string* error) {
    output.clear();
    std::size_t offset = 0;
    do {
        // Each member gets a fresh stream, so total_in below counts the bytes of this member
        // alone.
        z_stream stream{};
        if (inflateInit2(&stream, windowBits) != Z_OK) {
            if (error) *error = "解压初始化失败";
            return false;
        }
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + offset));
        stream.avail_in = static_cast<uInt>(std::min<std::size_t>(input.size() - offset, 1u << 30));
        char piece[kPiece];
        int rc = Z_OK;
        while (rc != Z_STREAM_END) {
            stream.next_out = reinterpret_cast<Bytef*>(piece);
            stream.avail_out = sizeof piece;
            rc = inflate(&stream, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) break;
            const std::size_t produced = sizeof piece - stream.avail_out;
            // Tested before the append, so output never holds more than limit bytes, however far a
            // small input expands.
            if (output.size() + produced > limit) {
                inflateEnd(&stream);
                if (error) *error = "解压后的数据超过" + std::to_string(limit) + "字节";
                return false;
            }
            output.append(piece, produced);
            if (rc == Z_OK && produced == 0 && stream.avail_in == 0) break;  // cut short
        }
        // Moves to the first byte the member did not use: a 50-byte member in an 80-byte body
        // leaves offset at 50, where the loop condition looks for the next gzip signature.
        offset += stream.total_in;
        inflateEnd(&stream);
        if (rc != Z_STREAM_END) {
            if (error) *error = "压缩数据损坏或不完整";
            return false;
        }
        // Another gzip member may follow; anything else after the first is ignored.
    } while (windowBits == kGzipWindowBits && input.size() - offset >= 2 &&
             static_cast<unsigned char>(input[offset]) == 0x1F && static_cast<unsigned char>(input[offset + 1]) == 0x8B);
    return true;
}

bool DecodeOne(const std::string& coding, std::string& body, std::size_t limit, std::string* error) {
    if (coding.empty() || coding == "identity") {
        if (body.size() <= limit) return true;
        if (error) *error = "数据超过" + std::to_string(limit) + "字节";
        return false;
    }
    std::string out;
    if (coding == "gzip" || coding == "x-gzip") {
        if (!Inflate(body, kGzipWindowBits, limit, out, error)) return false;
    } else if (coding == "deflate") {
        // zlib-wrapped as the standard says; raw deflate as some servers send it.
        const bool wrapped = body.size() >= 2 && (static_cast<unsigned char>(body[0]) & 0x0F) == 8 &&
                             ((static_cast<unsigned char>(body[0]) << 8) | static_cast<unsigned char>(body[1])) % 31 == 0;
        // The test above accepts a zlib header such as 78 9C: the low four bits of 78 are 8, and
        // 0x789C is 30876, which is 31 times 996. Anything else, a one-byte body included, is
        // tried as raw deflate.
        if (!Inflate(body, wrapped ? kZlibWindowBits : kRawWindowBits, limit, out, error)) return false;
    } else {
        if (error) *error = "不支持的内容编码" + coding;
        return false;
    }
    body.swap(out);
    return true;
}

}  // namespace

bool DecodeContent(const std::string& encoding, std::string& body, std::size_t limit, std::string* error) {
    std::vector<std::string> codings;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = encoding.find(',', start);
        // An empty encoding still yields one empty coding, so even a plain body passes the size
        // check in DecodeOne.
        codings.push_back(Lower(Trimmed(encoding.substr(start, comma == std::string::npos ? comma : comma - start))));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    std::string work = body;
    for (auto it = codings.rbegin(); it != codings.rend(); ++it) {
        if (!DecodeOne(*it, work, limit, error)) return false;
    }
    body.swap(work);
    return true;
}
