#pragma once
// What the targets over the readers of bank files and platform answers check alike.
#include <libxml/parser.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzcheck {

inline void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

// The structure of an answer the host reads as XML. Its bytes are taken as Latin-1, where each
// is a character, and control bytes as blanks: the host's documents carry a value's bytes as
// they are, whatever the code page.
inline bool WellFormedXml(std::string xml) {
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
