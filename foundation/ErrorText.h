#pragma once
#include <string>

// Puts a failure text into a caller's buffer: cut to errLen - 1 bytes without splitting a
// double-byte character, always NUL-terminated. A null buffer or errLen <= 0 writes nothing.
// Allocates nothing, so it is safe in a handler for std::bad_alloc.
void SetErrorText(char* errBuf, int errLen, const char* text) noexcept;
void SetErrorText(char* errBuf, int errLen, const std::string& text) noexcept;
// prefix immediately followed by reason.
void SetErrorText(char* errBuf, int errLen, const char* prefix, const char* reason) noexcept;
