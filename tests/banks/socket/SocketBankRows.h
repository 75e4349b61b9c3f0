#pragma once
// Rows of a socket adapter's wire table and their runs through the exported functions against
// the bank simulator: what the bank must get for a request and what the host gets back, or the
// failure's text with no answer handed out.
#include <gmock/gmock.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "SocketBanksFixture.h"

namespace sockettest {

struct FrameRow {
    const char* name;
    const char* bank;
    const char* version;
    std::string request;
    std::string bankGets;   // what the bank must get
    std::string bankSends;  // the whole answer on the wire
    std::string hostGets;   // the host's answer
};

inline void PrintTo(const FrameRow& row, std::ostream* os) { *os << row.name; }

struct FailureRow {
    const char* name;
    const char* bank;
    const char* version;
    std::string extra;  // appended to the init text
    std::string request;
    std::vector<peers::Step> bankSteps;  // empty: the bank is never reached
    std::string text;                    // what the error text holds
};

inline void PrintTo(const FailureRow& row, std::ostream* os) { *os << row.name; }

// The runners, on top of the fixture the rows need; afterInit runs once Init has passed, before
// the request (a login, for instance).
template <class Fixture>
class SocketRowsTest : public Fixture {
protected:
    void RunFrameRow(const FrameRow& row, const std::function<void()>& afterInit = {}) {
        peers::TcpBankSimulator bank;
        bank.Script({peers::Expect(row.bankGets), peers::Send(row.bankSends)});
        ASSERT_EQ(0, this->Start(row.bank, row.version, bank.Port())) << this->Err();
        if (afterInit) afterInit();
        std::string answer;
        EXPECT_EQ(0, this->Ask(row.request, &answer)) << this->Err();
        EXPECT_EQ(row.hostGets, answer);
        EXPECT_EQ("", bank.Mismatch());
    }

    void RunFailureRow(const FailureRow& row, const std::function<void()>& afterInit = {}) {
        peers::TcpBankSimulator bank;
        if (!row.bankSteps.empty()) bank.Script(row.bankSteps);
        ASSERT_EQ(0, this->Start(row.bank, row.version, bank.Port(), row.extra)) << this->Err();
        if (afterInit) afterInit();
        std::string answer;
        EXPECT_NE(0, this->Ask(row.request, &answer));
        EXPECT_NE("", this->Err());
        EXPECT_THAT(this->Err(), ::testing::HasSubstr(row.text));
        EXPECT_EQ("(null)", answer);
        if (row.bankSteps.empty()) {
            EXPECT_EQ(0, bank.Accepted());
        }
    }
};

}  // namespace sockettest
