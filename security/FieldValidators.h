#pragma once
#include <string>

// Checks of single business fields. Texts are ANSI byte strings; lengths count bytes (a Chinese
// character counts 2). Word lists hold each word in GBK and in Big5 and a text matches with
// either form, whatever the code page is; words are matched on character boundaries only.
//
// Each field check returns true and leaves code alone when the text is acceptable; otherwise it
// returns false and replaces code with a short error code ("BLPUBnn") that the caller looks up.

// None of ~ ` ! @ # $ % ^ & * ( ) | \ { } [ ] : ; ' < > , / ? " occurs (checked per character,
// so a trail byte of a Chinese character is not taken for one of them). "BLPUB02".
bool CheckNoSpecialChars(const std::string& text, std::string& code);
// An optional sign, 1 to 13 integer digits, optionally "." and at most 2 decimals. "BLPUB03".
bool CheckAmount(const std::string& text, std::string& code);
// HHMMSS. "BLPUB05".
bool CheckTime(const std::string& text, std::string& code);
// At least 8 digits ("BLPUB18") that are not a trivial sequence ("BLPUB07").
bool CheckDigitCode(const std::string& text, std::string& code);
// 6 to 22 characters, each a digit, a blank, "(", ")" or "-". "BLPUB08".
bool CheckPhoneNo(const std::string& text, std::string& code);
// 11 digits beginning with "13" or "15". "BLPUB09".
bool CheckMobileNo(const std::string& text, std::string& code);
// One "@", neither first nor last, a "." somewhere from it on, at most 35 bytes. "BLPUB11".
bool CheckEmail(const std::string& text, std::string& code);
// Holds one of the words that name a bank or a credit institution. "BLPUB12".
bool CheckBankName(const std::string& text, std::string& code);
// Digits, ASCII letters, "*" and "-" only. "BLPUB14".
bool CheckCodeText(const std::string& text, std::string& code);
// Digits only (the empty text passes). "BLPUB15".
bool CheckDigits(const std::string& text, std::string& code);
// With every "-" removed: at most 4 integer digits and 7 decimals. "BLPUB17".
bool CheckSmallDecimal(const std::string& text, std::string& code);
// At most 20 bytes, ending in a province word whose first occurrence is that end. "BLPUB19".
bool CheckProvinceName(const std::string& text, std::string& code);
// At most 20 bytes, ending in a city word whose first occurrence is that end. "BLPUB20".
bool CheckCityName(const std::string& text, std::string& code);

// Text tests.

// Every byte is '0' to '9'; true for the empty text.
bool IsAllDigits(const std::string& text);
// All bytes equal, or each one the previous plus 1, or each the previous minus 1; true for
// texts of fewer than two bytes.
bool IsTrivialSequence(const std::string& text);
// At least one digit and at least one ASCII letter.
bool HasDigitAndLetter(const std::string& text);
// Only ASCII letters, digits, CR, LF, blanks and / - ? : ( ) . , ' +.
bool IsAllowedTextChars(const std::string& text);
// One of the four municipalities, in GBK or Big5.
bool IsMunicipality(const std::string& text);
// One of the names of our own bank, in GBK or Big5.
bool IsOwnBankName(const std::string& text);

// Character tests on a character code.
bool IsDigitChar(int c);
bool IsLetterChar(int c);
bool IsHighByteChar(int c);
// text is not empty and holds the byte c.
bool ContainsChar(int c, const std::string& text);

// Double-byte tests on the low eight bits of the lead and trail byte.
bool IsGbkDoubleByte(unsigned lead, unsigned trail);
bool IsGb2312DoubleByte(unsigned lead, unsigned trail);
bool IsBig5DoubleByte(unsigned lead, unsigned trail);


// The integer part of an amount text before its first '.', and the decimals after it.
void SplitAtPoint(const std::string& text, std::string& integerPart, std::string& decimals);
