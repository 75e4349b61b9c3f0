#pragma once
#include <cstddef>
#include <string>

namespace platform {

// Code-page numbers as the host knows them.
constexpr unsigned kCodePageAnsi = 0;      // the system's ANSI code page, whatever it is now
constexpr unsigned kCodePageGbk = 936;
constexpr unsigned kCodePageBig5 = 950;
constexpr unsigned kCodePageUtf16 = 1200;  // little-endian UTF-16
constexpr unsigned kCodePageUtf8 = 65001;

// The ANSI code page: NORVABANK_ACP when set to a number, else 936 (GBK). Read on every call.
unsigned AnsiCodePage();

// Converts bytes in code page `from` into UTF-16. Bytes that are not valid in `from`
// each become '?', as the platform's default character did; never fails.
std::u16string MultiByteToUtf16(const char* data, std::size_t length, unsigned from);
// Converts UTF-16 into code page `to`; characters `to` cannot represent, and unpaired
// surrogates, become '?'. Never fails.
std::string Utf16ToMultiByte(const char16_t* data, std::size_t length, unsigned to);
// Direct conversion between two byte code pages with the same replacement rules as
// going through UTF-16, in one pass.
std::string ConvertCodePage(const char* data, std::size_t length, unsigned from, unsigned to);

}  // namespace platform
