#pragma once
#include <cstddef>
#include <string>

// Undoes the Content-Encoding of an HTTP body: "gzip" or "x-gzip" (every member in turn),
// "deflate" (zlib-wrapped, or raw deflate as some servers send it), "identity" or empty (the
// body as it is); names in any letter case, a list of codings undone from the last. False with
// the reason in *error for another coding, damaged data or a result above limit bytes; body
// is replaced only on success.
bool DecodeContent(const std::string& encoding, std::string& body, std::size_t limit, std::string* error);
