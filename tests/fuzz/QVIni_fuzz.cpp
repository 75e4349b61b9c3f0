#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/QVIni.h"

namespace {

// A value that the text form can carry unchanged: no blanks at its ends, no item separator
// and no marker text of its own.
bool Representable(const std::string& value) {
    if (!value.empty() && (value.front() == ' ' || value.back() == ' ')) return false;
    return value.find(" ;") == std::string::npos && value.find("<+") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    QVIni ini;
    ini.Parse(text);
    const std::string written = ini.ToString();
    QVIni again;
    again.Parse(written);
    for (const QVString& name : ini.GetSectionNames()) {
        for (const QVString& key : ini.GetKeys(name)) ini.GetKeyByValue(name, ini.GetValue(name, key));
    }

    // Any representable value survives writing and reading, line breaks included.
    if (Representable(text)) {
        QVIni one;
        one.SetValue("S", "V", text);
        QVIni read;
        read.Parse(one.ToString());
        if (read.GetValue("S", "V") != text) std::abort();
    }
    return 0;
}
