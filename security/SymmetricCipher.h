#pragma once
#include <string>

// AES and triple DES in ECB mode on strings of raw bytes. Callers that carry the result as
// text apply Base64 or hexadecimal themselves. No function keeps state between calls.

// AES: the key's length picks the variant (16, 24 or 32 bytes); any other length is false.

// Pads with N bytes of value N (1 to 16, a whole block when the length is already a multiple
// of 16) and enciphers block by block. output is emptied first.
bool AesEncryptEcb(const std::string& plain, std::string& output, const std::string& key);
// Deciphers and drops the pad length that the last byte names. Only that byte is checked:
// above 16 is false, 0 removes nothing. output is emptied first and stays empty on failure.
bool AesDecryptEcb(const std::string& cipher, std::string& output, const std::string& key);
// Pads with zero bytes up to a multiple of 16 (none when already one) and appends the
// enciphered blocks to output, which is not emptied.
bool AesEncryptEcbZeroPad(const std::string& plain, std::string& output, const std::string& key);
// Appends, for each whole block, its deciphered bytes up to the first zero byte; a trailing
// part shorter than a block is ignored. output is not emptied. True whenever the key fits.
bool AesDecryptEcbZeroPad(const std::string& cipher, std::string& output, const std::string& key);

// Triple DES (DES-EDE3, ECB, no IV) with the standard block padding, key exactly 24 bytes.
// On failure output is empty and errBuf (cut to errLen) names the step that failed.
bool TripleDesEncrypt(const std::string& key, const std::string& plain, std::string& output, char* errBuf,
                      int errLen);
bool TripleDesDecrypt(const std::string& key, const std::string& cipher, std::string& output, char* errBuf,
                      int errLen);
