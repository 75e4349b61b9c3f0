#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/IniXml.h"
#include "foundation/QVIniPlus.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    QVIniPlus document;
    document.Parse(text);
    QVIniPlus again;
    again.Parse(document.ToString());
    QVIniPlus lines;
    lines.ParseLines(text);

    // Keys read from the text form hold no "=", so the XML form carries the document exactly;
    // only section names that would need escaping are refused.
    const std::string xml = IniPlusToXml(document);
    if (!xml.empty()) {
        QVIniPlus read;
        if (!XmlToIniPlus(xml, read) || read != document) std::abort();
    }
    for (const QVString& name : document.GetSectionNames()) {
        document.GetSectionKeys(name);
        document.GetValue(name, "K", document.GetRecordCount(name) - 1);
    }
    return 0;
}
