// The draft adapter's request rewrite: the PtcptSgntr marker's element signed by a stub and
// the 200-byte head's length and digest fields brought up to date.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "banks/files/ecd/CEcdBank.h"
#include "security/CMd5.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool Sign(void* context, const std::string& data, std::string& signature, char* /*errBuf*/, int errLen) {
    Check(errLen <= 200);
    signature = *static_cast<const std::string*>(context);
    Check(!data.empty());
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the signature: empty, short, or with markup of its own.
    const std::string signatures[] = {"", "SIG", "<PtcptSgntr>x</PtcptSgntr>"};
    const std::string signature = signatures[data[0] % 3];
    const std::string original(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::string text = original;
    char err[256] = {0};
    const bool ok = CEcdBank::SignEcdsText(text, Sign, const_cast<std::string*>(&signature), err, sizeof err);
    if (!ok) {
        Check(text == original);
        Check(err[0] != '\0');
        return 0;
    }
    if (text == original) return 0;
    Check(text.size() >= 200);
    const std::string body = text.substr(200);
    char length[16];
    std::snprintf(length, sizeof length, "%08zu", body.size());
    Check(text.compare(149, 8, length) == 0);
    Check(text.compare(157, 32, CMd5(body).ToString()) == 0);
    return 0;
}
