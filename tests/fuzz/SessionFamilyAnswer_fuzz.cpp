// Bank answers handed to the answer steps of the session, BOC and CCB/T adapters. The first
// byte picks the step, the rest is the answer; each step states what must hold for any answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "banks/http/CBocBank.h"
#include "banks/http/CCcbtBank.h"
#include "banks/http/CHfbBank.h"
#include "banks/http/common/SessionFamily.h"
#include "foundation/Base64.h"
#include "foundation/QVString.h"

namespace {

// The session login's split: the id and the rest are pieces of the answer, never more.
void SessionSplit(const std::string& answer) {
    std::string id;
    std::string rest;
    const bool split = sessionbank::SplitSessionAnswer(answer, id, rest);
    if (answer.find("|<") == std::string::npos) {
        if (!split || !id.empty() || rest != answer) std::abort();
        return;
    }
    if (!split) return;
    if (id.empty() || rest.empty() || answer.find(id) == std::string::npos || answer.find(rest) == std::string::npos) {
        std::abort();
    }
}

// HFB's answer step: without a signed part the host gets the answer as it came.
class HfbProbe : public CHfbBank {
public:
    HfbProbe() : CHfbBank(4) {}
    using CHfbBank::PostRequestRevDataHandle;
};

void HfbReply(const std::string& answer) {
    static HfbProbe* probe = new HfbProbe;
    char* out = nullptr;
    char err[256] = {0};
    const bool handled = probe->PostRequestRevDataHandle(answer, &out, err, sizeof err);
    const bool signedPart = !GetStringBetween(answer, "<signMsgBank>", "</signMsgBank>", false).empty();
    if (!signedPart && (!handled || !out || std::memcmp(out, answer.data(), answer.size()) != 0)) std::abort();
    if (handled != (out != nullptr)) std::abort();
    probe->FreeBuffer(out);
}

// CCB/T's length-prefixed reply: a converted reply carries both parts, whole, in Base64.
void CcbtReply(const std::string& reply) {
    std::string answer;
    std::string reason;
    if (!ConvertCcbtReply(reply, answer, reason)) {
        if (reason.empty() && reply.size() >= 10) std::abort();
        return;
    }
    const std::string sign = Base64Decode(GetStringBetween(answer, "<sign>", "</sign>", false));
    const std::string data = Base64Decode(GetStringBetween(answer, "<data>", "</data>", false));
    if (reply.size() < 10 || reply.substr(10) != sign + data) std::abort();
}

// BOC's rspcod: no blank at either end, and never longer than the element's text.
void BocCode(const std::string& answer) {
    const std::string code = Norvabank::BocResponseCode(answer);
    if (!code.empty() && (code.front() == ' ' || code.back() == ' ')) std::abort();
    if (code.size() > GetStringBetween(answer, "<rspcod>", "</rspcod>", false).size()) std::abort();
}

void (*const kSteps[])(const std::string&) = {SessionSplit, HfbReply, CcbtReply, BocCode};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t step = data[0] % (sizeof kSteps / sizeof kSteps[0]);
    kSteps[step](std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
}
