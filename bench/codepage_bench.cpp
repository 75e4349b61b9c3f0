/*
 * Measures the in-place conversions between GBK and UTF-8 beside a bare iconv call on the same
 * input. The GBK text is built once, and the UTF-8 text is derived from it with AnsiToUtf8, so
 * that converter also prepares the input of the opposite direction. Rates count input bytes, so
 * the two directions have different totals.
 */
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <string>

#include "foundation/Encoding.h"

namespace {

// 1 MiB of GBK: a bank answer with Chinese names and remarks between ASCII tags.
const std::string& GbkText() {
    static const std::string text = [] {
        std::string s;
        while (s.size() < (1u << 20)) s += "<ACCNAM>上海浦东发展有限公司</ACCNAM><NUSAGE>货款，请查收。</NUSAGE>";
        s.resize(1u << 20);
        s.resize(s.size() - 80);  // end on a whole character
        s += "<ACCNAM>1</ACCNAM>";
        return s;
    }();
    return text;
}

const std::string& Utf8Text() {
    static const std::string text = [] {
        std::string s = GbkText();
        AnsiToUtf8(s);
        return s;
    }();
    return text;
}

// The copy is taken out of the timing: the converters work in place.
void ConvertInPlace(benchmark::State& state, const std::string& input, void (*convert)(std::string&)) {
    std::string text;
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass needs the unconverted input again, because the pass before left its result in
        // text.
        text = input;
        state.ResumeTiming();
        convert(text);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}

// Baseline: one iconv call over the same bytes into a buffer that is already large enough.
void RawIconv(benchmark::State& state, const std::string& input, const char* from, const char* to) {
    iconv_t cd = iconv_open(to, from);
    // iconv_open reports failure as -1 cast to iconv_t, not as null.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    // Twice the input is enough both ways: a two-byte GBK character takes at most three bytes in
    // UTF-8, and ASCII stays one byte.
    std::string out(input.size() * 2, '\0');
    for (auto _ : state) {
        // A call without input puts the descriptor back in its initial state, so one descriptor
        // serves every pass.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(input.data());
        std::size_t inLeft = input.size();
        // iconv advances both pointers and lowers both counts, so all four are set afresh in each
        // pass.
        char* dst = &out[0];
        std::size_t dstLeft = out.size();
        if (iconv(cd, &in, &inLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1)) {
            state.SkipWithError("iconv failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}

void BM_AnsiToUtf8(benchmark::State& state) { ConvertInPlace(state, GbkText(), AnsiToUtf8); }
BENCHMARK(BM_AnsiToUtf8)->Unit(benchmark::kMicrosecond);

void BM_BaselineIconvGbkToUtf8(benchmark::State& state) { RawIconv(state, GbkText(), "GBK", "UTF-8"); }
BENCHMARK(BM_BaselineIconvGbkToUtf8)->Unit(benchmark::kMicrosecond);

void BM_Utf8ToAnsi(benchmark::State& state) { ConvertInPlace(state, Utf8Text(), Utf8ToAnsi); }
BENCHMARK(BM_Utf8ToAnsi)->Unit(benchmark::kMicrosecond);

void BM_BaselineIconvUtf8ToGbk(benchmark::State& state) { RawIconv(state, Utf8Text(), "UTF-8", "GBK"); }
BENCHMARK(BM_BaselineIconvUtf8ToGbk)->Unit(benchmark::kMicrosecond);

}  // namespace
