// The host field checks and the amount in words over any text, in GBK and in Big5 (the first
// byte chooses the code page). For any input: no crash or leak; a check that refuses names one
// "BLPUBnn" code and one that accepts leaves the code alone; an amount the amount check accepts
// has a 15-digit field that reads back as the same two-decimal amount, and words that are
// whole characters of the code page; the English words of a refused or negative amount are
// empty.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "security/AmountWords.h"
#include "security/FieldValidators.h"

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

using FieldCheck = bool (*)(const std::string&, std::string&);
const FieldCheck kChecks[] = {CheckNoSpecialChars, CheckAmount,     CheckTime,         CheckDigitCode,
                              CheckPhoneNo,        CheckMobileNo,   CheckEmail,        CheckBankName,
                              CheckCodeText,       CheckDigits,     CheckSmallDecimal, CheckProvinceName,
                              CheckCityName};

// Only ASCII and whole double-byte characters of the code page.
bool WholeCharacters(const std::string& text, bool big5) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) continue;
        if (i + 1 >= text.size()) return false;
        const unsigned char trail = static_cast<unsigned char>(text[++i]);
        if (!(big5 ? IsBig5DoubleByte(lead, trail) : IsGbkDoubleByte(lead, trail))) return false;
    }
    return true;
}

const char* const kCurrencies[] = {"", "10", "35", "43", "32", "65", "85", "87", "99"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 4096) return 0;
    const bool big5 = (data[0] & 1) != 0;
    setenv("NORVABANK_ACP", big5 ? "950" : "936", 1);
    const std::string currency = kCurrencies[(data[0] >> 1) % (sizeof kCurrencies / sizeof kCurrencies[0])];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    for (FieldCheck check : kChecks) {
        std::string code = "unset";
        if (check(text, code)) {
            Check(code == "unset", "an accepted field changed the code");
        } else {
            Check(code.size() == 7 && code.compare(0, 5, "BLPUB") == 0, "a refused field without its code");
        }
    }
    IsAllDigits(text);
    IsTrivialSequence(text);
    HasDigitAndLetter(text);
    IsAllowedTextChars(text);
    IsMunicipality(text);
    IsOwnBankName(text);

    std::string code;
    const bool amount = CheckAmount(text, code);
    const bool negative = !text.empty() && text[0] == '-';
    const bool plus = !text.empty() && text[0] == '+';
    NormalizeAmountText(text);
    AmountTextToDouble(text);
    FormatAmountThousands(text, data[0] % 8);
    RateToPercentText(text);
    ZonedIntegerPart(text);
    NormalizedAmountToZoned(text);
    const std::string fromField = ZonedToAmountText(text);
    Check(fromField.find('.') != std::string::npos, "a field read back without its point");
    Check(WholeCharacters(DigitsToChinese(text, (data[0] & 2) != 0), big5), "digit words cut or foreign");
    Check(WholeCharacters(ZonedToChineseCapitals(text, currency), big5), "field words cut or foreign");
    Check(WholeCharacters(SignedAmountToChineseCapitals(text, currency), big5), "amount words cut or foreign");
    const std::string english = AmountToEnglishWords(text);
    if (!amount || negative) Check(english.empty(), "English words for a refused or negative amount");

    if (amount && !plus) {
        const std::string zoned = AmountToZonedText(text);
        Check(zoned.size() == kZonedAmountWidth, "an accepted amount's field is not 15 wide");
        Check(ZonedToAmountText(zoned) == FormatAmountTwoDecimals(text), "the field reads back another amount");
        const std::string words = AmountToChineseCapitals(text, currency);
        Check(!words.empty(), "no words for an accepted amount");
        Check(WholeCharacters(words, big5), "accepted amount's words cut or foreign");
        if (!negative && AmountTextToDouble(text) != 0) {
            Check(english.size() > 4 && english.compare(english.size() - 4, 4, "ONLY") == 0,
                  "English words without their end");
        }
    }
    if (text.size() <= 9 && IsAllDigits(text) && !text.empty()) {
        const int value = static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
        Check(WholeCharacters(IntToChineseText(value), big5), "number words cut or foreign");
        Check(WholeCharacters(IntToChineseText(-value), big5), "number words cut or foreign");
    }
    return 0;
}
