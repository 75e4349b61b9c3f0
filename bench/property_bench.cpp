/*
 * Measures how fast a parameter text is parsed into a QVProperty and written back, each beside a
 * simpler hand-written loop. All four benchmarks start from one text that is built once, and all
 * report their rate over its length. The concatenation baseline walks a QVProperty, not a plain
 * map, so both writers read the same container.
 */
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "foundation/QVProperty.h"

namespace {

// A thread's init text as the host sends it: about 60 six-letter keys, some 2 KiB.
const std::string& InitText() {
    static const std::string text = [] {
        const char* const fixed[] = {"BNKTYP=ICB", "BNKVER=A", "SERVIP=127.0.0.1", "SENDPT=8080",
                                     "TIMOUT=60", "TRSTYP=4", "SFTPIP=10.1.2.3", "NEWCOM=true",
                                     "NONBLK=false", "CONSTD=N", "LOGMAX=10240", "BUSITV=3"};
        std::string s;
        for (const char* item : fixed) s += std::string(item) + " ;";
        // Stops at 2008 bytes or just past it, which leaves room for the closing entry near the 2
        // KiB mark.
        for (int i = 0; s.size() < 2048 - 40; ++i) {
            std::string key = "PARAM";
            key += static_cast<char>('A' + i % 26);
            // Overwrites the final M of PARAM, so the last two letters count in base 26: i = 0
            // gives PARAAA and i = 27 gives PARABB. The keys stay distinct, so no entry replaces
            // another.
            key[4] = static_cast<char>('A' + i / 26);
            s += key + "=D:\\Norvabank\\files\\inbox\\" + std::to_string(i) + " ;";
        }
        return s + "MSGTXT=first<+Rx7Ytsc/>second";
    }();
    return text;
}

void BM_QVPropertyParse(benchmark::State& state) {
    for (auto _ : state) {
        QVProperty record;
        record.Parse(InitText());
        benchmark::DoNotOptimize(record);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(InitText().size()));
}
BENCHMARK(BM_QVPropertyParse);

void BM_QVPropertyToString(benchmark::State& state) {
    // Parsed before the loop, so only the writing is timed.
    const QVProperty record(InitText());
    for (auto _ : state) benchmark::DoNotOptimize(record.ToString(" ;", false, true));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(InitText().size()));
}
BENCHMARK(BM_QVPropertyToString);

// Baseline: split at " ;" and at the first "=" into a plain map, no trimming or markers.
void BM_BaselineSplitIntoMap(benchmark::State& state) {
    const std::string& text = InitText();
    for (auto _ : state) {
        std::map<std::string, std::string> record;
        std::size_t start = 0;
        while (start < text.size()) {
            // For "A=1 ;B=2" the first pass finds end 3 and stores A with 1, then start becomes 5.
            // The second finds no separator, takes end 8 and stores B with 2; start becomes 10 and
            // the loop ends.
            std::size_t end = text.find(" ;", start);
            if (end == std::string::npos) end = text.size();
            const std::size_t equal = text.find('=', start);
            // An item without "=" is skipped: the search then yields a position in a later item or
            // npos, and neither is below end. Further "=" signs stay in the value, and a repeated
            // key keeps its last value.
            if (equal < end) record[text.substr(start, equal - start)] = text.substr(equal + 1, end - equal - 1);
            start = end + 2;
        }
        benchmark::DoNotOptimize(record);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_BaselineSplitIntoMap);

// Baseline: plain string concatenation of the same entries, no marker escaping.
void BM_BaselineConcatenate(benchmark::State& state) {
    const QVProperty record(InitText());
    for (auto _ : state) {
        std::string out;
        for (const auto& entry : record) {
            // Puts the separator between entries only. After the first entry out holds at least
            // "=", so this test works even for an empty key and value.
            if (!out.empty()) out += " ;";
            out += entry.first;
            out += '=';
            out += entry.second;
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(InitText().size()));
}
BENCHMARK(BM_BaselineConcatenate);

}  // namespace
