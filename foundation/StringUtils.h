#pragma once
#include <cstdint>
#include <string>

#include "foundation/QVString.h"

// Free text helpers beside the members of QVString. Texts are bytes of the ANSI code page;
// the Chinese texts switch to their Big5 forms when the code page is 950. No state is kept.

// Every byte equal to from among the first length bytes becomes to, in place. Returns buffer.
char* ReplaceChar(char* buffer, int length, char from, char to);

// Placeholder replacement: replaces the first occurrence of from and searches again from the
// start until from no longer occurs, so occurrences formed across the edge of an inserted text
// are replaced too. An empty from leaves the text; a to that contains from is replaced in one
// left-to-right pass, since restarting would never end. Changes text and returns a copy.
// Throws std::length_error (text unchanged) when a to that is not shorter than from needs
// more replacements than the text has bytes: its edges keep forming new occurrences.
std::string StrReplace(std::string& text, const std::string& from, const std::string& to);

// False when text is shorter than prefix; the empty prefix gives true.
bool StartsWith(const std::string& text, const std::string& prefix);
// False when text is shorter than suffix; the empty suffix gives true.
bool EndsWith(const std::string& text, const std::string& suffix);
std::string RemoveChar(const std::string& text, char c);
// The text without any byte that occurs in chars.
std::string RemoveChars(const std::string& text, const std::string& chars);

// Two upper-case hexadecimal digits per byte, high half first.
std::string HexEncode(const std::string& data);
// An odd length gets a "0" in front; each pair gives one byte. A pair that does not begin
// with a hexadecimal digit gives 0; a pair whose second character is not one gives the first
// digit's value.
std::string HexDecode(std::string hex);
// Strict form: false for a null out, an odd length or any non-hexadecimal character (bytes
// already written stay). out must hold hex.size() / 2 bytes.
bool HexToBytes(const std::string& hex, char* out);

// Letters, digits and "-_.~" stay, a blank becomes "+", every other byte "%XX".
std::string UrlEncode(const std::string& text);
// "+" becomes a blank and "%XX" one byte; a "%" without two hexadecimal digits after it is
// copied as it is.
std::string UrlDecode(const std::string& text);

// The five XML entities, each character replaced exactly once.
std::string XmlEscape(const std::string& text);
// "&", "<" and ">" as entities, quotes as they are: enough for the text of an element, and the
// answers a host reads as text change no more than they must.
std::string XmlEscapeText(const std::string& text);
// The five XML entities back, in one left-to-right pass; other "&" sequences stay.
std::string XmlUnescape(const std::string& text);

// Whether code equals one of the "|"-separated pieces of list exactly (whole pieces, case and
// blanks count), as the code lists of the thread parameters (DWLCOD, ELECOD, TIMCOD) are read.
// Empty pieces ("A||B", a leading or trailing "|") are dropped, so an empty code is never
// listed and an empty list lists nothing.
bool IsListedCode(const std::string& list, const std::string& code);

// The whole text against the whole pattern: "?" is any one byte, "*" any run of bytes.
// When the text is used up only a single "*" may be left, so ("a", "a**") and ("", "**")
// do not match while ("", "*") does. Time O(text x pattern). A null argument gives false.
bool WildcardMatch(const char* text, const char* pattern);
// The whole text against an ECMAScript regular expression. An invalid pattern throws
// std::regex_error.
bool RegexMatch(const std::string& text, const std::string& pattern);

// Every byte in 33..126; the empty text gives true.
bool IsVisibleAscii(const std::string& text);
// No control byte other than TAB, LF and CR, and no 0x7F; a byte with the high bit set is
// skipped together with the byte after it. The empty text gives true.
bool IsPlainText(const std::string& text);
// Whether text holds a byte below 0x20 or 0x7F (TAB, LF and CR included).
bool HasControlByte(const std::string& text);

// Seconds since 1970-01-01 00:00:00 UTC from the clock seam, cut to 32 bits.
int GetCurrentSeconds();
// The same seconds, whole.
std::int64_t GetCurrentSeconds64();

// Random values come from the operating system's CSPRNG.
// count random bytes; count <= 0 gives the empty text.
QVString RandomBytes(int count);
// A value from 0 to |n| - 1; n 0 counts as 10.
int RandomNumber(int n);
// printable: count characters of the Base64 alphabet with "="; else RandomBytes(count).
QVString RandomText(int count, bool printable);
// A value from low to high inclusive; a high below low counts as low.
int RandomInRange(int low, int high);

// "0".."9" give the Chinese numeral (capital or lower case, Big5 on code page 950); any other
// byte gives the empty text.
std::string DigitToChinese(char digit, bool capital);

// stamp brought to 14 bytes (filled with "0" or cut) and read as YYYYMMDDhhmmss:
// dashForm "YYYYMMDD-hh[:mm:ss]", else slashForm "YYYY/MM/DD hh[:mm:ss]", else the Chinese
// units "YYYY年MM月DD日hh时[mm分ss秒]".
std::string FormatDateTime14(const std::string& stamp, bool dashForm, bool withTime, bool slashForm);
// An 8-byte YYYYMMDD as "YYYY-MM-DD" (dashForm) or "YYYY年MM月DD日"; any other length gives
// the empty text. The digits are not checked.
std::string FormatDate8(const std::string& date, bool dashForm);
