/*
 * Validates single text fields such as amounts, times, phone numbers and place names. A failed
 * check goes through Fail, which stores an error code for the caller and returns false. The
 * encoding of the text is not passed in, so the word checks try each word in both its GBK and its
 * Big5 bytes. Where a word or special character is searched for, the text is walked by whole
 * characters through CharLength, so that half of a double-byte character is not mistaken for
 * something else. The functions share only constant tables and can be called in any order.
 */
#include "security/FieldValidators.h"

#include <cstddef>
#include <initializer_list>


namespace {

// A word in its GBK bytes and its Big5 bytes.
struct Word {
    // These forms are written as plain literals, so they hold GBK bytes only if the compiler's
    // execution character set is GBK. The big5 forms are spelled out as escapes and do not depend
    // on it.
    const char* gbk;
    const char* big5;
};

const Word kBankWords[] = {
    {"行", "\xA6\xE6"},
    {"信用社", "\xAB\x48\xA5\xCE\xAA\xC0"},
    {"合作社", "\xA6\x58\xA7\x40\xAA\xC0"},
    {"联社", "\xC1\x70\xAA\xC0"},          // 聯社
    {"信托", "\xAB\x48\xB0\x55"},          // 信託
    {"金库", "\xAA\xF7\xAE\x77"},          // 金庫
};

const Word kProvinceWords[] = {
    {"省", "\xAC\xD9"},
    {"市", "\xA5\xAB"},
    {"自治区", "\xA6\xDB\xAA\x76\xB0\xCF"},  // 自治區
};

const Word kCityWords[] = {
    {"市", "\xA5\xAB"},
    {"县", "\xBF\xA4"},  // 縣
    {"州", "\xA6\x7B"},
    {"盟", "\xB7\xF9"},
    {"地区", "\xA6\x61\xB0\xCF"},  // 地區
    {"口岸", "\xA4\x66\xA9\xA4"},
    {"林区", "\xAA\x4C\xB0\xCF"},  // 林區
};

const Word kMunicipalities[] = {
    {"北京市", "\xA5\x5F\xA8\xCA\xA5\xAB"},
    {"上海市", "\xA4\x57\xAE\xFC\xA5\xAB"},
    {"重庆市", "\xAD\xAB\xBC\x79\xA5\xAB"},  // 重慶市
    {"天津市", "\xA4\xD1\xAC\x7A\xA5\xAB"},
};

const Word kOwnBankNames[] = {
    {"澜行", "\xC4\x69\xA6\xE6"},                    // 瀾行
    {"澜桥行", "\xC4\x69\xBE\xF4\xA6\xE6"},          // 瀾橋行
    {"澜桥银行", "\xC4\x69\xBE\xF4\xBB\xC8\xA6\xE6"},  // 瀾橋銀行
};

// The point, hyphen, underscore, plus, equals sign and space are not listed, so
// CheckNoSpecialChars lets them pass.
constexpr char kSpecialChars[] = "~`!@#$%^&*()|\\{}[]:;'<>,/?\"";
// Counted in bytes: ten double-byte characters fill it.
constexpr std::size_t kMaxPlaceNameBytes = 20;

// Length of the character that starts at pos: a byte of 0x81 or more leads a double-byte
// character in both GBK and Big5, so its trail byte (which may look like ASCII) goes with it.
std::size_t CharLength(const std::string& text, std::size_t pos) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    // A lead byte that ends the text counts as one, so a walk never steps past the end. The caller
    // must pass a pos inside the text.
    return (c >= 0x81 && pos + 1 < text.size()) ? 2 : 1;
}

// First position, on a character boundary, where word starts; npos when there is none.
std::size_t FindWord(const std::string& text, const std::string& word) {
    if (word.empty()) return 0;
    // A plain byte search could match across two characters. For the word A6 E6 in the text B0 A6
    // E6 A1 this walk tries positions 0 and 2 and finds nothing, although the bytes do occur at 1.
    // A text shorter than the word ends the loop at once.
    for (std::size_t pos = 0; pos + word.size() <= text.size(); pos += CharLength(text, pos)) {
        if (text.compare(pos, word.size(), word) == 0) return pos;
    }
    return std::string::npos;
}

template <std::size_t N>
bool HoldsAnyWord(const std::string& text, const Word (&words)[N]) {
    for (const Word& w : words) {
        for (const char* form : {w.gbk, w.big5}) {
            if (FindWord(text, form) != std::string::npos) return true;
        }
    }
    return false;
}

template <std::size_t N>
bool EqualsAnyWord(const std::string& text, const Word (&words)[N]) {
    // Compares the whole text, so neither a character walk nor trimming takes place, and one extra
    // blank makes the match fail.
    for (const Word& w : words) {
        if (text == w.gbk || text == w.big5) return true;
    }
    return false;
}

// The first occurrence of one of the words ends exactly at the end of text.
template <std::size_t N>
bool EndsWithFirstOccurrence(const std::string& text, const Word (&words)[N]) {
    for (const Word& w : words) {
        for (const char* formText : {w.gbk, w.big5}) {
            const std::string form(formText);
            const std::size_t pos = FindWord(text, form);
            // FindWord reports the first hit only, so a word that also occurs earlier does not
            // count: A5 AB twice is found at 0, and 0 + 2 is not the size 4. Another word or form
            // of the table may still match.
            if (pos != std::string::npos && pos + form.size() == text.size()) return true;
        }
    }
    return false;
}

// Lets a check set its error and return in one statement. The checks write code nowhere else, so
// on success it keeps the value the caller had in it.
bool Fail(std::string& code, const char* value) {
    code = value;
    return false;
}


// Needs exactly two digits at pos, a leading zero included. Both positions must exist, which
// CheckTime ensures by testing the size first.
bool IsTwoDigitsAtMost(const std::string& text, std::size_t pos, int max) {
    if (!IsDigitChar(text[pos]) || !IsDigitChar(text[pos + 1])) return false;
    return (text[pos] - '0') * 10 + (text[pos + 1] - '0') <= max;
}

}  // namespace

void SplitAtPoint(const std::string& text, std::string& integerPart, std::string& decimals) {
    const std::size_t point = text.find('.');
    if (point == std::string::npos) {
        integerPart = text;
        decimals.clear();
    } else {
        // text is read again after integerPart is written, so the two must not be the same string.
        integerPart = text.substr(0, point);
        decimals = text.substr(point + 1);
    }
}

bool CheckNoSpecialChars(const std::string& text, std::string& code) {
    for (std::size_t pos = 0; pos < text.size(); pos += CharLength(text, pos)) {
        // Only single-byte characters are compared. In the pair A5 5C the second byte equals a
        // backslash but belongs to the character, so it is passed over.
        if (CharLength(text, pos) == 1 && ContainsChar(text[pos], kSpecialChars)) return Fail(code, "BLPUB02");
    }
    return true;
}

bool CheckAmount(const std::string& text, std::string& code) {
    std::string copy = text;
    if (!copy.empty() && (copy[0] == '+' || copy[0] == '-')) copy.erase(0, 1);
    std::string integerPart;
    std::string decimals;
    SplitAtPoint(copy, integerPart, decimals);
    // One leading sign is already gone here, so "-12.50" arrives as "12" and "50". "12." passes
    // with no decimals, while ".5" fails for want of an integer part.
    if (integerPart.empty() || integerPart.size() > 13 || decimals.size() > 2) return Fail(code, "BLPUB03");
    // Also catches a second point, which SplitAtPoint leaves in the decimals: "1.2." gives "2.",
    // short enough but not all digits.
    if (!IsAllDigits(integerPart + decimals)) return Fail(code, "BLPUB03");
    return true;
}

bool CheckTime(const std::string& text, std::string& code) {
    if (text.size() != 6 || !IsTwoDigitsAtMost(text, 0, 23) || !IsTwoDigitsAtMost(text, 2, 59) ||
        !IsTwoDigitsAtMost(text, 4, 59)) {
        return Fail(code, "BLPUB05");
    }
    return true;
}

bool CheckDigitCode(const std::string& text, std::string& code) {
    // Form comes before pattern: "1234" gets this code for its length, while "12345678" is long
    // enough and gets the one below.
    if (text.size() < 8 || !IsAllDigits(text)) return Fail(code, "BLPUB18");
    if (IsTrivialSequence(text)) return Fail(code, "BLPUB07");
    return true;
}

bool CheckPhoneNo(const std::string& text, std::string& code) {
    if (text.size() < 6 || text.size() > 22) return Fail(code, "BLPUB08");
    for (char c : text) {
        if (!IsDigitChar(c) && c != ' ' && c != '(' && c != ')' && c != '-') return Fail(code, "BLPUB08");
    }
    return true;
}

bool CheckMobileNo(const std::string& text, std::string& code) {
    if (text.size() != 11 || !IsAllDigits(text) || (text.compare(0, 2, "13") != 0 && text.compare(0, 2, "15") != 0)) {
        return Fail(code, "BLPUB09");
    }
    return true;
}

bool CheckEmail(const std::string& text, std::string& code) {
    const std::size_t at = text.find('@');
    if (at == std::string::npos || at == 0 || at + 1 == text.size() || text.size() > 35 ||
        text.find('@', at + 1) != std::string::npos) {
        return Fail(code, "BLPUB11");
    }
    // The search starts at the at sign, so a point in front of it does not count: "a.b@c" fails.
    if (text.find('.', at) == std::string::npos) return Fail(code, "BLPUB11");
    return true;
}

bool CheckBankName(const std::string& text, std::string& code) {
    if (!HoldsAnyWord(text, kBankWords)) return Fail(code, "BLPUB12");
    return true;
}

bool CheckCodeText(const std::string& text, std::string& code) {
    for (char c : text) {
        if (!IsDigitChar(c) && !IsLetterChar(c) && c != '*' && c != '-') return Fail(code, "BLPUB14");
    }
    return true;
}

bool CheckDigits(const std::string& text, std::string& code) {
    if (!IsAllDigits(text)) return Fail(code, "BLPUB15");
    return true;
}

bool CheckSmallDecimal(const std::string& text, std::string& code) {
    std::string copy;
    for (char c : text) {
        if (c != '-') copy += c;
    }
    std::string integerPart;
    std::string decimals;
    SplitAtPoint(copy, integerPart, decimals);
    // The integer part may be empty here, unlike in CheckAmount, so ".5" passes.
    if (integerPart.size() > 4 || decimals.size() > 7 || !IsAllDigits(integerPart + decimals)) {
        return Fail(code, "BLPUB17");
    }
    return true;
}

bool CheckProvinceName(const std::string& text, std::string& code) {
    if (text.size() > kMaxPlaceNameBytes || !EndsWithFirstOccurrence(text, kProvinceWords)) {
        return Fail(code, "BLPUB19");
    }
    return true;
}

bool CheckCityName(const std::string& text, std::string& code) {
    if (text.size() > kMaxPlaceNameBytes || !EndsWithFirstOccurrence(text, kCityWords)) {
        return Fail(code, "BLPUB20");
    }
    return true;
}

bool IsAllDigits(const std::string& text) {
    // Empty text comes out as true, so a caller that needs content must test the length itself, as
    // CheckDigitCode and CheckMobileNo do.
    for (char c : text) {
        if (!IsDigitChar(c)) return false;
    }
    return true;
}

// Follows three patterns at once: one repeated character, each one higher than the last, each one
// lower. "1233" drops out of all three at the final step. There is no wrap from 9 to 0, so "7890"
// is not a sequence. Text of fewer than two characters returns true, because the loop never clears
// a flag.
bool IsTrivialSequence(const std::string& text) {
    bool same = true;
    bool up = true;
    bool down = true;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const int previous = static_cast<unsigned char>(text[i - 1]);
        const int current = static_cast<unsigned char>(text[i]);
        same = same && current == static_cast<unsigned char>(text[0]);
        up = up && current == previous + 1;
        down = down && current == previous - 1;
    }
    return same || up || down;
}

bool HasDigitAndLetter(const std::string& text) {
    bool digit = false;
    bool letter = false;
    for (char c : text) {
        digit = digit || IsDigitChar(c);
        letter = letter || IsLetterChar(c);
    }
    return digit && letter;
}

bool IsAllowedTextChars(const std::string& text) {
    static constexpr char kAllowed[] = "\r\n /-?:().,'+";
    for (char c : text) {
        // High bytes are in none of the three groups, so double-byte text is refused.
        if (!IsDigitChar(c) && !IsLetterChar(c) && !ContainsChar(c, kAllowed)) return false;
    }
    return true;
}

bool IsMunicipality(const std::string& text) { return EqualsAnyWord(text, kMunicipalities); }

bool IsOwnBankName(const std::string& text) { return EqualsAnyWord(text, kOwnBankNames); }

// Takes any int, including the negative value of a plain char with a high byte, for which the
// standard isdigit is undefined.
bool IsDigitChar(int c) { return c >= '0' && c <= '9'; }

bool IsLetterChar(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A plain char holding a high byte arrives negative; it is still a high byte.
bool IsHighByteChar(int c) { return c >= 0x80 || (c < 0 && c >= -0x80); }

bool ContainsChar(int c, const std::string& text) {
    // A text built from a literal ends before its terminator, so a NUL byte is not found in the
    // character lists used here.
    return !text.empty() && text.find(static_cast<char>(c)) != std::string::npos;
}

bool IsGbkDoubleByte(unsigned lead, unsigned trail) {
    // The mask undoes sign extension: a plain char holding B0 can arrive as FFFFFFB0 and becomes
    // B0 again.
    lead &= 0xFF;
    trail &= 0xFF;
    return lead >= 0x81 && lead <= 0xFE && ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFE));
}

bool IsGb2312DoubleByte(unsigned lead, unsigned trail) {
    lead &= 0xFF;
    trail &= 0xFF;
    // Both bytes have the high bit set, so this range is narrower than GBK: B0 40 passes
    // IsGbkDoubleByte but not this test.
    return lead >= 0xA1 && lead <= 0xF7 && trail >= 0xA1 && trail <= 0xFE;
}

bool IsBig5DoubleByte(unsigned lead, unsigned trail) {
    lead &= 0xFF;
    trail &= 0xFF;
    // The trail range has a gap from 7F to A0. The ranges of the three encodings overlap, and B0
    // A1 passes all three tests, so a true result does not tell which encoding a text uses.
    return lead >= 0xA1 && lead <= 0xF9 && ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE));
}

