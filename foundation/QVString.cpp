/*
 * Does the text work in free functions on std::string bytes; most QVString members only forward to
 * the free function of the same name, called with a leading :: because the member would otherwise
 * hide it. Inputs are left untouched, results are new strings, and no state is kept between calls.
 * FindMultiByte, SafeCutLength and ToWide take two-byte characters into account, while the other
 * helpers treat each byte on its own. Number reading never reports an error: it takes the leading
 * part it understands and gives 0 when there is none.
 */
#include "foundation/QVString.h"

#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/QVBuffer.h"
#include "foundation/StringUtils.h"
#include "platform/CodePage.h"

namespace {

bool IsHighBit(char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // 0 is a valid digit value, so a negative result is what tells the caller to stop.
    return -1;
}

// "%x" reading: leading hex digits, wrapping at 32 bits as the platform's unsigned int did.
long ReadHex(const std::string& digits) {
    std::uint32_t value = 0;
    for (char c : digits) {
        int v = HexValue(c);
        if (v < 0) break;
        // Each digit shifts the earlier ones up by four bits, so past eight digits the first ones
        // drop out at the top: "123456789" reads as 0x23456789.
        value = (value << 4) | static_cast<std::uint32_t>(v);
    }
    // Going through the signed 32-bit type makes "FFFFFFFF" come out as -1 even where long has 64
    // bits.
    return static_cast<long>(static_cast<std::int32_t>(value));
}

// atol reading, saturating at the 32-bit limits as the platform's atol did on overflow.
long ReadDecimal(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // One more than INT32_MAX is still let through because it is the magnitude of INT32_MIN:
        // "-2147483648" is read exactly, while "2147483648" is clamped below. Stopping here also
        // keeps value from overflowing 64 bits, however many digits follow.
        if (value > static_cast<std::int64_t>(INT32_MAX) + 1) break;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<long>(value);
}

bool EndsWithToken(const std::string& text, const std::string& token) {
    // The size test must come first: the subtraction is unsigned and would wrap for a token longer
    // than the text.
    return text.size() >= token.size() && text.compare(text.size() - token.size(), token.size(), token) == 0;
}

}  // namespace

std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
    // An empty from would be found at start again and again without moving on, and the loop would
    // not end.
    if (from.empty()) return text;
    std::size_t pos = text.find(from);
    if (pos == std::string::npos) return text;
    QVBuffer out;
    std::size_t start = 0;
    while (pos != std::string::npos) {
        out.AppendBytes(text.data() + start, pos - start);
        out.AppendText(to);
        // The search goes on behind the match in the source, so inserted text is never matched
        // again and overlaps count once: "aaa" with "aa" replaced by "b" gives "ba".
        start = pos + from.size();
        pos = text.find(from, start);
    }
    out.AppendBytes(text.data() + start, text.size() - start);
    return out.ToString();
}

std::string WithoutLineBreaks(const std::string& text) { return ReplaceAll(text, "\r\n", ""); }

std::string WithoutAnyLineBreak(const std::string& text) {
    std::string out = text;
    // Each search starts again at the front because an erase can join a CR to an LF: "\r\r\n\n"
    // first becomes "\r\n" and then empty.
    for (std::size_t at; (at = out.find("\r\n")) != std::string::npos;) out.erase(at, 2);
    return out;
}

// Only the space character is trimmed by these three; tabs and line breaks stay.
std::string TrimLeft(const std::string& text) { return TrimLeftChar(text, ' '); }
std::string TrimRight(const std::string& text) { return TrimRightChar(text, ' '); }
std::string Trim(const std::string& text) { return TrimRight(TrimLeft(text)); }

std::string TrimLeftChar(const std::string& text, char c) {
    std::size_t i = text.find_first_not_of(c);
    // Nothing other than c was found, which covers both an empty text and one made up of c alone.
    return i == std::string::npos ? std::string() : text.substr(i);
}

std::string TrimRightChar(const std::string& text, char c) {
    std::size_t i = text.find_last_not_of(c);
    return i == std::string::npos ? std::string() : text.substr(0, i + 1);
}

std::string ToUpper(const std::string& text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string ToLower(const std::string& text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string PadString(const std::string& text, int width, char fill, bool atRight) {
    // Compared as unsigned: a negative width is huge and never pads... except it would ask for
    // an impossible size, so it is taken as "already wide enough".
    if (width < 0 || text.size() >= static_cast<std::size_t>(width)) return text;
    std::string padding(static_cast<std::size_t>(width) - text.size(), fill);
    // Padding "7" to width 3 with '0' gives "007" when atRight is false and "700" when it is true.
    return atRight ? text + padding : padding + text;
}

void SplitLines(const std::string& text, std::vector<QVString>& out, bool keepEmpty) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        std::size_t end = i;
        if (end > start && text[end - 1] == '\r') --end;
        // Emptiness is judged after the CR is dropped, so "a\r\n\r\nb" gives "a" and "b", with an
        // empty entry between them only under keepEmpty.
        if (end > start || keepEmpty) out.emplace_back(text.substr(start, end - start));
        start = i + 1;
    }
    // The rest after the last LF. With keepEmpty a closing LF leaves one more empty entry, so
    // "a\n" gives "a" and "". A CR at the very end stays, since no LF follows it.
    if (start < text.size() || (keepEmpty && !text.empty())) out.emplace_back(text.substr(start));
}

std::vector<QVString> Split(const std::string& text, const std::string& delimiter, bool keepEmpty) {
    std::vector<QVString> out;
    if (text.empty() || delimiter.empty()) return out;
    // A text shorter than the delimiter cannot contain it and comes back whole. This is decided
    // before the line-break case, so a lone "\n" split at "\r\n" is returned as that one
    // character.
    if (text.size() < delimiter.size()) {
        out.emplace_back(text);
        return out;
    }
    // Both line-break delimiters follow the same rules: "\r\n" also cuts at a bare LF, and "\n"
    // also drops a CR before it.
    if (delimiter == "\r\n" || delimiter == "\n") {
        SplitLines(text, out, keepEmpty);
        return out;
    }
    std::size_t start = 0;
    while (true) {
        std::size_t pos = text.find(delimiter, start);
        if (pos == std::string::npos) break;
        if (pos > start || keepEmpty) out.emplace_back(text.substr(start, pos - start));
        start = pos + delimiter.size();
    }
    // "a,b," split at "," gives "a", "b" and, only with keepEmpty, a last empty entry.
    if (start < text.size() || keepEmpty) out.emplace_back(text.substr(start));
    return out;
}

std::string GetStringBetween(const std::string& text, const std::string& startTag, const std::string& endTag,
                             bool keepTags) {
    if (text.empty() || startTag.empty() || endTag.empty()) return std::string();
    std::size_t start = text.find(startTag);
    // Searched from the front and not from the start tag, so "]a[b]" with "[" and "]" gives an
    // empty result although a later "]" would fit. Equal tags meet at the same position and give
    // an empty result too.
    std::size_t end = text.find(endTag);
    if (start == std::string::npos || end == std::string::npos || end <= start) return std::string();
    std::size_t from = start + startTag.size();
    // The end tag can begin inside the start tag when the two share characters; the length would
    // then be negative, so everything behind the start tag is taken instead.
    std::string inner = end >= from ? text.substr(from, end - from) : text.substr(from);
    return keepTags ? startTag + inner + endTag : inner;
}

std::string TagText(const std::string& text, const std::string& tag) {
    return GetStringBetween(text, "<" + tag + ">", "</" + tag + ">", false);
}

int FindMultiByte(const std::string& text, const std::string& sub) {
    if (sub.empty()) return 0;
    std::size_t highBits = 0, counted = 0;
    // A match is accepted only when an even number of high-bit bytes stands before it. In the
    // bytes B0 A1 B0 A1 the text A1 B0 is found at 1, after one such byte, and is refused as
    // straddling two characters. The search resumes one byte further, and counted carries on from
    // the last match, so no byte is counted twice.
    for (std::size_t pos = text.find(sub); pos != std::string::npos; pos = text.find(sub, pos + 1)) {
        for (; counted < pos; ++counted) highBits += IsHighBit(text[counted]) ? 1 : 0;
        if (highBits % 2 == 0) return pos > static_cast<std::size_t>(INT_MAX) ? -1 : static_cast<int>(pos);
    }
    return -1;
}

int SafeCutLength(const std::string& text, int n) {
    if (n <= 0) return 0;
    if (static_cast<std::size_t>(n) >= text.size()) return static_cast<int>(text.size());
    // Walks from the start because a high-bit byte alone does not tell whether it leads or trails.
    // For "a" followed by B0 A1 and more text, n = 2 would split the pair and gives 1, while n = 3
    // steps over the trail byte and stays 3.
    for (int i = 0; i < n; ++i) {
        if (!IsHighBit(text[static_cast<std::size_t>(i)])) continue;
        if (i == n - 1) return n - 1;
        ++i;  // the trail byte
    }
    return n;
}

int CountRun(const std::string& text, char c, bool fromLeft) {
    int n = 0;
    if (fromLeft) {
        for (std::size_t i = 0; i < text.size() && text[i] == c; ++i) ++n;
    } else {
        // i stands one past the byte being looked at, so the unsigned index can reach 0 without
        // wrapping.
        for (std::size_t i = text.size(); i > 0 && text[i - 1] == c; --i) ++n;
    }
    return n;
}

// An empty text passes, since no byte fails the test; a caller that needs at least one digit must
// check the length as well. Signs, points and spaces fail.
bool IsDigits(const std::string& text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// As with IsDigits, an empty text passes. Bytes of two-byte characters with the high bit set fail.
bool IsAlnum(const std::string& text) {
    for (char c : text) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!ok) return false;
    }
    return true;
}

bool LengthBetween(const std::string& text, int min, int max) {
    // Widened to a signed type so that a negative min compares as a number instead of turning into
    // a huge unsigned one. Both limits are inclusive.
    long long n = static_cast<long long>(text.size());
    return min <= n && n <= max;
}

std::string SumBytes(const std::string& text) {
    std::uint32_t sum = 0;
    // The cast makes bytes from 0x80 up add 128 to 255 rather than a negative amount where char is
    // signed.
    for (char c : text) sum += static_cast<unsigned char>(c);
    // The sum is returned as four raw bytes, highest first, not as digits: "AB" adds up to 65 + 66
    // = 131 and gives 00 00 00 83. The result can hold NUL bytes, so it must be handled by its
    // size.
    std::string out(4, '\0');
    out[0] = static_cast<char>((sum >> 24) & 0xFF);
    out[1] = static_cast<char>((sum >> 16) & 0xFF);
    out[2] = static_cast<char>((sum >> 8) & 0xFF);
    out[3] = static_cast<char>(sum & 0xFF);
    return out;
}

long StrToLong(const std::string& text) {
    // The prefix counts only at the very start. "0x1F" gives 31 and a bare "0x" gives 0, while
    // "-0x10" goes to the decimal reading, which stops at the x and gives 0.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return ReadHex(text.substr(2));
    return ReadDecimal(text);
}

// Both readings stay within 32 bits, so the narrowing loses nothing.
int StrToInt(const std::string& text) { return static_cast<int>(StrToLong(text)); }

double StrToDouble(const std::string& text) {
    // strtod needs a NUL-terminated text; c_str() stops at an embedded NUL as atof did.
    return std::strtod(text.c_str(), nullptr);
}

QVString IntToString(int value) { return QVString(std::to_string(value)); }

QVString DoubleToString(double value, int decimals) {
    if (decimals < 0) decimals = 0;
    if (decimals > 340) decimals = 340;
    // signbit also catches -0.0, which a comparison with zero would miss; value == value is false
    // for NaN and keeps a sign off it.
    bool negative = std::signbit(value) && value == value;
    double magnitude = negative ? -value : value;
    // Fixed-point digits of the rounded magnitude; the sign is written by hand so that a value
    // that rounds to zero keeps its minus, as the platform's conversion did.
    int needed = std::snprintf(nullptr, 0, "%.*f", decimals, magnitude);
    if (needed < 0) return QVString();
    std::string digits(static_cast<std::size_t>(needed) + 1, '\0');
    std::snprintf(&digits[0], digits.size(), "%.*f", decimals, magnitude);
    // Drops the extra byte that snprintf needed for its terminating NUL.
    digits.resize(static_cast<std::size_t>(needed));
    // "%.0f" writes no decimal point, so it is added here: 12 with 0 decimals gives "12.", and
    // -0.001 with 2 gives "-0.00".
    if (decimals == 0) digits += '.';
    return QVString((negative ? "-" : "") + digits);
}

QVString QVString::Replace(const std::string& from, const std::string& to) const { return ReplaceAll(*this, from, to); }
QVString QVString::Trim() const { return ::Trim(*this); }
QVString QVString::TrimLeft() const { return ::TrimLeft(*this); }
QVString QVString::TrimRight() const { return ::TrimRight(*this); }
QVString QVString::TrimLeftChar(char c) const { return ::TrimLeftChar(*this, c); }
QVString QVString::TrimRightChar(char c) const { return ::TrimRightChar(*this, c); }

QVString QVString::TrimTokens(const std::vector<QVString>& tokens, int side) const {
    if (side < 0 || side > 2) return *this;
    std::string text(*this);
    if (side == 0 || side == 2) {
        for (bool removed = true; removed;) {
            removed = false;
            // After each removal the list is tried again from its first token, so order matters:
            // on "abc" the tokens "a", "ab" leave "bc", while "ab", "a" leave "c". Empty tokens
            // are skipped because removing nothing would count as progress and repeat forever.
            for (const QVString& t : tokens) {
                if (!t.empty() && StartsWith(text, t)) {
                    text.erase(0, t.size());
                    removed = true;
                    break;
                }
            }
        }
    }
    // Works on what the start pass left, so with side 2 a text that is one single token is already
    // empty here.
    if (side == 1 || side == 2) {
        for (bool removed = true; removed;) {
            removed = false;
            for (const QVString& t : tokens) {
                if (!t.empty() && EndsWithToken(text, t)) {
                    text.erase(text.size() - t.size());
                    removed = true;
                    break;
                }
            }
        }
    }
    return text;
}

QVString QVString::ToUpper() const { return ::ToUpper(*this); }
QVString QVString::ToLower() const { return ::ToLower(*this); }
QVString QVString::Pad(int width, char fill, bool atRight) const { return PadString(*this, width, fill, atRight); }
QVString QVString::PadTo(int width, char fill, bool atRight) const { return Pad(width, fill, atRight); }

QVString QVString::Repeat(int width, const std::string& unit, bool atEnd) const {
    if (width <= 0 || unit.empty()) return QVString();
    std::string out;
    out.reserve(static_cast<std::size_t>(width) + unit.size());
    // Whole units are added until width is reached and the last one is not cut: width 5 with "abc"
    // gives the six bytes "abcabc". The reserve above leaves room for that overshoot.
    while (out.size() < static_cast<std::size_t>(width)) {
        if (atEnd) out += unit;
        else out.insert(0, unit);
    }
    return out;
}

std::vector<QVString> QVString::Split(const std::string& delimiter, bool keepEmpty) const {
    return ::Split(*this, delimiter, keepEmpty);
}

QVString QVString::Substr(int pos, int len) const {
    // A negative len means everything up to the end; a len beyond the end is cut there by substr.
    std::size_t n = len < 0 ? std::string::npos : static_cast<std::size_t>(len);
    if (pos < 0) throw std::out_of_range("QVString::Substr: negative position");
    return substr(static_cast<std::size_t>(pos), n);
}

QVString QVString::GetStringBetween(const std::string& startTag, const std::string& endTag, bool keepTags) const {
    return ::GetStringBetween(*this, startTag, endTag, keepTags);
}

int QVString::FindMultiByte(const std::string& sub) const { return ::FindMultiByte(*this, sub); }
int QVString::SafeCutLength(int n) const { return ::SafeCutLength(*this, n); }
int QVString::CountRun(char c, bool fromLeft) const { return ::CountRun(*this, c, fromLeft); }
bool QVString::IsDigits() const { return ::IsDigits(*this); }
bool QVString::IsAlnum() const { return ::IsAlnum(*this); }
bool QVString::LengthBetween(int min, int max) const { return ::LengthBetween(*this, min, max); }
QVString QVString::SumBytes() const { return ::SumBytes(*this); }
long QVString::ToLong() const { return StrToLong(*this); }
int QVString::ToInt() const { return StrToInt(*this); }
double QVString::ToDouble() const { return StrToDouble(*this); }

std::wstring QVString::ToWide() const {
    // Read as a NUL-terminated text; the wide result keeps the NUL as its last character.
    const char* text = c_str();
    std::u16string utf16 = platform::MultiByteToUtf16(text, std::strlen(text), platform::kCodePageAnsi);
    std::wstring out;
    out.reserve(utf16.size() + 1);
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        // A character above U+FFFF arrives as two UTF-16 units and is joined into one value: D83D
        // DE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600. A surrogate without its partner is
        // passed on as it stands.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(static_cast<wchar_t>(c));
    }
    // This NUL counts in size(), so an empty text gives a size of 1, and appending to the result
    // puts text behind the NUL.
    out.push_back(L'\0');
    return out;
}
