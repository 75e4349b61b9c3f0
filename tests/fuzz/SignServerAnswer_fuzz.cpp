/*
 * Feeds arbitrary bytes to ReadSignServerAnswer as the sign server's reply, first for signing,
 * then for verifying, and aborts when result, signature and message disagree.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "security/SignServerMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string answer(reinterpret_cast<const char*>(data), size);

    // This marker shows whether a refused answer wrote to the signature, which must stay as it
    // was.
    std::string signature = "unchanged";
    std::string message;
    if (ReadSignServerAnswer(kSignServerSign, answer, signature, message)) {
        // The signature is exactly what stood between the first pair of tags.
        if (signature.empty() || answer.find("<signed_data>" + signature + "</signed_data>") == std::string::npos) {
            std::abort();
        }
        if (!message.empty()) std::abort();
    } else if (signature != "unchanged" || message.empty()) {
        std::abort();
    }

    signature = "unchanged";
    message.clear();
    if (ReadSignServerAnswer(kSignServerVerify, answer, signature, message)) {
        if (answer.find("</msg>") == std::string::npos || !message.empty()) std::abort();
    } else if (message.empty()) {
        std::abort();
    }
    // Verifying hands out no signature, so the marker must survive success and failure alike.
    if (signature != "unchanged") std::abort();
    return 0;
}
