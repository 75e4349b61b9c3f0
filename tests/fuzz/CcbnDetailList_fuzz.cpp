// A bank's TX answer, as arbitrary as a broken or hostile bank can make it, through CCB N's
// detail-list escaping alone: it must end, never shrink the text, and leave a text without a
// DETAILLIST element as it is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "banks/socket/CCcbnBank.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    const std::string escaped = Norvabank::CCcbnBank::EscapeDetailList(reply);
    if (escaped.size() < reply.size()) std::abort();
    if (reply.find("<DETAILLIST>") == std::string::npos && escaped != reply) std::abort();
    return 0;
}
