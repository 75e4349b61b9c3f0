#include "security/Compression.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <new>

#include "foundation/ErrorText.h"
#include "foundation/TException.h"
#include "security/CZipExtractor.h"

namespace {

constexpr int kGzipWindowBits = 31;  // 15 bits of window with the gzip wrapper
constexpr int kMemoryLevel = 8;
// zlib counts its input in an unsigned int; larger inputs go in pieces of this size.
constexpr std::size_t kMaxZlibPiece = 1u << 30;
constexpr std::size_t kMinInflateBuffer = 64 * 1024;
constexpr std::size_t kMaxDeflateRatio = 1032;

Bytef* Bytes(std::string& s) { return reinterpret_cast<Bytef*>(&s[0]); }

// Ends the stream on every path.
class DeflateStream {
public:
    DeflateStream() = default;
    ~DeflateStream() {
        if (m_ready) deflateEnd(&m_stream);
    }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    bool Init() {
        m_ready = deflateInit2(&m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                               Z_DEFAULT_STRATEGY) == Z_OK;
        return m_ready;
    }
    bool End() {
        m_ready = false;
        return deflateEnd(&m_stream) == Z_OK;
    }
    z_stream* operator->() { return &m_stream; }
    z_stream* Get() { return &m_stream; }

private:
    z_stream m_stream{};
    bool m_ready = false;
};

class InflateStream {
public:
    InflateStream() = default;
    ~InflateStream() {
        if (m_ready) inflateEnd(&m_stream);
    }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    bool Init() {
        m_ready = inflateInit2(&m_stream, kGzipWindowBits) == Z_OK;
        return m_ready;
    }
    bool End() {
        m_ready = false;
        return inflateEnd(&m_stream) == Z_OK;
    }
    z_stream* operator->() { return &m_stream; }
    z_stream* Get() { return &m_stream; }

private:
    z_stream m_stream{};
    bool m_ready = false;
};

// Hands zlib the next piece of input when it has used up the last one.
void FeedInput(z_stream* stream, const std::string& input, std::size_t& fed) {
    if (stream->avail_in != 0 || fed >= input.size()) return;
    const std::size_t piece = std::min(input.size() - fed, kMaxZlibPiece);
    stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + fed));
    stream->avail_in = static_cast<uInt>(piece);
    fed += piece;
}

int CompressInto(const std::string& input, std::string& buffer) {
    DeflateStream stream;
    if (!stream.Init()) return -1;
    const std::size_t bound = deflateBound(stream.Get(), static_cast<uLong>(input.size()));
    buffer.assign(std::min(kGzipOutputLimit, bound), '\0');
    stream->next_out = Bytes(buffer);
    stream->avail_out = static_cast<uInt>(buffer.size());

    std::size_t fed = 0;
    for (;;) {
        FeedInput(stream.Get(), input, fed);
        if (stream->avail_in == 0 || stream->avail_out == 0) break;
        if (deflate(stream.Get(), Z_NO_FLUSH) != Z_OK) return -1;
    }
    const std::size_t left = stream->avail_in + (input.size() - fed);
    if (left > 0) return static_cast<int>(std::min<std::size_t>(left, INT_MAX));

    int rc = Z_OK;
    while (rc == Z_OK) rc = deflate(stream.Get(), Z_FINISH);
    // Z_BUF_ERROR here: the end of the stream found no room below the limit.
    if (rc != Z_STREAM_END) return -1;
    buffer.resize(buffer.size() - stream->avail_out);
    return stream.End() ? 0 : -1;
}

// The gzip trailer ends with the data's length modulo 2^32. It comes from outside and may
// belong to a later member, so it only sizes the first buffer, never beyond what deflate can
// expand the input to (at most 1032 to 1).
std::size_t SizeHint(const std::string& input) {
    if (input.size() < 18) return 0;
    const auto* end = reinterpret_cast<const unsigned char*>(input.data() + input.size());
    const std::size_t stated = static_cast<std::size_t>(end[-4]) | static_cast<std::size_t>(end[-3]) << 8 |
                               static_cast<std::size_t>(end[-2]) << 16 | static_cast<std::size_t>(end[-1]) << 24;
    return std::min(stated, input.size() * kMaxDeflateRatio);
}

int DecompressInto(const std::string& input, std::string& buffer) {
    InflateStream stream;
    if (!stream.Init()) return -1;
    if (input.empty()) return stream.End() ? 0 : -1;

    // Grown as needed up to the limit, so that small answers do not cost the whole limit.
    buffer.assign(std::min(kGzipOutputLimit, std::max(kMinInflateBuffer, SizeHint(input))), '\0');
    std::size_t produced = 0;
    std::size_t fed = 0;
    Bytef spare = 0;
    for (;;) {
        FeedInput(stream.Get(), input, fed);
        if (produced == buffer.size() && buffer.size() < kGzipOutputLimit) {
            buffer.resize(std::min(kGzipOutputLimit, buffer.size() * 2));
        }
        const std::size_t room = buffer.size() - produced;
        // At the limit inflate still runs with no room: it may only read the end of the
        // stream, and any byte more means the data is larger than allowed.
        stream->next_out = room > 0 ? Bytes(buffer) + produced : &spare;
        stream->avail_out = static_cast<uInt>(room);
        const int rc = inflate(stream.Get(), Z_NO_FLUSH);
        produced += room - stream->avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK) return -1;  // damaged, or the input ended inside the stream
        if (room == 0 && (stream->avail_in != 0 || fed >= input.size())) return -1;
    }
    buffer.resize(produced);
    return stream.End() ? 0 : -1;
}

}  // namespace

int GzipCompress(std::string input, std::string& output) {
    output.clear();
    if (input.empty()) return -1;
    try {
        std::string buffer;
        const int rc = CompressInto(input, buffer);
        if (rc == 0) output.swap(buffer);
        return rc;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int GzipDecompress(std::string input, std::string& output) {
    output.clear();
    try {
        std::string buffer;
        const int rc = DecompressInto(input, buffer);
        if (rc == 0) output.swap(buffer);
        return rc;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

bool ZlibCompress(const std::string& input, std::string& output) {
    try {
        uLongf length = compressBound(static_cast<uLong>(input.size()));
        std::string buffer(length, '\0');
        if (compress2(Bytes(buffer), &length, reinterpret_cast<const Bytef*>(input.data()),
                      static_cast<uLong>(input.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
            return false;
        }
        buffer.resize(length);
        output.swap(buffer);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool ExtractZipToFolder(const char* archivePath, const char* destination) {
    CZipExtractor extractor(archivePath ? archivePath : "", std::string());
    extractor.ExtractAll(destination ? destination : "");
    extractor.Close();
    return true;
}

bool UnzipFile(const std::string& archivePath, const std::string& destination, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::Unprefixed(), false, [&]() -> bool {
        return ExtractZipToFolder(archivePath.c_str(), destination.c_str());
    });
}
