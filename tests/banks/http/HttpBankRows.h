#pragma once
// One row of an HTTP adapter's wire table and its run through the exported functions against
// the HTTP bank peer: init text, header and message, what the bank must get, its answer, and
// the host's answer byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "peers/HttpBankPeer.h"
#include "support/BankDriver.h"

namespace httpbanktest {

struct WireRow {
    const char* name;
    const char* bankType;
    const char* version;
    std::string more;  // further init items
    const char* header;
    std::string message;
    const char* method;  // what the bank must get
    std::string target;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // named headers it must carry
    std::string answer;     // the bank's answer body
    std::string hostGets;   // the host's answer
    std::int64_t slept = 0; // milliseconds the request paused first
};

inline void PrintTo(const WireRow& row, std::ostream* os) { *os << row.name; }

inline void RunWireRow(const WireRow& row) {
    testsupport::BankDriver driver;
    peers::HttpBankPeer bank;
    ASSERT_TRUE(bank.Started()) << bank.Error();
    bank.RouteTarget(row.target, {peers::HttpBankPeer::Ok(row.answer)});
    const testsupport::BankRun init =
        driver.Init(testsupport::BankDriver::InitText(row.bankType, row.version, bank.Port(), row.more));
    ASSERT_EQ(0, init.result) << init.error;
    const testsupport::BankRun run = driver.Request(row.header, row.message);
    EXPECT_EQ(0, run.result) << run.error;
    EXPECT_EQ(row.hostGets, run.answer);
    ASSERT_EQ(1u, bank.RequestCount());
    const peers::HttpRequest got = bank.LastRequest();
    EXPECT_EQ(row.method, got.method);
    EXPECT_EQ(row.target, got.target);
    EXPECT_EQ(row.body, got.body);
    for (const auto& header : row.headers) {
        EXPECT_EQ(header.second, got.Header(header.first)) << header.first;
    }
    EXPECT_EQ(row.slept, driver.Clock().Slept());
}

}  // namespace httpbanktest
