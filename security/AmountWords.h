#pragma once
#include <cstddef>
#include <string>

#include "foundation/StringUtils.h"

// Money amounts and numbers as vouchers, cheques and fixed-width bank fields write them.
// An amount text is an optional sign, integer digits, optionally "." and decimals. Extra
// decimals are cut, never rounded (RateToPercentText alone rounds). Chinese words come out in
// GBK, or in Big5 when the ANSI code page is 950.

// The largest amount: 13 integer digits and 2 decimals.
inline constexpr const char* MaxAmountText = "9999999999999.99";
inline constexpr const char* ZeroAmountText = "0.00";
// Width of the fixed-width amount field: 13 integer digits and 2 decimals, no point.
inline constexpr std::size_t kZonedAmountWidth = 15;

// Every "," and the leading "0" characters removed; "0" put in front when the rest is empty or
// begins with ".".
std::string NormalizeAmountText(const std::string& text);
// strtod of the text.
double TextToDouble(const std::string& text);
double AmountTextToDouble(const std::string& text);
// Sign "-" kept, integer part as a 64-bit number, exactly two decimals; empty for empty.
std::string FormatAmountTwoDecimals(const std::string& text);
// Integer part grouped in threes with ",", "." and exactly decimals decimals (the "." also
// when decimals is 0).
std::string FormatAmountThousands(const std::string& text, int decimals);
// A fraction as a percentage: 0.05 gives "5%".
std::string RateToPercentText(const std::string& rate);

// The fixed-width field: 15 digits filled with "0" on the left; a negative amount's last digit
// becomes "}" for 0 or "J" to "R" for 1 to 9.
std::string AmountToZonedText(const std::string& text);
std::string NormalizedAmountToZoned(const std::string& text);
// The field back as an amount text with two decimals.
std::string ZonedToAmountText(const std::string& zoned);
// The integer digits of a field (filled to 15 first) without leading zeros; "0" when none.
std::string ZonedIntegerPart(const std::string& digits);

// DigitToChinese of each character, joined (DigitToChinese is in foundation/StringUtils.h).
std::string DigitsToChinese(const std::string& text, bool capital);
// The amount of a fixed-width field in capital numerals with the units of currency ("10" or
// empty for yuan). A field that is not 15 digits after its sign is read back gives the empty
// text; a shorter one is filled with "0" on the left first.
std::string ZonedToChineseCapitals(const std::string& zoned, const std::string& currency);
// The amount in capital numerals; a minus sign is not written.
std::string AmountToChineseCapitals(const std::string& text, const std::string& currency);
// As AmountToChineseCapitals, with the minus word in front when text begins with "-".
std::string SignedAmountToChineseCapitals(const std::string& text, const std::string& currency);
// The number in plain numerals, with the minus word in front of a negative one.
std::string IntToChineseText(int value);
// The amount in English words for cheques ("ONE HUNDRED AND 5/100 ONLY" for 100.05); the empty text for an
// amount CheckAmount refuses and for a negative amount, as the words have no place for a sign.
std::string AmountToEnglishWords(const std::string& text);
