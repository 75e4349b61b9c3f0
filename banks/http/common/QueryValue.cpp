/*
 * Guards the shape of a request URL and hides values in it for logging. Inserted values are
 * encoded, which cannot fail, while path pieces and ready query texts are only checked and throw
 * through Refuse, naming the field but not its content.
 */
#include "banks/http/common/QueryValue.h"

#include "foundation/TException.h"

namespace httpframe {

namespace {

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

[[noreturn]] void Refuse(const std::string& name) { throw TException("请求报文中" + name + "含有非法字符"); }

// Compares whole segments between slashes: "a/../b" and ".." match, while "a..b" and "..." do not.
bool HasDotDotSegment(const std::string& piece) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = piece.find('/', start);
        const std::string segment = piece.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (segment == "..") return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

}  // namespace

std::string EncodeQueryValue(const std::string& value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Three characters per byte is the worst case, so the loop never has to grow the string.
    out.reserve(value.size() * 3);
    for (const char ch : value) {
        // A plain char may be negative for bytes from 0x80 up, which would spoil the shift and the
        // table index below; as unsigned, 0xE4 gives "%E4".
        const unsigned char c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

void CheckPathPiece(const std::string& name, const std::string& piece) {
    for (const char ch : piece) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // "%" is refused as well, since an escape such as "%2E%2E" would get past the ".." test
        // below.
        if (c == '?' || c == '#' || c == '%' || c == '\\' || c == ' ' || IsControl(c)) Refuse(name);
    }
    if (HasDotDotSegment(piece)) Refuse(name);
}

void CheckQueryText(const std::string& name, const std::string& text) {
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == ' ' || c == '#' || IsControl(c)) Refuse(name);
    }
}

std::string MaskUrlValue(const std::string& url, const std::string& name) {
    const std::size_t query = url.find('?');
    if (query == std::string::npos) return url;
    std::string out = url.substr(0, query + 1);
    std::size_t start = query + 1;
    for (;;) {
        const std::size_t end = url.find('&', start);
        const std::string item = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The "=" is part of the comparison, so only the full name matches: for "pwd",
        // "/a?x=1&pwd=5&pwd2=7" becomes "/a?x=1&pwd=******&pwd2=7".
        if (item.compare(0, name.size() + 1, name + "=") == 0) {
            out += name + "=******";
        } else {
            out += item;
        }
        if (end == std::string::npos) return out;
        out += '&';
        start = end + 1;
    }
}

}  // namespace httpframe
