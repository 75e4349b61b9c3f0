/*
 * Measures how fast QVXmlDocument loads a bank answer and reads two elements near its start and
 * end, beside libxml2 parsing the same text. Both benchmarks share one string that is built on
 * first use and then kept. Both report bytes per second over that string's own size, so their
 * rates can be compared directly.
 */
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>

#include "foundation/QVXmlDocument.h"
#include "platform/CodePage.h"

namespace {

// A 200 KiB bank answer in GBK: a head, then a statement of rows with Chinese names and memos.
const std::string& BankAnswer() {
    static const std::string text = [] {
        std::string s =
            "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<ap><head><tr_code>310201</tr_code>"
            "<ret_code>0000</ret_code><ret_info>交易成功</ret_info></head><body><rows>";
        // The size is tested before each row, so the text passes 204800 bytes by at most one row
        // plus the closing tags.
        for (int i = 0; s.size() < 200 * 1024; ++i) {
            s += "<row><acno>62220202001122" + std::to_string(1000 + i % 9000) +
                 "</acno><name>上海某某贸易有限公司</name><amount>" + std::to_string(i * 7 % 100000) +
                 ".00</amount><memo>货款 &amp; 运费 第" + std::to_string(i) + "笔</memo></row>";
        }
        return s + "</rows><total>end</total></body></ap>";
    }();
    return text;
}

void BM_QVXmlDocumentLoadAndRead(benchmark::State& state) {
    const std::string& answer = BankAnswer();
    char err[256];
    for (auto _ : state) {
        QVXmlDocument doc;
        if (!doc.LoadXmlFile(answer, err, sizeof err)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(doc.GetElementText(err, "/ap/head/ret_code", sizeof err));
        benchmark::DoNotOptimize(doc.GetElementText(err, "/ap/body/total", sizeof err));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(answer.size()));
}
BENCHMARK(BM_QVXmlDocumentLoadAndRead);

// Baseline: libxml2 alone parsing the same text, already in UTF-8.
void BM_BaselineLibxml2Parse(benchmark::State& state) {
    const std::string& answer = BankAnswer();
    // Converted before the timed loop, so the baseline's time holds no code page work.
    const std::string utf8 =
        platform::ConvertCodePage(answer.data(), answer.size(), platform::kCodePageGbk, platform::kCodePageUtf8);
    xmlInitParser();
    for (auto _ : state) {
        // The head of the text still declares GBK. XML_PARSE_IGNORE_ENC makes libxml2 keep to the
        // "UTF-8" given here, without which it could decode the converted text a second time.
        xmlDocPtr doc = xmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8",
                                      XML_PARSE_NONET | XML_PARSE_IGNORE_ENC);
        if (doc == nullptr) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(answer.size()));
}
BENCHMARK(BM_BaselineLibxml2Parse);

}  // namespace
