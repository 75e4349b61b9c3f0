// Secrets never reach the log: the password in the URL, the login passwords and a private key
// given in the init text, through requests and logins of the frame's adapters.
#include <gtest/gtest.h>

#include <string>

#include "peers/HttpBankPeer.h"
#include "support/BankDriver.h"

namespace {

using peers::HttpBankPeer;
using testsupport::BankDriver;

const char* const kCanaries[] = {"CanaryLgn7", "CanaryEyt7", "CanaryIcc7", "CanaryPri7"};

void ExpectNoCanary(const BankDriver& driver) {
    const auto entries = driver.Logs();
    EXPECT_FALSE(entries.empty());
    for (const auto& entry : entries) {
        for (const char* canary : kCanaries) {
            EXPECT_EQ(std::string::npos, entry.text.find(canary)) << entry.text;
        }
    }
}

const std::string kSave = "[LGNCHECK]\nSYCOMRETZ.ERRCOD=0000000\nLGNCHECKZ.RETCOD=0\n"
                          "[DCLGNPCK]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPCKZ.MSGDAT=\n";
const std::string kSecrets = "LGNPWD=CanaryLgn7 ;EYTPWD=CanaryEyt7 ;ICCPWD=CanaryIcc7 ;PRIKEY=CanaryPri7";

TEST(HttpBankLogTest, NoSecretInAnyEntryOfAnAdaptersRun) {
    struct Row {
        const char* bankType;
        const char* version;
        const char* message;
    };
    const Row rows[] = {
        {"FJN", "N", "<R><KPXDATA><BUSETYPE>q</BUSETYPE><LGNPWD>CanaryLgn7</LGNPWD></KPXDATA><b/></R>"},
        {"FHB", "N", "<Message><KPXDATA><BUSTYP>q</BUSTYP></KPXDATA><b/></Message>"},
        {"ARC", "N", "<R/>"},
        {"BEA", "A", "<R><KPXDATA><URLPARAM>/a</URLPARAM><reqData>r</reqData><signData>s</signData></KPXDATA></R>"},
        {"BKC", "N", "<R/>"},
        {"CGX", "N", "<R/>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bankType);
        BankDriver driver;
        HttpBankPeer bank;
        ASSERT_TRUE(bank.Started()) << bank.Error();
        bank.Route("POST", "/q.do", {HttpBankPeer::Ok("<A/>")});
        driver.ScriptBackEnd(kSave);
        ASSERT_EQ(0, driver.Init(BankDriver::InitText(row.bankType, row.version, bank.Port(),
                                                      "CMDSTR=/ ;URLPRM=/q.do? ;" + kSecrets))
                         .result);
        const std::string login = std::string("BNKTYP=") + row.bankType + " ;LGNCHK=false ;" + kSecrets;
        EXPECT_EQ(0, driver.Login(login).result);
        driver.Request("TRSCOD=Q01", row.message);
        ExpectNoCanary(driver);
    }
}

}  // namespace
