/*
 * Times QVString's Replace putting CR LF between adjoining elements of a message of about 1 MiB,
 * beside a find and append loop doing the same on std::string. Both read one message built once
 * and report their rate over the input length, not the longer output.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/QVString.h"

namespace {

// A 1 MiB host message of short elements, as the request log sees it.
const std::string& Message() {
    static const std::string text = [] {
        std::string s = "<KPXDATA>";
        while (s.size() < (1u << 20)) s += "<ACCNBR>6222020200112233</ACCNBR><TRSAMT>100.00</TRSAMT>";
        return s + "</KPXDATA>";
    }();
    return text;
}

void BM_QVStringReplace(benchmark::State& state) {
    const QVString message(Message());
    for (auto _ : state) benchmark::DoNotOptimize(message.Replace("><", ">\r\n<"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Message().size()));
}
BENCHMARK(BM_QVStringReplace);

// Baseline: a plain find/append loop on std::string.
void BM_BaselineFindAppend(benchmark::State& state) {
    const std::string& message = Message();
    for (auto _ : state) {
        std::string out;
        std::size_t start = 0, pos;
        // For "<a><b>" the match is at 2: "<a" and the replacement are appended, start becomes 4,
        // and the tail "b>" completes the result.
        while ((pos = message.find("><", start)) != std::string::npos) {
            out.append(message, start, pos - start);
            out += ">\r\n<";
            start = pos + 2;
        }
        // Copies what follows the last match, or the whole message if there was none.
        out.append(message, start, std::string::npos);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Message().size()));
}
BENCHMARK(BM_BaselineFindAppend);

}  // namespace
