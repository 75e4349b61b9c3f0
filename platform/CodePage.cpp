#include "platform/CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "platform/Settings.h"

namespace platform {
namespace {

std::string IconvName(unsigned codePage) {
    if (codePage == kCodePageAnsi) codePage = AnsiCodePage();
    switch (codePage) {
        case kCodePageGbk: return "GBK";
        case kCodePageBig5: return "CP950";
        case kCodePageUtf8: return "UTF-8";
        case kCodePageUtf16: return "UTF-16LE";
        case 20127: return "ASCII";
        case 28591: return "ISO-8859-1";
        default: return "CP" + std::to_string(codePage);
    }
}

// iconv descriptors are not thread-safe; each thread keeps its own, opened once per pair.
class IconvCache {
public:
    ~IconvCache() {
        for (auto& entry : m_open) iconv_close(entry.second);
    }
    iconv_t Get(const std::string& from, const std::string& to) {
        auto key = std::make_pair(from, to);
        auto it = m_open.find(key);
        if (it != m_open.end()) {
            iconv(it->second, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
            return it->second;
        }
        iconv_t cd = iconv_open(to.c_str(), from.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            // An unknown code page falls back to reading bytes as ISO-8859-1, so nothing is lost.
            cd = iconv_open(to.c_str(), "ISO-8859-1");
            if (cd == reinterpret_cast<iconv_t>(-1)) return cd;
        }
        m_open.emplace(key, cd);
        return cd;
    }

private:
    std::map<std::pair<std::string, std::string>, iconv_t> m_open;
};

IconvCache& Cache() {
    thread_local IconvCache cache;
    return cache;
}

std::size_t CharacterLength(const std::string& from, const char* p, std::size_t left);

// Runs iconv over the whole input. `unitSize` is the width of one input unit (1 for bytes,
// 2 for UTF-16) and is the step taken over input that cannot be converted; `replacement`
// is what the output gets for it.
std::string Run(const char* data, std::size_t length, const std::string& from, const std::string& to,
                std::size_t unitSize, const std::string& replacement) {
    std::string out;
    if (length == 0) return out;
    iconv_t cd = Cache().Get(from, to);
    if (cd == reinterpret_cast<iconv_t>(-1)) return out;
    // Twice the input holds every pair in use (two GBK bytes give three UTF-8 bytes, one byte
    // one UTF-16 unit) without clearing far more than is written; more grows below.
    out.resize(length * 2 + 16);
    char* in = const_cast<char*>(data);
    std::size_t inLeft = length;
    char* dst = &out[0];
    std::size_t dstLeft = out.size();
    while (inLeft > 0) {
        std::size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        if (rc != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            std::size_t used = out.size() - dstLeft;
            out.resize(out.size() * 2);
            dst = &out[used];
            dstLeft = out.size() - used;
            continue;
        }
        // EILSEQ (invalid or unrepresentable) or EINVAL (cut short at the end).
        std::size_t step = unitSize == 1 && errno == EILSEQ ? CharacterLength(from, in, inLeft) : unitSize;
        if (unitSize == 2 && inLeft >= 2) {
            // An unrepresentable character outside the BMP is a surrogate pair: skip both units.
            unsigned lead = static_cast<unsigned char>(in[0]) | (static_cast<unsigned char>(in[1]) << 8);
            if (lead >= 0xD800 && lead <= 0xDBFF && inLeft >= 4) {
                unsigned trail = static_cast<unsigned char>(in[2]) | (static_cast<unsigned char>(in[3]) << 8);
                if (trail >= 0xDC00 && trail <= 0xDFFF) step = 4;
            }
        }
        if (step > inLeft) step = inLeft;
        in += step;
        inLeft -= step;
        while (dstLeft < replacement.size()) {
            std::size_t used = out.size() - dstLeft;
            out.resize(out.size() * 2);
            dst = &out[used];
            dstLeft = out.size() - used;
        }
        std::memcpy(dst, replacement.data(), replacement.size());
        dst += replacement.size();
        dstLeft -= replacement.size();
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(out.size() - dstLeft);
    return out;
}

std::string Utf16Question() { return std::string("?\0", 2); }

// How many input bytes make up the character at p that iconv stopped on, so that one
// character that cannot be represented gives one '?' and not one per byte.
std::size_t CharacterLength(const std::string& from, const char* p, std::size_t left) {
    const unsigned char lead = static_cast<unsigned char>(p[0]);
    if (lead < 0x80 || left < 2) return 1;
    if (from == "UTF-8") {
        std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (n > left) return 1;
        for (std::size_t i = 1; i < n; ++i) {
            if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) return 1;
        }
        return n;
    }
    if (from == "GBK" || from == "CP950") {
        const unsigned char trail = static_cast<unsigned char>(p[1]);
        return (lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail != 0x7F && trail != 0xFF) ? 2 : 1;
    }
    return 1;
}

}  // namespace

unsigned AnsiCodePage() {
    std::string value = GetSetting("NORVABANK_ACP");
    if (value.empty()) return kCodePageGbk;
    char* end = nullptr;
    unsigned long cp = std::strtoul(value.c_str(), &end, 10);
    if (end == value.c_str() || *end != '\0' || cp == 0 || cp > 65535) return kCodePageGbk;
    return static_cast<unsigned>(cp);
}

std::u16string MultiByteToUtf16(const char* data, std::size_t length, unsigned from) {
    std::string bytes = Run(data, length, IconvName(from), "UTF-16LE", 1, Utf16Question());
    std::u16string out(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return out;
}

std::string Utf16ToMultiByte(const char16_t* data, std::size_t length, unsigned to) {
    std::string bytes(length * 2, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        bytes[2 * i] = static_cast<char>(data[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(data[i] >> 8);
    }
    return Run(bytes.data(), bytes.size(), "UTF-16LE", IconvName(to), 2, "?");
}

std::string ConvertCodePage(const char* data, std::size_t length, unsigned from, unsigned to) {
    std::string fromName = IconvName(from), toName = IconvName(to);
    if (fromName == toName) {
        // Still replace what is not valid, as the round trip through UTF-16 would.
        std::u16string wide = MultiByteToUtf16(data, length, from);
        return Utf16ToMultiByte(wide.data(), wide.size(), to);
    }
    // Invalid input bytes and unrepresentable characters both become '?'.
    return Run(data, length, fromName, toName, 1, "?");
}

}  // namespace platform
