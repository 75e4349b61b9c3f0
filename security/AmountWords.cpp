/*
 * Converts amount texts between plain decimals, comma-grouped display, the 15-character zoned
 * field and words in Chinese or English. The text conversions cut and pad digit strings, so
 * decimals do not pass through floating point; the percentage and the double results do. Chinese
 * amounts take a fixed path: the text becomes a zoned field, the field is split into digits, and
 * the words are built from right to left by inserting in front. IntToChineseText shares the digit
 * walk but uses plain numerals. English words have their own path, in groups of three digits
 * behind CheckAmount.
 */
#include "security/AmountWords.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "foundation/Encoding.h"
#include "security/FieldValidators.h"

namespace {

// A word in its GBK bytes and its Big5 bytes.
struct Word {
    // Ordinary literals take the compiler's execution character set, while the big5 column is
    // spelled byte by byte and does not depend on it.
    const char* gbk;
    const char* big5;
};

struct ChineseNumeralWords {
    Word minus;
    Word zero;
    Word capitalDigits[10];  // [0] unused: zero is its own word
    Word plainDigits[10];
    Word capitalUnits[4];    // [1] ten, [2] hundred, [3] thousand
    Word plainUnits[4];
    Word tenThousand;
    Word hundredMillion;
    Word tenThousandZero;
    Word hundredMillionZero;
    Word exact;
    Word yuan;
    Word jiao;
    Word fen;
    Word euro;
    Word pound;
    Word pence;
    Word krone;
    Word ore;
    Word franc;
    Word dollar;
    Word cent;
};

// The initializers are positional, so their order must follow the struct. Digit rows are indexed
// by digit value and unit rows by position modulo 4, which is why unused slots hold empty words.
const ChineseNumeralWords kWords = {
    {"负", "\xAD\x74"},  // 負
    {"零", "\xB9\x73"},
    {{"", ""},
     {"壹", "\xB3\xFC"},
     {"贰", "\xB6\x4C"},  // 貳
     {"叁", "\xB0\xD1"},  // 參
     {"肆", "\xB8\x76"},
     {"伍", "\xA5\xEE"},
     {"陆", "\xB3\xB0"},  // 陸
     {"柒", "\xAC\x6D"},
     {"捌", "\xAE\xC3"},
     {"玖", "\xA8\x68"}},
    {{"", ""},
     {"一", "\xA4\x40"},
     {"二", "\xA4\x47"},
     {"三", "\xA4\x54"},
     {"四", "\xA5\x7C"},
     {"五", "\xA4\xAD"},
     {"六", "\xA4\xBB"},
     {"七", "\xA4\x43"},
     {"八", "\xA4\x4B"},
     {"九", "\xA4\x45"}},
    {{"", ""}, {"拾", "\xAC\x42"}, {"佰", "\xA8\xD5"}, {"仟", "\xA5\x61"}},
    {{"", ""}, {"十", "\xA4\x51"}, {"百", "\xA6\xCA"}, {"千", "\xA4\x64"}},
    {"万", "\xB8\x55"},          // 萬
    {"亿", "\xBB\xF5"},          // 億
    {"万零", "\xB8\x55\xB9\x73"},  // 萬零
    {"亿零", "\xBB\xF5\xB9\x73"},  // 億零
    {"整", "\xBE\xE3"},
    {"元", "\xA4\xB8"},
    {"角", "\xA8\xA4"},
    {"分", "\xA4\xC0"},
    {"欧元", "\xBC\xDA\xA4\xB8"},  // 歐元
    {"镑", "\xC2\xE9"},            // 鎊
    {"便士", "\xAB\x4B\xA4\x68"},
    {"克郎", "\xA7\x4A\xAD\xA6"},
    {"欧尔", "\xBC\xDA\xBA\xB8"},  // 歐爾
    {"法郎", "\xAA\x6B\xAD\xA6"},
    {"美元", "\xAC\xFC\xA4\xB8"},
    {"美分", "\xAC\xFC\xA4\xC0"},
};

struct EnglishNumberWords {
    const char* ones[20];  // [1] to [19]
    const char* tens[10];  // [2] to [9]
    const char* groups[5];
};

const EnglishNumberWords kEnglish = {
    {"", "ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX", "SEVEN", "EIGHT", "NINE", "TEN", "ELEVEN", "TWELVE",
     "THIRTEEN", "FOURTEEN", "FIFTEEN", "SIXTEEN", "SEVENTEEN", "EIGHTEEN", "NINETEEN"},
    {"", "", "TWENTY", "THIRTY", "FORTY", "FIFTY", "SIXTY", "SEVENTY", "EIGHTY", "NINETY"},
    {"", "THOUSAND", "MILLION", "BILLION", "TRILLION"},
};

// The words of one call, in the code page that was current when it began.
class Speaker {
public:
    Speaker() : m_big5(IsBig5CodePage()) {}
    std::string operator()(const Word& w) const { return m_big5 ? w.big5 : w.gbk; }
    // A null unit gives no text, so callers can pass a unit the currency lacks.
    std::string operator()(const Word* w) const { return w ? (*this)(*w) : std::string(); }

private:
    // Read once at construction, so words spoken through one object cannot mix encodings even if
    // the code page changes meanwhile.
    bool m_big5;
};

// Units of a currency; a missing tenth or hundredth unit is null.
struct CurrencyUnits {
    const Word* main;
    const Word* tenth;
    const Word* hundredth;
};

// Null units steer the decimals in ZonedToChineseCapitals. With no tenth unit both decimals are
// spoken as one count of hundredths; with neither unit, as for "65", decimals get no words and
// 12.34 ends in the yuan word and the exact word. Codes not listed fall through to yuan with
// hundredths.
CurrencyUnits UnitsOf(const std::string& currency) {
    if (currency.empty() || currency == "10") return {&kWords.yuan, &kWords.jiao, &kWords.fen};
    if (currency == "35") return {&kWords.euro, nullptr, &kWords.fen};
    if (currency == "43") return {&kWords.pound, nullptr, &kWords.pence};
    if (currency == "32") return {&kWords.dollar, nullptr, &kWords.cent};
    if (currency == "65") return {&kWords.yuan, nullptr, nullptr};
    if (currency == "85" || currency == "88") return {&kWords.krone, nullptr, &kWords.ore};
    if (currency == "87") return {&kWords.franc, nullptr, &kWords.fen};
    return {&kWords.yuan, nullptr, &kWords.fen};
}

// Cut or filled with '0' on the right to exactly width characters.
std::string FitDecimals(std::string decimals, std::size_t width) {
    decimals.resize(width, '0');
    return decimals;
}

// Text already at or over width comes back unchanged, so the result can be longer than width;
// ZonedToChineseCapitals relies on that to detect oversized amounts.
std::string PadLeftZeros(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), '0') + text;
}

std::string StripLeadingZeros(const std::string& text) {
    const std::size_t first = text.find_first_not_of('0');
    return first == std::string::npos ? std::string() : text.substr(first);
}

void TrimTrailingBlanks(std::string& text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
}

// The last character of a fixed-width field back to its digit; negative is set for "}" and
// "J" to "R".
char UnsignedLastDigit(char c, bool& negative) {
    negative = false;
    if (c == '}') {
        negative = true;
        return '0';
    }
    if (c >= 'J' && c <= 'R') {
        negative = true;
        // The letters lie 25 above their digits in ASCII: 'J' is 74 and gives 49, which is '1';
        // 'R' gives '9'.
        return static_cast<char>(c - 25);
    }
    return c;
}

// Writes the integer digits left of the units digit, from right to left, in front of result.
// digits[0] is the leftmost; position k counts from the units digit (k = 0), so the unit of
// k is ten, hundred or thousand by k % 4, ten thousand at k = 4 and 12, hundred million at 8.
void PrependHigherDigits(const std::vector<int>& digits, const Word* digitWords, const Word* unitWords,
                         const Speaker& say, std::string& result) {
    const int count = static_cast<int>(digits.size());
    // Positions past the leftmost digit read as 0, so the group checks below need no length test.
    auto digitAt = [&](int k) { return k < count ? digits[count - 1 - k] : 0; };
    auto nonZeroLeftOf = [&](int k) {
        for (int j = k + 1; j < count; ++j) {
            if (digitAt(j) != 0) return true;
        }
        return false;
    };
    for (int k = 1; k < count; ++k) {
        const int d = digitAt(k);
        const Word* unit = &unitWords[k % 4];
        // At k = 4, 8 and 12 the index k % 4 is 0 and would pick the empty unit, so the group
        // words replace it.
        if (k == 4 || k == 12) unit = &kWords.tenThousand;
        if (k == 8) unit = &kWords.hundredMillion;
        if (d != 0) {
            result.insert(0, say(digitWords[d]) + say(*unit));
            continue;
        }
        if (k == 4) {
            // The ten-thousand word stands when the group of ten thousands is not empty.
            const bool group = digitAt(5) != 0 || digitAt(6) != 0 || digitAt(7) != 0;
            // In 105000 position 4 is 0 and position 3 is 5, so the joined word gives 壹拾万零伍仟. In
            // 100500 position 3 is 0 and has already put its own zero word in front of 伍佰, so the
            // bare word avoids a second one.
            if (group) result.insert(0, say(digitAt(3) != 0 ? kWords.tenThousandZero : kWords.tenThousand));
        } else if (k == 8) {
            // Zero at position 8 still needs the hundred-million word when higher digits exist:
            // 1000000000 reads 壹拾亿. The same rule as above picks the form with or without the zero
            // word.
            if (nonZeroLeftOf(8)) {
                result.insert(0, say(digitAt(7) != 0 ? kWords.hundredMillionZero : kWords.hundredMillion));
            }
        } else if (k != 12 && digitAt(k - 1) != 0 && nonZeroLeftOf(k)) {
            // Only the zero directly left of a non-zero digit speaks, so a run of zeros gives one
            // word: 1005 reads 壹仟零伍, the word coming from k = 1 while k = 2 stays silent. Without
            // a higher digit these are just filler zeros.
            result.insert(0, say(kWords.zero));
        }
    }
}

}  // namespace

// Leading zeros go only when they start the text; behind a sign they stay, so "-0012" is returned
// as it is. "1,234" becomes "1234", "000" becomes "0" and "0.5" passes through ".5" back to "0.5".
std::string NormalizeAmountText(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != ',') out += c;
    }
    const std::size_t first = out.find_first_not_of('0');
    out.erase(0, first == std::string::npos ? out.size() : first);
    if (out.empty() || out[0] == '.') out.insert(0, "0");
    return out;
}

// Reads the longest numeric prefix and gives 0 when there is none.
double TextToDouble(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// Commas must go first, since strtod would stop at the one in "1,234" and return 1.
double AmountTextToDouble(const std::string& text) { return TextToDouble(NormalizeAmountText(text)); }

std::string FormatAmountTwoDecimals(const std::string& text) {
    if (text.empty()) return std::string();
    std::string amount = NormalizeAmountText(text);
    // The result of NormalizeAmountText is never empty, so index 0 exists. The sign is kept apart
    // because "-0.50" has integer value 0 and would lose it.
    const bool negative = amount[0] == '-';
    if (negative) amount.erase(0, 1);
    std::string integerPart;
    std::string decimals;
    SplitAtPoint(amount, integerPart, decimals);
    // The number conversion also drops zeros left behind a sign, so "-0012.5" gives "-12.50".
    // Beyond the 64-bit range strtoll stops at the limit.
    const long long value = std::strtoll(integerPart.c_str(), nullptr, 10);
    return (negative ? "-" : "") + std::to_string(value) + "." + FitDecimals(decimals, 2);
}

std::string FormatAmountThousands(const std::string& text, int decimals) {
    std::string amount = text.empty() ? std::string("0") : text;
    std::string sign;
    if (amount[0] == '-' || amount[0] == '+') {
        if (amount[0] == '-') sign = "-";
        amount.erase(0, 1);
    }
    std::string integerPart;
    std::string fraction;
    SplitAtPoint(amount, integerPart, fraction);
    if (integerPart.empty()) integerPart = "0";
    std::string grouped;
    for (std::size_t i = 0; i < integerPart.size(); ++i) {
        // A comma goes in where the count of digits still to come is a multiple of three: for
        // "1234567" at i = 1 (6 left) and i = 4 (3 left), giving 1,234,567.
        if (i > 0 && (integerPart.size() - i) % 3 == 0) grouped += ',';
        grouped += integerPart[i];
    }
    return sign + grouped + "." + FitDecimals(fraction, decimals > 0 ? static_cast<std::size_t>(decimals) : 0);
}

std::string RateToPercentText(const std::string& rate) {
    const double percent = AmountTextToDouble(rate) * 100;
    // The first call only measures. Seven decimals also round away binary noise: 0.07 * 100 is
    // slightly above 7 as a double but prints as 7.0000000.
    const int length = std::snprintf(nullptr, 0, "%.7f", percent);
    if (length <= 0) return "%";
    // One extra byte takes the NUL that snprintf writes; the resize afterwards drops it again.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(&text[0], text.size(), "%.7f", percent);
    text.resize(static_cast<std::size_t>(length));
    while (!text.empty() && text.back() == '0') text.pop_back();
    // The point stops the zero trimming, so "100.0000000" is cut to "100." and keeps its own
    // zeros; now the point goes as well.
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text + "%";
}

// The point is implied by position: "-12.3" becomes "12" + "30", is filled to 000000000001230, and
// its last digit turns into "}". More than 13 integer digits give a field longer than 15.
std::string AmountToZonedText(const std::string& text) {
    const bool negative = !text.empty() && text[0] == '-';
    std::string integerPart;
    std::string decimals;
    SplitAtPoint(negative ? text.substr(1) : text, integerPart, decimals);
    std::string zoned = PadLeftZeros(integerPart + FitDecimals(decimals, 2), kZonedAmountWidth);
    if (negative) {
        char& last = zoned.back();
        // Adding 25 maps '1' to 'J' and '9' to 'R'; '0' has its own sign character.
        // UnsignedLastDigit is the inverse.
        last = last == '0' ? '}' : static_cast<char>(static_cast<unsigned char>(last) + 25);
    }
    return zoned;
}

std::string NormalizedAmountToZoned(const std::string& text) { return AmountToZonedText(NormalizeAmountText(text)); }

// Filling first guarantees at least 15 characters, so the two-decimal cut cannot run short: "5"
// gives "0.05" and "12}" gives "-1.20".
std::string ZonedToAmountText(const std::string& zoned) {
    std::string field = PadLeftZeros(zoned, kZonedAmountWidth);
    bool negative = false;
    field.back() = UnsignedLastDigit(field.back(), negative);
    std::string integerPart = StripLeadingZeros(field.substr(0, field.size() - 2));
    if (integerPart.empty()) integerPart = "0";
    return (negative ? "-" : "") + integerPart + "." + field.substr(field.size() - 2);
}

std::string ZonedIntegerPart(const std::string& digits) {
    // The last two positions, and with them a sign character, fall away: "1234" is filled to
    // 000000000001234 and gives "12".
    const std::string integerPart = StripLeadingZeros(PadLeftZeros(digits, kZonedAmountWidth).substr(0, 13));
    return integerPart.empty() ? std::string("0") : integerPart;
}

std::string DigitsToChinese(const std::string& text, bool capital) {
    std::string out;
    for (char c : text) out += DigitToChinese(c, capital);
    return out;
}

std::string ZonedToChineseCapitals(const std::string& zoned, const std::string& currency) {
    const Speaker say;
    const CurrencyUnits units = UnitsOf(currency);
    std::string field = PadLeftZeros(zoned, kZonedAmountWidth);
    // Amounts of more than 13 integer digits arrive here as longer fields and are refused rather
    // than truncated.
    if (field.size() != kZonedAmountWidth) return std::string();
    bool negative = false;
    field.back() = UnsignedLastDigit(field.back(), negative);
    if (!IsAllDigits(field)) return std::string();
    // Tested after the sign is decoded, so a field ending in "}" with zeros before it also counts
    // as zero.
    if (field.find_first_not_of('0') == std::string::npos) {
        return say(kWords.zero) + say(units.main) + say(kWords.exact);
    }

    std::vector<int> integerDigits;
    for (std::size_t i = 0; i < 13; ++i) integerDigits.push_back(field[i] - '0');
    const int tenths = field[13] - '0';
    const int hundredths = field[14] - '0';
    bool integerNonZero = false;
    for (int d : integerDigits) integerNonZero = integerNonZero || d != 0;

    std::string result;
    if (units.tenth) {
        if (hundredths != 0) result = say(kWords.capitalDigits[hundredths]) + say(units.hundredth);
        if (tenths != 0) {
            result.insert(0, say(kWords.capitalDigits[tenths]) + say(units.tenth));
        } else if (hundredths != 0 && integerNonZero) {
            // A zero word bridges the skipped tenths: 100.05 reads 壹佰元零伍分. For 0.05 nothing stands
            // before it, so only 伍分 is written.
            result.insert(0, say(kWords.zero));
        }
    } else if (units.hundredth) {
        // Without a tenth unit the two decimals count hundredths: 50 cents, not 5 tenths.
        if (hundredths != 0) result = say(kWords.capitalDigits[hundredths]) + say(units.hundredth);
        if (tenths != 0) {
            // The hundredth unit is added here only if the hundredths digit has not brought it:
            // for currency "32", .50 reads 伍拾美分 and .34 reads 叁拾肆美分.
            result.insert(0, say(kWords.capitalDigits[tenths]) + say(kWords.capitalUnits[1]) +
                                 (hundredths == 0 ? say(units.hundredth) : std::string()));
        } else if (hundredths != 0 && integerNonZero) {
            result.insert(0, say(kWords.zero));
        }
    }
    if (result.empty()) result = say(kWords.exact);

    const int units0 = integerDigits.back();
    if (units0 != 0) {
        result.insert(0, say(kWords.capitalDigits[units0]) + say(units.main));
    } else if (integerNonZero) {
        // The main unit must stand even when the units digit is 0, as in 10.00, which reads 壹拾元整.
        result.insert(0, say(units.main));
    }
    PrependHigherDigits(integerDigits, kWords.capitalDigits, kWords.capitalUnits, say, result);
    return result;
}

std::string AmountToChineseCapitals(const std::string& text, const std::string& currency) {
    return ZonedToChineseCapitals(AmountToZonedText(text), currency);
}

std::string SignedAmountToChineseCapitals(const std::string& text, const std::string& currency) {
    const std::string words = AmountToChineseCapitals(text, currency);
    // The sign is lost in the words of the zoned field, so it is taken from the text again.
    if (!text.empty() && text[0] == '-') return Speaker()(kWords.minus) + words;
    return words;
}

// Works in long long because the magnitude of the smallest int, 2147483648, does not fit an int;
// its ten digits set the fill width.
std::string IntToChineseText(int value) {
    const Speaker say;
    long long magnitude = value;
    std::string result;
    if (magnitude < 0) magnitude = -magnitude;
    const std::string text = PadLeftZeros(std::to_string(magnitude), 10);
    if (magnitude == 0) return say(kWords.zero);

    std::vector<int> digits;
    for (char c : text) digits.push_back(c - '0');
    if (digits.back() != 0) result = say(kWords.plainDigits[digits.back()]);
    PrependHigherDigits(digits, kWords.plainDigits, kWords.plainUnits, say, result);
    if (value < 0) result.insert(0, say(kWords.minus));
    return result;
}

std::string AmountToEnglishWords(const std::string& text) {
    try {
        std::string code;
        if (text.empty() || !CheckAmount(text, code) || text[0] == '-') return std::string();
        std::string integerPart;
        std::string decimals;
        SplitAtPoint(text[0] == '+' ? text.substr(1) : text, integerPart, decimals);
        decimals = (decimals + "00").substr(0, 2);

        std::string words;
        if (!integerPart.empty() && integerPart.size() <= 15) {
            // Rounds the length up to a multiple of three, so seven digits become nine and 1234567
            // is read as 001, 234, 567. The limit of 15 digits means at most five groups, matching
            // the groups table.
            const std::string digits = PadLeftZeros(integerPart, (integerPart.size() + 2) / 3 * 3);
            const std::size_t groups = digits.size() / 3;
            for (std::size_t g = 0; g < groups; ++g) {
                const std::size_t at = digits.size() - 3 * (g + 1);
                const int hundreds = digits[at] - '0';
                const int tens = digits[at + 1] - '0';
                const int ones = digits[at + 2] - '0';
                // An empty group drops its scale word too: 1000005 reads ONE MILLION FIVE.
                if (hundreds == 0 && tens == 0 && ones == 0) continue;
                std::string piece;
                if (hundreds != 0) piece += std::string(kEnglish.ones[hundreds]) + " HUNDRED ";
                if (tens == 1) {
                    // Ten to nineteen are single words, so the tens and ones digits are looked up
                    // together: 13 uses ones[13].
                    piece += std::string(kEnglish.ones[10 + ones]) + " ";
                } else {
                    if (tens >= 2) piece += std::string(kEnglish.tens[tens]) + " ";
                    if (ones != 0) piece += std::string(kEnglish.ones[ones]) + " ";
                }
                if (g > 0) piece += std::string(kEnglish.groups[g]) + " ";
                // Groups run from the right, so each goes in front; its trailing blank separates
                // it from the words already there.
                words.insert(0, piece);
            }
            TrimTrailingBlanks(words);
        }

        if (decimals != "00") {
            // The leading zero goes, so .05 is written 5/100 while .50 stays 50/100.
            const std::string cents = StripLeadingZeros(decimals);
            words = words.empty() ? cents + "/100 ONLY" : words + " AND " + cents + "/100 ONLY";
        } else if (!words.empty()) {
            // An amount of zero has no words at this point and stays empty.
            words += " ONLY";
        }
        TrimTrailingBlanks(words);
        return words;
    } catch (const std::exception&) {
        return std::string();
    }
}
