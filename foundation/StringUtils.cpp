#include "foundation/StringUtils.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <vector>

#include "foundation/Encoding.h"
#include "platform/Clock.h"
#include "platform/Random.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kRandomAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
constexpr std::uint32_t kRandomAlphabetSize = sizeof kRandomAlphabet - 1;

// One text in its GBK form and its Big5 form; the hex escapes keep the Big5 bytes out of
// the compiler's GBK conversion.
struct LocalText {
    const char* gbk;
    const char* big5;
    const char* Get() const { return IsBig5CodePage() ? big5 : gbk; }
};

constexpr LocalText kLowerDigits[10] = {
    {"零", "\xB9\x73"}, {"一", "\xA4\x40"}, {"二", "\xA4\x47"}, {"三", "\xA4\x54"}, {"四", "\xA5\x7C"},
    {"五", "\xA4\xAD"}, {"六", "\xA4\xBB"}, {"七", "\xA4\x43"}, {"八", "\xA4\x4B"}, {"九", "\xA4\x45"},
};
constexpr LocalText kCapitalDigits[10] = {
    {"零", "\xB9\x73"}, {"壹", "\xB3\xFC"}, {"贰", "\xB6\x4C"}, {"叁", "\xB0\xD1"}, {"肆", "\xB8\x76"},
    {"伍", "\xA5\xEE"}, {"陆", "\xB3\xB0"}, {"柒", "\xAC\x6D"}, {"捌", "\xAE\xC3"}, {"玖", "\xA8\x68"},
};
constexpr LocalText kYear = {"年", "\xA6\x7E"};
constexpr LocalText kMonth = {"月", "\xA4\xEB"};
constexpr LocalText kDay = {"日", "\xA4\xE9"};
constexpr LocalText kHour = {"时", "\xAE\xC9"};
constexpr LocalText kMinute = {"分", "\xA4\xC0"};
constexpr LocalText kSecond = {"秒", "\xAC\xED"};

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Not isalnum: the locale must not decide what goes on the wire unencoded.
bool IsUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

bool IsHighBit(char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; }

void AppendHexByte(std::string& out, unsigned char byte) {
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
}

// getrandom only fails when the kernel cannot give randomness at all; no caller can go on
// safely then, as SecureRandom32 decides too.
void FillRandom(char* out, std::size_t count) {
    if (count > 0 && !platform::SecureRandomBytes(out, count)) std::abort();
}

// A uniform value below bound (bound >= 1); the partial range at the bottom is rejected so
// that no value is more likely than another.
std::uint32_t RandomBelow(std::uint32_t bound) {
    const std::uint32_t threshold = static_cast<std::uint32_t>(-bound) % bound;
    std::uint32_t x = platform::SecureRandom32();
    while (x < threshold) x = platform::SecureRandom32();
    return x % bound;
}

}  // namespace

char* ReplaceChar(char* buffer, int length, char from, char to) {
    if (!buffer) return buffer;
    for (int i = 0; i < length; ++i) {
        if (buffer[i] == from) buffer[i] = to;
    }
    return buffer;
}

std::string StrReplace(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    if (to.find(from) != std::string::npos) {
        text = ReplaceAll(text, from, to);
        return text;
    }
    // Replacing an occurrence changes nothing before it and none began earlier, so the search
    // from the start cannot find one that begins more than from.size() - 1 bytes earlier.
    // A shorter to always settles. A longer or equal one may make at most one replacement per
    // byte of the text, far more than placeholders ever need; beyond that its edges keep
    // forming new occurrences, which can go on without end.
    const bool shrinks = to.size() < from.size();
    const std::size_t maxReplacements = text.size() + 1;
    std::string work = text;
    std::size_t replacements = 0;
    std::size_t pos = work.find(from);
    while (pos != std::string::npos) {
        if (!shrinks && ++replacements > maxReplacements) {
            throw std::length_error("StrReplace: the replacement keeps forming the searched text");
        }
        work.replace(pos, from.size(), to);
        pos = work.find(from, pos >= from.size() - 1 ? pos - (from.size() - 1) : 0);
    }
    text = work;
    return text;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string RemoveChar(const std::string& text, char c) {
    std::string out;
    out.reserve(text.size());
    for (char b : text) {
        if (b != c) out += b;
    }
    return out;
}

std::string RemoveChars(const std::string& text, const std::string& chars) {
    std::string out;
    out.reserve(text.size());
    for (char b : text) {
        if (chars.find(b) == std::string::npos) out += b;
    }
    return out;
}

std::string HexEncode(const std::string& data) {
    std::string out;
    out.reserve(data.size() * 2);
    for (char c : data) AppendHexByte(out, static_cast<unsigned char>(c));
    return out;
}

std::string HexDecode(std::string hex) {
    if (hex.size() % 2 != 0) hex.insert(hex.begin(), '0');
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexValue(hex[i]);
        const int low = HexValue(hex[i + 1]);
        int value = 0;
        if (high >= 0) value = low >= 0 ? high * 16 + low : high;
        out += static_cast<char>(value);
    }
    return out;
}

bool HexToBytes(const std::string& hex, char* out) {
    if (!out || hex.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexValue(hex[i]);
        const int low = HexValue(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        out[i / 2] = static_cast<char>(high * 16 + low);
    }
    return true;
}

std::string UrlEncode(const std::string& text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (char c : text) {
        if (IsUnreserved(c)) {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            AppendHexByte(out, static_cast<unsigned char>(c));
        }
    }
    return out;
}

std::string UrlDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

std::string EscapeXml(const std::string& text, bool quotes) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\'': out += quotes ? "&apos;" : "'"; break;
            case '"': out += quotes ? "&quot;" : "\""; break;
            case '&': out += "&amp;"; break;
            default: out += c; break;
        }
    }
    return out;
}

}  // namespace

std::string XmlEscape(const std::string& text) { return EscapeXml(text, true); }

std::string XmlEscapeText(const std::string& text) { return EscapeXml(text, false); }

std::string XmlUnescape(const std::string& text) {
    static const struct {
        const char* entity;
        std::size_t length;
        char c;
    } kEntities[] = {{"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&amp;", 5, '&'}, {"&apos;", 6, '\''}, {"&quot;", 6, '"'}};
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        bool decoded = false;
        if (text[i] == '&') {
            for (const auto& e : kEntities) {
                if (text.compare(i, e.length, e.entity) == 0) {
                    out += e.c;
                    i += e.length;
                    decoded = true;
                    break;
                }
            }
        }
        if (!decoded) out += text[i++];
    }
    return out;
}

bool IsListedCode(const std::string& list, const std::string& code) {
    if (code.empty()) return false;
    for (const QVString& piece : Split(list, "|", false)) {
        if (piece == code) return true;
    }
    return false;
}

bool WildcardMatch(const char* text, const char* pattern) {
    if (!text || !pattern) return false;
    const std::string t(text);
    const std::string p(pattern);
    const std::size_t n = t.size();
    const std::size_t m = p.size();
    // match[i] says whether t[i..] matches p[j..]; filled from the last pattern byte back to
    // the first, so each (i, j) is decided once instead of once per way of reaching it.
    // With the pattern used up only the used-up text matches.
    std::vector<char> next(n + 1, 0);
    next[n] = 1;
    std::vector<char> match(n + 1, 0);
    for (std::size_t j = m; j-- > 0;) {
        if (p[j] == '*' && j + 1 == m) {
            // A last "*" takes the rest, and is the one thing a used-up text still matches.
            std::fill(match.begin(), match.end(), 1);
        } else if (p[j] == '*') {
            // The rest of the pattern is tried at each position up to, not including, the end.
            match[n] = 0;
            char any = 0;
            for (std::size_t i = n; i-- > 0;) {
                any = any || next[i];
                match[i] = any;
            }
        } else {
            match[n] = 0;
            for (std::size_t i = 0; i < n; ++i) match[i] = (p[j] == '?' || p[j] == t[i]) && next[i + 1];
        }
        match.swap(next);
    }
    return next[0] != 0;
}

bool RegexMatch(const std::string& text, const std::string& pattern) {
    const std::regex re(pattern, std::regex::ECMAScript);
    return std::regex_match(text, re);
}

bool IsVisibleAscii(const std::string& text) {
    for (char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 33 || b > 126) return false;
    }
    return true;
}

bool HasControlByte(const std::string& text) {
    for (const char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return true;
    }
    return false;
}

bool IsPlainText(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (IsHighBit(text[i])) {
            i += 2;  // a lead byte at the very end has no partner and ends the walk
            continue;
        }
        if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F) return false;
        ++i;
    }
    return true;
}

int GetCurrentSeconds() {
    const std::int64_t seconds = platform::Clock::Default().UnixMillis() / 1000;
    return static_cast<int>(static_cast<std::uint32_t>(seconds));
}

std::int64_t GetCurrentSeconds64() { return platform::Clock::Default().UnixMillis() / 1000; }

QVString RandomBytes(int count) {
    if (count <= 0) return QVString();
    std::string out(static_cast<std::size_t>(count), '\0');
    FillRandom(&out[0], out.size());
    return QVString(std::move(out));
}

int RandomNumber(int n) {
    if (n == 0) n = 10;
    // The old modulo of a non-negative value by n gave 0 .. |n| - 1 for either sign of n.
    const std::uint32_t bound = n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
    return static_cast<int>(RandomBelow(bound));
}

QVString RandomText(int count, bool printable) {
    if (!printable) return RandomBytes(count);
    if (count <= 0) return QVString();
    std::string out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) out += kRandomAlphabet[RandomBelow(kRandomAlphabetSize)];
    return QVString(std::move(out));
}

int RandomInRange(int low, int high) {
    if (high < low) high = low;
    // low + floor(x / 2^32 * span), done in 64-bit integers so that no span overflows.
    const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(high) - low + 1);
    const std::uint64_t offset = (static_cast<std::uint64_t>(platform::SecureRandom32()) * span) >> 32;
    const std::int64_t value = static_cast<std::int64_t>(low) + static_cast<std::int64_t>(offset);
    return static_cast<int>(value < high ? value : high);
}

std::string DigitToChinese(char digit, bool capital) {
    if (digit < '0' || digit > '9') return std::string();
    const int index = digit - '0';
    return capital ? kCapitalDigits[index].Get() : kLowerDigits[index].Get();
}

std::string FormatDateTime14(const std::string& stamp, bool dashForm, bool withTime, bool slashForm) {
    std::string s = stamp.substr(0, 14);
    s.resize(14, '0');
    const std::string year = s.substr(0, 4), month = s.substr(4, 2), day = s.substr(6, 2);
    const std::string hour = s.substr(8, 2), minute = s.substr(10, 2), second = s.substr(12, 2);
    if (dashForm) {
        std::string out = year + month + day + "-" + hour;
        if (withTime) out += ":" + minute + ":" + second;
        return out;
    }
    if (slashForm) {
        std::string out = year + "/" + month + "/" + day + " " + hour;
        if (withTime) out += ":" + minute + ":" + second;
        return out;
    }
    std::string out = year + kYear.Get() + month + kMonth.Get() + day + kDay.Get() + hour + kHour.Get();
    if (withTime) out += minute + kMinute.Get() + second + kSecond.Get();
    return out;
}

std::string FormatDate8(const std::string& date, bool dashForm) {
    if (date.size() != 8) return std::string();
    const std::string year = date.substr(0, 4), month = date.substr(4, 2), day = date.substr(6, 2);
    if (dashForm) return year + "-" + month + "-" + day;
    return year + kYear.Get() + month + kMonth.Get() + day + kDay.Get();
}
