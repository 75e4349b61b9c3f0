#pragma once
// What the targets over the readers of bank files and platform answers check alike.
#include <libxml/parser.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/FileUtils.h"

namespace fuzzcheck {

inline void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

// A new folder /tmp/<name>-XXXXXX of the target's own, removed with all it holds when the
// program ends.
inline std::string ScratchFolder(const char* name) {
    static std::vector<std::string> made;
    static std::once_flag removal;
    std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
    Check(mkdtemp(&pattern[0]) != nullptr, "cannot make the scratch folder");
    made.push_back(pattern);
    std::call_once(removal, [] {
        std::atexit([] {
            for (const std::string& folder : made) DeleteDirectory(folder, true);
        });
    });
    return pattern;
}

// The input read from the front: a byte, or n bytes (fewer at the end); 0 and "" past it.
struct ByteInput {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::uint8_t Byte() { return at < size ? data[at++] : 0; }
    std::string Bytes(std::size_t n) {
        n = std::min(n, size - at);
        std::string text(reinterpret_cast<const char*>(data) + at, n);
        at += n;
        return text;
    }
};

// The structure of an answer the host reads as XML. Its bytes are taken as Latin-1, where each
// is a character, and control bytes as blanks: the host's documents carry a value's bytes as
// they are, whatever the code page.
inline bool WellFormedXml(std::string xml) {
    // The declared encoding gives way to Latin-1 (libxml2 follows a declaration over the
    // encoding it is handed).
    if (xml.compare(0, 5, "<?xml") == 0) {
        const std::size_t end = xml.find("?>");
        if (end == std::string::npos) return false;
        xml.replace(0, end + 2, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
    }
    for (char& c : xml) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 && c != '\t' && c != '\n' && c != '\r') c = ' ';
    }
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "ISO-8859-1",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return false;
    xmlFreeDoc(doc);
    return true;
}

}  // namespace fuzzcheck
