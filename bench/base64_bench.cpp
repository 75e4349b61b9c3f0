/*
 * Measures Base64 encoding and decoding of 1 MiB beside OpenSSL's block functions on the same
 * bytes. The input and its encoded form are each built once, on first use, and then shared, so
 * library and baseline see identical data. Encoding rates count raw bytes and decoding rates count
 * Base64 characters, so compare a rate with its own baseline and not across the two directions.
 */
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>

#include "foundation/Base64.h"

namespace {

// 1 MiB of bytes that look random, as enciphered log lines and signatures do.
const std::string& Data() {
    static const std::string data = [] {
        std::string d(1u << 20, '\0');
        // A fixed, non-zero seed gives the same bytes in every run; from zero the shifts and xors
        // below would yield only zeros.
        unsigned x = 2463534242u;
        for (char& c : d) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x);
        }
        return d;
    }();
    return data;
}

const std::string& Text() {
    static const std::string text = Base64Encode(Data());
    return text;
}

void SetBytes(benchmark::State& state, std::size_t perIteration) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(perIteration));
}

void BM_Base64Encode(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Base64Encode(Data()));
    SetBytes(state, Data().size());
}
BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMicrosecond);

void BM_BaselineEvpEncodeBlock(benchmark::State& state) {
    const std::string& data = Data();
    for (auto _ : state) {
        // Four characters for each started group of three bytes, plus the terminating NUL that
        // EVP_EncodeBlock writes: 1,048,576 bytes need 1,398,104 + 1.
        std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                        reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
        benchmark::DoNotOptimize(out.data());
    }
    SetBytes(state, data.size());
}
BENCHMARK(BM_BaselineEvpEncodeBlock)->Unit(benchmark::kMicrosecond);

void BM_Base64Decode(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Base64Decode(Text()));
    SetBytes(state, Text().size());
}
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMicrosecond);

void BM_Base64DecodeLenient(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Base64DecodeLenient(Text()));
    SetBytes(state, Text().size());
}
BENCHMARK(BM_Base64DecodeLenient)->Unit(benchmark::kMicrosecond);

void BM_BaselineEvpDecodeBlock(benchmark::State& state) {
    const std::string& text = Text();
    for (auto _ : state) {
        // Every four characters fill three bytes, since EVP_DecodeBlock writes padding out as zero
        // bytes; the buffer must hold those too.
        std::string out(3 * (text.size() / 4), '\0');
        const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        if (n < 0) {
            state.SkipWithError("EVP_DecodeBlock failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    SetBytes(state, text.size());
}
BENCHMARK(BM_BaselineEvpDecodeBlock)->Unit(benchmark::kMicrosecond);

}  // namespace
