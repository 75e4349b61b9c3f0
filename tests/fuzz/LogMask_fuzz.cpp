// Log texts carry whatever the host and the banks sent. Input: before, NUL, attributes, NUL,
// after. A secret planted as an element or a record value between arbitrary texts, or as a
// JSON member before one, never survives the masking step, and masking a masked text changes
// nothing more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/LogMask.h"

namespace {

const char kSecret[] = "Zq7SecretKx";

void MustHide(const std::string& masked) {
    if (masked.find(kSecret) != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (input.find(kSecret) != std::string::npos) return 0;
    const std::size_t first = input.find('\0');
    const std::size_t second = first == std::string::npos ? std::string::npos : input.find('\0', first + 1);
    const std::string before = input.substr(0, first);
    std::string attributes = first == std::string::npos ? "" : input.substr(first + 1, second - first - 1);
    const std::string after = second == std::string::npos ? "" : input.substr(second + 1);
    // Attributes that held "<" or ended in "/" would make another tag, not this one's.
    for (char& c : attributes) {
        if (c == '<') c = ' ';
    }
    if (!attributes.empty() && attributes.back() == '/') attributes.back() = ' ';
    const std::string tags = "LGNPWD|PASSWD";

    const std::string element = before + "<pAsSwD" + (attributes.empty() ? "" : " " + attributes) + ">" + kSecret +
                                "</PASSWD>" + after;
    MustHide(MaskTaggedElements(element, tags));
    // The init line keeps its elements: its secrets are masked by key.
    if (element.find("[Init]:") == std::string::npos) MustHide(MaskLogText(element, tags, "", "ICB", "A"));
    const std::string record = before + "LGNPWD=" + kSecret + " ;" + after;
    MustHide(MaskSecretValues(record));
    MustHide(MaskLogText(record, tags, "", "ICB", "A"));
    // A JSON member of a secret name, with anything after it.
    const std::string json = "{\"userPassword\" : \"" + std::string(kSecret) + "\"}" + after;
    MustHide(MaskSecrets(json));
    MustHide(MaskLogText(json, tags, "", "ICB", "A"));

    const std::string tagged = MaskTaggedElements(input, tags);
    if (MaskTaggedElements(tagged, tags) != tagged) std::abort();
    const std::string secrets = MaskSecrets(input);
    if (MaskSecrets(secrets) != secrets) std::abort();
    return 0;
}
