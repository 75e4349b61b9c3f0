#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/IniXml.h"
#include "foundation/QVIniPlus.h"

namespace {

// The reader finds value=" anywhere in an Attribute element, so a key ending in value= is the
// one text the form cannot carry back.
bool KeysReadBack(const QVIniPlus& document) {
    for (const auto& section : document) {
        for (const QVProperty& record : section.second) {
            for (const auto& entry : record) {
                if (entry.first.find("value=") != std::string::npos) return false;
            }
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string xml(reinterpret_cast<const char*>(data), size);

    QVIniPlus document;
    XmlToIniPlus(xml, document);
    const std::string written = IniPlusToXml(document);
    if (!written.empty() && KeysReadBack(document)) {
        QVIniPlus read;
        if (!XmlToIniPlus(written, read) || read != document) std::abort();
    }

    std::string text = xml;
    XmlValueEscape(text);
    if (text.find_first_of("\r\n\"'<>") != std::string::npos) std::abort();
    XmlValueUnescape(text);
    if (text != xml) std::abort();
    XmlValueUnescape(text);
    if (text.size() > xml.size()) std::abort();
    return 0;
}
