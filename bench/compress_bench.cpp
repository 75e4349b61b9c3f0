/*
 * Measures gzip and LZW packing and unpacking on generated, statement-like text, with zlib's
 * one-shot functions as the baseline for gzip. Gzip and zlib work on 8 MiB and LZW on 1 MiB, each
 * text built once and shared. All rates count unpacked bytes, in both directions, so packing and
 * unpacking speeds can be compared directly. The unpacking runs prepare their packed input before
 * the timed loop.
 */
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <string>

#include "security/Compression.h"
#include "security/LzwCodec.h"

namespace {

// Bank answers: repeated XML with changing numbers and GBK text, as statements and receipts are.
std::string AnswerText(std::size_t size) {
    std::string out;
    // The fixed seed makes the text, and so the packed size, the same in every run.
    std::uint32_t seed = 2463534242u;
    while (out.size() < size) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        // The remainders are not zero-padded, so records differ in length as well as in digits: a
        // remainder of 42 adds two characters, 12345678 adds eight.
        out += "<record><ACCNBR>6222" + std::to_string(seed % 100000000) + "</ACCNBR><TRSAMT>" +
               std::to_string(seed % 1000000) + ".00</TRSAMT><NARRAT>工资代发</NARRAT></record>\r\n";
    }
    // The loop stops at or past size, so the cut may fall inside the last record.
    out.resize(size);
    return out;
}

const std::string& EightMiB() {
    static const std::string text = AnswerText(8u << 20);
    return text;
}

const std::string& OneMiB() {
    static const std::string text = AnswerText(1u << 20);
    return text;
}

void SetBytes(benchmark::State& state, std::size_t perIteration) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(perIteration));
}

void BM_GzipCompress(benchmark::State& state) {
    std::string out;
    for (auto _ : state) {
        if (GzipCompress(EightMiB(), out) != 0) state.SkipWithError("GzipCompress failed");
        benchmark::DoNotOptimize(out.data());
    }
    // Original size over packed size: 8 MiB packed to 2 MiB shows 4. An empty result divides by 1
    // instead of zero.
    state.counters["ratio"] = static_cast<double>(EightMiB().size()) / static_cast<double>(out.size() ? out.size() : 1);
    SetBytes(state, EightMiB().size());
}
BENCHMARK(BM_GzipCompress)->Unit(benchmark::kMillisecond);

void BM_BaselineCompress2(benchmark::State& state) {
    const std::string& data = EightMiB();
    // compressBound gives zlib's worst case for this length, so compress2 cannot run out of room.
    std::string out(compressBound(data.size()), '\0');
    for (auto _ : state) {
        // The length goes in as the buffer's capacity and comes back as the packed size. Without
        // this reset the next pass would be offered only the previous result's size.
        uLongf length = out.size();
        compress2(reinterpret_cast<Bytef*>(&out[0]), &length, reinterpret_cast<const Bytef*>(data.data()), data.size(),
                  Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(out.data());
    }
    SetBytes(state, data.size());
}
BENCHMARK(BM_BaselineCompress2)->Unit(benchmark::kMillisecond);

void BM_GzipDecompress(benchmark::State& state) {
    std::string packed;
    GzipCompress(EightMiB(), packed);
    std::string out;
    for (auto _ : state) {
        if (GzipDecompress(packed, out) != 0) state.SkipWithError("GzipDecompress failed");
        benchmark::DoNotOptimize(out.data());
    }
    SetBytes(state, EightMiB().size());
}
BENCHMARK(BM_GzipDecompress)->Unit(benchmark::kMillisecond);

void BM_BaselineUncompress(benchmark::State& state) {
    const std::string& data = EightMiB();
    std::string packed(compressBound(data.size()), '\0');
    uLongf packedLength = packed.size();
    compress2(reinterpret_cast<Bytef*>(&packed[0]), &packedLength, reinterpret_cast<const Bytef*>(data.data()),
              data.size(), Z_DEFAULT_COMPRESSION);
    // uncompress does not grow its output, so the full original length must be there beforehand.
    std::string out(data.size(), '\0');
    for (auto _ : state) {
        uLongf length = out.size();
        uncompress(reinterpret_cast<Bytef*>(&out[0]), &length, reinterpret_cast<const Bytef*>(packed.data()),
                   packedLength);
        benchmark::DoNotOptimize(out.data());
    }
    SetBytes(state, data.size());
}
BENCHMARK(BM_BaselineUncompress)->Unit(benchmark::kMillisecond);

void BM_LzwCompress(benchmark::State& state) {
    std::string out;
    for (auto _ : state) {
        // A codec is built for each pass, so its construction is part of the measured time.
        out = LzwCodec(0, OneMiB()).Compress();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ratio"] = static_cast<double>(OneMiB().size()) / static_cast<double>(out.size() ? out.size() : 1);
    SetBytes(state, OneMiB().size());
}
BENCHMARK(BM_LzwCompress)->Unit(benchmark::kMillisecond);

void BM_LzwDecompress(benchmark::State& state) {
    const std::string packed = LzwCodec(0, OneMiB()).Compress();
    for (auto _ : state) {
        std::string out = LzwCodec(0, packed).Decompress();
        // Only the length is compared, which keeps the check cheap inside the timed loop.
        if (out.size() != OneMiB().size()) state.SkipWithError("LzwCodec::Decompress failed");
        benchmark::DoNotOptimize(out.data());
    }
    SetBytes(state, OneMiB().size());
}
BENCHMARK(BM_LzwDecompress)->Unit(benchmark::kMillisecond);

}  // namespace
