#pragma once
#include <string>
#include <vector>

// Cuts text at any of the bytes in delimiterChars and appends the pieces to out. A run of
// delimiters is one cut; a leading delimiter gives an empty first piece, trailing delimiters
// no empty last piece; the empty text gives one empty piece.
void SplitByChars(const std::string& text, const std::string& delimiterChars, std::vector<std::string>& out);

// Format checks of contact fields; they look at the bytes only.
// 4 to 35 bytes with an "@" that is not the last byte.
bool IsEmailLike(const std::string& text);
// 11 digits beginning with "13".
bool IsMobileNumber(const std::string& text);
// 6 to 22 bytes, each a digit, "(", ")", a blank or "-".
bool IsPhoneNumber(const std::string& text);
