#pragma once
#include <string>

// Base64 in the standard alphabet with "=" padding and no line breaks.

// Encodes length bytes of data into out, which has room for outLength bytes and is cleared
// first. Only whole groups of 4 characters that fit are written. Returns the number of
// characters written; with a null out or outLength <= 0 returns the size needed instead.
// A null data or length <= 0 gives 0, and so does a size that would not fit an int.
int Base64EncodeBuffer(const char* data, int length, char* out, int outLength);
std::string Base64Encode(const std::string& data);

// Strict: the length must be a multiple of 4 and every character in the alphabet or "=",
// with padding only at the end. Anything else gives the empty text.
std::string Base64Decode(const std::string& text);
// Lenient: skips bytes outside the alphabet (line breaks, blanks) and stops at the first
// "="; the length need not be a multiple of 4. A cut-off last group gives the empty text.
std::string Base64DecodeLenient(const std::string& text);
