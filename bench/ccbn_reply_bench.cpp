// The CCB N reply step (ampersands escaped, then every detail entry's free-text fields) on a
// 1 MiB answer of 10,000 DETAILINFO entries, beside one plain copy of the same text: the step
// must stay linear in the answer's size.
#include <benchmark/benchmark.h>

#include <string>

#include "banks/socket/CCcbnBank.h"

namespace {

// Reaches the protected reply step.
class ReplyStep : public Norvabank::CCcbnBank {
public:
    bool Run(const std::string& reply, char** out, char* errBuf, int errLen) {
        return PostRequestRevDataHandle(reply, out, errBuf, errLen);
    }
};

std::string DetailAnswer() {
    std::string text = "<TX><RETURN_CODE>000000</RETURN_CODE><DETAILLIST>";
    const std::string entry = "<DETAILINFO><CRE_TYP>a<b</CRE_TYP><MESSAGE>x>y & z</MESSAGE><ACC_NAME1>n</ACC_NAME1>"
                              "<DET>" + std::string(60, 'd') + "</DET></DETAILINFO>";
    while (text.size() + entry.size() < (1u << 20) - 40) text += entry;
    return text + "</DETAILLIST></TX>";
}

void BM_CcbnReplyStep(benchmark::State& state) {
    const std::string answer = DetailAnswer();
    ReplyStep bank;
    char err[256] = {0};
    for (auto _ : state) {
        char* out = nullptr;
        benchmark::DoNotOptimize(bank.Run(answer, &out, err, sizeof err));
        bank.FreeBuffer(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(answer.size()));
}
BENCHMARK(BM_CcbnReplyStep);

void BM_PlainCopyOfTheAnswer(benchmark::State& state) {
    const std::string answer = DetailAnswer();
    for (auto _ : state) {
        std::string copy = answer;
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(answer.size()));
}
BENCHMARK(BM_PlainCopyOfTheAnswer);

}  // namespace
