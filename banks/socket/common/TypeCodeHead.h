#pragma once
#include <string>

// The ten-digit head with a type code: the zero-filled count of the bytes after the head
// (type code and body), then the two-character type code, then the body.

// True when text's first file_flag element ("<file_flag>" to the first "</file_flag>") holds "1".
bool HasFileFlag(const std::string& text);
// The frame for body with typeCode; throws TException("发送报文过长！") when the count needs
// more than ten digits.
std::string TypeCodeFrame(const std::string& body, const std::string& typeCode);
