/*
 * Times the conversion of one fixed document to XML and the parsing of that XML back into a
 * document. The document is built once on first use and the XML is derived from it once, so both
 * directions work on the same content. The XML length is also the byte count for both, which makes
 * their rates comparable.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/IniXml.h"
#include "foundation/QVIniPlus.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"

namespace {

constexpr int kRecords = 500;

// A back-end answer of 500 records over a status section and three list sections: account
// names and remarks in Chinese, amounts, dates, and remarks that carry CR LF.
const QVIniPlus& Document() {
    static const QVIniPlus document = [] {
        QVIniPlus d;
        d.SetValue("SYCOMRETZ", "ERRCOD", "SUC0000", 0);
        d.SetValue("SYCOMRETZ", "ERRMSG", "交易成功", 0);
        const char* const kSections[] = {"DCQRYTRSZ", "NTQRYSTYZ", "SENDDATA"};
        // The status section counts as one record, so 499 are added here. Taking i % 3 deals them
        // out in turn: 167 to the first section and 166 to each of the other two.
        for (int i = 0; i < kRecords - 1; ++i) {
            QVProperty record;
            const QVString n = IntToString(i);
            record.Set("ACCNBR", "62220210010" + n.Pad(6, '0', false));
            record.Set("ACCNAM", "北京诺瓦科技有限公司" + n);
            record.Set("TRSAMT", DoubleToString(1234.5 + i * 7.25, 2));
            // The month runs from 1 to 9 and the day from 10 to 27, so the text keeps eight digits
            // and is a valid date: i = 20 gives 20240312.
            record.Set("TRSDAT", "20240" + IntToString(1 + i % 9) + IntToString(10 + i % 18));
            record.Set("CCYNBR", "10");
            record.Set("NARTXT", "货款 第" + n + "笔\r\n备注：\"加急\" & <核对>");
            record.Set("FileName", "回单_" + n + ".pdf");
            QVPropertyVector one;
            one.push_back(record);
            d.AddRecords(kSections[i % 3], one);
        }
        return d;
    }();
    return document;
}

const std::string& Xml() {
    static const std::string xml = IniPlusToXml(Document());
    return xml;
}

void BM_IniPlusToXml(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(IniPlusToXml(Document()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Xml().size()));
}
BENCHMARK(BM_IniPlusToXml)->Unit(benchmark::kMicrosecond);

void BM_XmlToIniPlus(benchmark::State& state) {
    for (auto _ : state) {
        // A fresh document for each pass keeps records from piling up across iterations.
        QVIniPlus document;
        // A failed parse stops the program, since timing an early exit would give a meaningless
        // figure.
        if (!XmlToIniPlus(Xml(), document)) std::abort();
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Xml().size()));
}
BENCHMARK(BM_XmlToIniPlus)->Unit(benchmark::kMicrosecond);

}  // namespace
