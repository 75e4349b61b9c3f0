// Bank and signer answers handed to the answer steps of the HTTP adapters. The first byte
// picks the step from the table, the rest is the answer; each step states what must hold for
// any answer. A new step is a new row.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "banks/http/CFhbBank.h"

namespace {

// CFhbBank's answer step: any bytes reach the host exactly as they came, empty ones too.
class FhbProbe : public CFhbBank {
public:
    FhbProbe() : CFhbBank(4) {}
    using CFhbBank::PostRequestRevDataHandle;
};

void FhbReply(const std::string& answer) {
    static FhbProbe* probe = new FhbProbe;
    char* out = nullptr;
    char err[256] = {0};
    if (!probe->PostRequestRevDataHandle(answer, &out, err, sizeof err) || !out) std::abort();
    if (std::memcmp(out, answer.data(), answer.size()) != 0 || out[answer.size()] != '\0') std::abort();
    probe->FreeBuffer(out);
}

struct AnswerStep {
    const char* name;
    void (*run)(const std::string& answer);
};

const AnswerStep kSteps[] = {
    {"CFhbBank reply", FhbReply},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const AnswerStep& step = kSteps[data[0] % (sizeof kSteps / sizeof kSteps[0])];
    step.run(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    return 0;
}
