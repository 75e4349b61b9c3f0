#pragma once
#include <cstddef>
#include <string>

// gzip and zlib over zlib, and ZIP extraction over minizip. Every call works on its own
// streams and buffers; several threads may run them at once.

// Neither gzip function produces more than this many bytes.
inline constexpr std::size_t kGzipOutputLimit = 10485760;

// gzip-wrapped deflate of input at the default level. 0 on success. On failure output is
// emptied and the result is -1 (empty input, a stream error, or no room left for the end of
// the stream), or the count of input bytes left over when the output limit was reached.
int GzipCompress(std::string input, std::string& output);
// Inflates the first gzip member of input (zlib-wrapped and raw deflate data are refused);
// bytes after it are ignored and an empty input gives an empty output. 0 on success. -1 with
// output emptied for damaged data, for a stream cut short, and for one that would inflate to
// more than kGzipOutputLimit bytes.
int GzipDecompress(std::string input, std::string& output);
// zlib-wrapped deflate at the default level; on failure output is left as it was.
bool ZlibCompress(const std::string& input, std::string& output);

// Extracts every entry of the ZIP archive into destination (created when missing); an empty
// destination means the current folder. Entries whose names would leave the destination are
// skipped. Throws TException with the reason when the archive cannot be read or an entry's data
// is damaged (the file of that entry removed; files already written stay), and when the
// destination holds a "." or ".." level or the archive is over the bounds of CZipExtractor.h
// (nothing of it left written).
bool ExtractZipToFolder(const char* archivePath, const char* destination);
// ExtractZipToFolder for callers with an error buffer: false with the reason in errBuf (cut to
// errLen and NUL-terminated). Never throws.
bool UnzipFile(const std::string& archivePath, const std::string& destination, char* errBuf, int errLen);
