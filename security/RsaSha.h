#pragma once
#include <string>

// RSA (PKCS#1 v1.5) and SHA helpers over OpenSSL. Every key, context and buffer taken from
// the library is released before a function returns; none keeps state between calls.

// Generated keys have at least this many bits.
constexpr int kMinRsaKeyBits = 2048;

// The PKCS#8 PEM text around a bare Base64 body: begin line, the body in lines of 64
// characters, each line (begin line included) followed by CR LF, then the end line with no
// line end.
std::string MakePrivateKeyPem(const std::string& body);

// Deciphers cipher (PKCS#1 v1.5 padding) with the private key whose bare PKCS#8 body is given.
// The plain bytes, zero bytes included; empty on any failure or empty input.
std::string RsaPrivateDecrypt(const std::string& privateKeyBody, const std::string& cipher);

// The signing functions put a Base64 (or raw) SHA-1 / SHA-256 signature out and replace
// message with one of "签名成功。", "读取秘钥文件失败，请确认私钥密码。" (file form),
// "加载秘钥失败。" (text forms), "初始化秘钥失败。" or "签名失败。".

// Signs the SHA-1 digest of data with the RSA private key in the PEM file keyPath, which may
// be enciphered with passPhrase.
bool RsaSignSha1File(const std::string& keyPath, const std::string& passPhrase, const std::string& data,
                     std::string& signature, std::string& message);
// The same with the key given as PEM text in memory (a key that must never touch the disk
// deciphered).
bool RsaSignSha1Pem(const std::string& privateKeyPem, const std::string& passPhrase, const std::string& data,
                    std::string& signature, std::string& message);
// Signs the SHA-256 digest with an unenciphered RSA private key in PEM text (PKCS#1 or PKCS#8).
// The password plays no part; an enciphered key text does not load.
bool RsaSignSha256(const std::string& privateKeyPem, const std::string& password, const std::string& data,
                   std::string& signature, std::string& message);
// The same on length bytes of data, handing out the raw signature as a new[] array that the
// caller delete[]s. A key that does not load leaves *signature untouched; a failed signature
// sets it to null.
bool RsaSignSha256Raw(const std::string& privateKeyPem, const char* data, int length, unsigned char** signature,
                      int* signatureLength, std::string& message);

// Checks a Base64 SHA-256 signature of data against a PKCS#1 "RSA PUBLIC KEY" PEM text:
// 1 valid, 0 invalid or the key unusable, -1 when the check itself fails.
int RsaVerifySha256(const std::string& publicKeyPem, const std::string& data, const std::string& signatureBase64);

// Writes a new RSA key pair (exponent 65537; bits below kMinRsaKeyBits are raised to it): the
// public key as PKCS#1 PEM with LF line ends, the private key as unenciphered PKCS#1 PEM with
// CR LF line ends in a file readable by its owner only. False when any step fails.
bool GenerateRsaKeyFiles(const std::string& privateKeyPath, const std::string& publicKeyPath,
                         int bits = kMinRsaKeyBits);

// SHA-1 of data as 40 lower-case hexadecimal characters or, without hex, the 20 raw bytes,
// replacing out. Empty data is false and leaves out as it was.
bool Sha1Digest(const std::string& data, std::string& out, bool hex);
// SHA-256 of data (empty data included) as 64 lower-case hexadecimal characters, replacing
// out; false, out unchanged, when the digest fails.
bool Sha256Hex(const std::string& data, std::string& out);
// Sha256Hex of the whole file read in binary; false when it cannot be read.
bool Sha256FileHex(const std::string& path, std::string& out);
