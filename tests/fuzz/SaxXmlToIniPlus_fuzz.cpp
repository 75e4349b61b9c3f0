#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/IniXml.h"
#include "foundation/QVIniPlus.h"
#include "foundation/QVIniPlusSAXHandler.h"

namespace {

// Texts that go through the writer and the parser unchanged: printable ASCII only (the parser
// turns blanks other than ' ' in attribute values into ' ', and GBK round trips through UTF-8
// are not the point here).
bool Plain(const std::string& text) {
    for (const unsigned char c : text) {
        if (c < 0x20 || c >= 0x7f) return false;
    }
    return true;
}

bool AllPlain(const QVIniPlus& document) {
    for (const auto& section : document) {
        if (!Plain(section.first)) return false;
        for (const QVProperty& record : section.second) {
            for (const auto& entry : record) {
                if (!Plain(entry.first) || !Plain(entry.second)) return false;
            }
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string xml(reinterpret_cast<const char*>(data), size);
    QVIniPlus document;
    char err[256];
    if (!SaxXmlToIniPlus(xml, document, err, sizeof err)) {
        if (err[0] == '\0') std::abort();  // every refusal says why
        return 0;
    }
    // What the parser read, written and read again, is the same document.
    const std::string written = IniPlusToXml(document);
    if (!written.empty() && AllPlain(document)) {
        QVIniPlus again;
        if (!SaxXmlToIniPlus(written, again, err, sizeof err) || again != document) std::abort();
    }
    return 0;
}
