#pragma once
#include <string>

// Conversions between the ANSI code page (GBK unless NORVABANK_ACP says otherwise), UTF-8 and
// wide texts. Characters the target cannot hold become '?'; none of these fails on content.

// Converts text in place from the ANSI code page to UTF-8. The text is read up to its first
// NUL byte: anything after an embedded NUL is dropped.
void AnsiToUtf8(std::string& text);
// Converts text in place from UTF-8 to the ANSI code page, read up to its first NUL as above.
void Utf8ToAnsi(std::string& text);
// Converts count wide characters (one code point each) to the ANSI code page. A count of -1
// converts up to and including the terminating NUL, which then ends the result as a NUL
// byte. A null text, a count of 0 or a count below -1 gives the empty text.
std::string WideToAnsi(const wchar_t* text, int count);

// True when the system's ANSI code page is 950 (Big5). Read on every call; no state.
bool IsBig5CodePage();
// True when the system's ANSI code page is 936 (GBK). Read on every call; no state.
bool IsGbkCodePage();
