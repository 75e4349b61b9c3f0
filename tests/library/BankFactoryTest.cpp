/*
 * Builds adapters through CreateBank and checks two things of each result: its concrete class,
 * read from the live object, and the connector type it reports. One table gives the expected class
 * and connector for each bank code and version, a second gives init texts to cross with those
 * rows, and a third holds single calls that mostly have no row and so end in a fallback. A
 * connector that depends on the init text stands in the first table as a negative marker, which
 * the test replaces before it compares. The tests share nothing but constant tables, so their
 * order does not matter.
 */
#include "library/BankFactory.h"

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>

#include "banks/files/sftp/CAnbBank.h"
#include "banks/files/sftp/CBnpBank.h"
#include "banks/files/platform/CCcbuBank.h"
#include "banks/files/sftp/CCitBank.h"
#include "banks/files/sftp/CDbsBank.h"
#include "banks/files/ecd/CEcdBank.h"
#include "banks/files/platform/CFdepBank.h"
#include "banks/files/sftp/CHasBank.h"
#include "banks/files/sftp/CHscBank.h"
#include "banks/files/sftp/CJpmBank.h"
#include "banks/files/sftp/CScbBank.h"
#include "banks/files/sftp/CScbbBank.h"
#include "banks/files/sftp/CUobBank.h"
#include "banks/files/csdc/CZcbBank.h"
#include "banks/files/csdc/CZccBank.h"
#include "banks/files/csdc/CZcsBank.h"
#include "banks/http/CAlpBank.h"
#include "banks/http/CAlpuBank.h"
#include "banks/http/CArcBank.h"
#include "banks/http/CBbjBank.h"
#include "banks/http/CBcmBank.h"
#include "banks/http/CBeaBank.h"
#include "banks/http/CBkcBank.h"
#include "banks/http/CBocBank.h"
#include "banks/http/CBsbBank.h"
#include "banks/http/CBshBank.h"
#include "banks/http/CCMCABank.h"
#include "banks/http/CCcbtBank.h"
#include "banks/http/CCdbnBank.h"
#include "banks/http/CCdrBank.h"
#include "banks/http/CCebBank.h"
#include "banks/http/CCgxBank.h"
#include "banks/http/CCibBank.h"
#include "banks/http/CCmcBank.h"
#include "banks/http/CCqbBank.h"
#include "banks/http/CCrbBank.h"
#include "banks/http/CCrcBank.h"
#include "banks/http/CCupBank.h"
#include "banks/http/CCzbuBank.h"
#include "banks/http/CCzcBank.h"
#include "banks/http/CDbsuBank.h"
#include "banks/http/CFhbBank.h"
#include "banks/http/CFjnBank.h"
#include "banks/http/CGdbaBank.h"
#include "banks/http/CGdrBank.h"
#include "banks/http/CGwbBank.h"
#include "banks/http/CGxnBank.h"
#include "banks/http/CGzbBank.h"
#include "banks/http/CHbbBank.h"
#include "banks/http/CHbcBank.h"
#include "banks/http/CHfbBank.h"
#include "banks/http/CHrbBank.h"
#include "banks/http/CHscUBank.h"
#include "banks/http/CHzbBank.h"
#include "banks/http/CIcbBank.h"
#include "banks/http/CIcbaBank.h"
#include "banks/http/CIcbuBank.h"
#include "banks/http/CJnbBank.h"
#include "banks/http/CJsrBank.h"
#include "banks/http/CJxbBank.h"
#include "banks/http/CJyrBank.h"
#include "banks/http/CLsbBank.h"
#include "banks/http/CLscBank.h"
#include "banks/http/CLzcBank.h"
#include "banks/http/CLzcaBank.h"
#include "banks/http/CNbbBank.h"
#include "banks/http/CNbcBank.h"
#include "banks/http/CPdbBank.h"
#include "banks/http/CPdsBank.h"
#include "banks/http/CPocBank.h"
#include "banks/http/CPsbaBank.h"
#include "banks/http/CQdbBank.h"
#include "banks/http/CQhbBank.h"
#include "banks/http/CQlbBank.h"
#include "banks/http/CSdnBank.h"
#include "banks/http/CSdrBank.h"
#include "banks/http/CSmbBank.h"
#include "banks/http/CSrbBank.h"
#include "banks/http/CSzrBank.h"
#include "banks/http/CTjbBank.h"
#include "banks/http/CTlbBank.h"
#include "banks/http/CTlcBank.h"
#include "banks/http/CUfjBank.h"
#include "banks/http/CWsbBank.h"
#include "banks/http/CWxpBank.h"
#include "banks/http/CWzbBank.h"
#include "banks/http/CXibBank.h"
#include "banks/http/CXmbBank.h"
#include "banks/http/CXwbBank.h"
#include "banks/http/CYzbBank.h"
#include "banks/http/CZgcBank.h"
#include "banks/http/CZjnBank.h"
#include "banks/http/CZzbBank.h"
#include "banks/http/CZzrBank.h"
#include "banks/socket/CAbcaBank.h"
#include "banks/socket/CAbcuBank.h"
#include "banks/socket/CBbgBank.h"
#include "banks/socket/CBcdBank.h"
#include "banks/socket/CBhbBank.h"
#include "banks/socket/CBjsBank.h"
#include "banks/socket/CBjsuBank.h"
#include "banks/socket/CBsrBank.h"
#include "banks/socket/CCcbaBank.h"
#include "banks/socket/CCcbbBank.h"
#include "banks/socket/CCcbnBank.h"
#include "banks/socket/CCzbBank.h"
#include "banks/socket/CDgbBank.h"
#include "banks/socket/CDlbBank.h"
#include "banks/socket/CGdbBank.h"
#include "banks/socket/CGrbaBank.h"
#include "banks/socket/CHanBank.h"
#include "banks/socket/CHbrBank.h"
#include "banks/socket/CHsbBank.h"
#include "banks/socket/CHxbBank.h"
#include "banks/socket/CJhbBank.h"
#include "banks/socket/CJsbBank.h"
#include "banks/socket/CLzbBank.h"
#include "banks/socket/CMybBank.h"
#include "banks/socket/CMzhBank.h"
#include "banks/socket/CNjbBank.h"
#include "banks/socket/CPabBank.h"
#include "banks/socket/CPsbnBank.h"
#include "banks/socket/CSjbBank.h"
#include "banks/socket/CSxnBank.h"
#include "banks/socket/CXmbaBank.h"
#include "banks/socket/CZjrBank.h"
#include "core/CBaseBank.h"
#include "core/CCfgBank.h"
#include "core/CStdBank.h"
#include "library/BankCodeTable.h"

namespace {

// Connector types as the adapters' constructors know them.
constexpr int kHostHttp = 1;
// The tables expect this type when an init text is given and NEWCOM is "true", empty or absent.
// Any other value, such as "TRUE" or "1", means kHostHttp, and so does a null init text.
constexpr int kDirectHttp = 4;
// Expected for the kByNonBlk rows unless NONBLK is exactly "true": absent, empty, "false" and
// "TRUE" all end here.
constexpr int kBlockingSftp = 5;
// The same 7 that the CCB C row carries. An adapter reached through ISFDEP reports it too,
// whatever NEWCOM says.
constexpr int kFdepRouter = 7;
// Expected for the kByNonBlk rows when NONBLK is "true". DBS N carries a plain 9 in its row
// instead, so it must report this type under every init text, also with NONBLK=false.
constexpr int kNonBlockingSftp = 9;
// Stand-ins in the expected table for a type that a switch decides.
constexpr int kByNewCom = -1;
// Both markers are negative, so they cannot be mistaken for one of the connector types, which are
// all positive in these tables. A marker that reached the comparison unreplaced would fail it.
constexpr int kByNonBlk = -2;

// One row per pair of code and version. The pair is the key, while the class may repeat: ABC U and
// ABC N both expect CAbcuBank, and LSC N and SDA N both expect CLscBank. The rows are filled by
// position, so the order of the fields matters.
struct ExpectedAdapter {
    // Exactly three characters in every row. The tests below rely on this when they append a
    // letter to the code and when they join code and version into one key.
    const char* code;
    const char* version;
    // Points to the object that typeid yields, which lives until the program ends, so the table
    // can keep the address. Taking typeid of a class needs its full definition, which is why a new
    // row also needs the adapter's header above.
    const std::type_info* type;
    int connect;   // a connector type, kByNewCom or kByNonBlk
};

// Which adapter serves each bank, as the adapters' own descriptions give it.
const ExpectedAdapter kAdapters[] = {
    // Over sockets.
    {"ABC", "A", &typeid(CAbcaBank), 2},
    {"ABC", "U", &typeid(CAbcuBank), 2},
    {"ABC", "N", &typeid(CAbcuBank), 2},
    {"BBG", "U", &typeid(CBbgBank), 2},
    {"BCD", "U", &typeid(Norvabank::CBcdBank), 2},
    {"BHB", "A", &typeid(Norvabank::CBhbBank), 2},
    {"BJS", "A", &typeid(CBjsBank), 2},
    {"BJS", "U", &typeid(CBjsuBank), 2},
    {"BSR", "A", &typeid(Norvabank::CBsrBank), 2},
    {"CCB", "A", &typeid(CCcbaBank), 2},
    {"CCB", "B", &typeid(CCcbbBank), 2},
    {"CCB", "N", &typeid(Norvabank::CCcbnBank), 2},
    {"CZB", "A", &typeid(Norvabank::CCzbBank), 2},
    {"DGB", "A", &typeid(CDgbBank), 2},
    {"DLB", "A", &typeid(Norvabank::CDlbBank), 2},
    {"GDB", "N", &typeid(CGdbBank), 2},
    {"GRB", "A", &typeid(CGrbaBank), 2},
    {"HAN", "N", &typeid(Norvabank::CHanBank), 2},
    {"HBR", "N", &typeid(Norvabank::CHbrBank), 2},
    {"HSB", "A", &typeid(CHsbBank), 2},
    {"HXB", "N", &typeid(CHxbBank), 2},
    {"JHB", "N", &typeid(Norvabank::CJhbBank), 2},
    {"JSB", "A", &typeid(Norvabank::CJsbBank), 2},
    {"LZB", "A", &typeid(Norvabank::CLzbBank), 2},
    {"MYB", "N", &typeid(CMybBank), 2},
    {"MZH", "N", &typeid(Norvabank::CMzhBank), 2},
    {"NJB", "U", &typeid(CNjbBank), 2},
    {"SDB", "N", &typeid(CPabBank), 2},
    {"PSB", "N", &typeid(CPsbnBank), 2},
    {"SJB", "A", &typeid(Norvabank::CSjbBank), 2},
    {"SXN", "A", &typeid(Norvabank::CSxnBank), 2},
    {"XMB", "A", &typeid(Norvabank::CXmbaBank), 2},
    {"ZJR", "N", &typeid(Norvabank::CZjrBank), 2},
    // Over HTTP.
    {"ALP", "N", &typeid(CAlpBank), 4},
    {"ALP", "U", &typeid(CAlpuBank), 4},
    {"ARC", "N", &typeid(CArcBank), kByNewCom},
    {"BBJ", "N", &typeid(CBbjBank), kByNewCom},
    {"BCM", "N", &typeid(CBcmBank), kByNewCom},
    {"BEA", "A", &typeid(Norvabank::CBeaBank), 4},
    {"BKC", "N", &typeid(Norvabank::CBkcBank), 4},
    {"BOC", "A", &typeid(Norvabank::CBocBank), kByNewCom},
    {"BSB", "N", &typeid(CBsbBank), 4},
    {"BSH", "N", &typeid(CBshBank), kByNewCom},
    {"CCB", "T", &typeid(CCcbtBank), kByNewCom},
    {"CDB", "N", &typeid(CCdbnBank), kByNewCom},
    {"CDR", "N", &typeid(Norvabank::CCdrBank), 4},
    {"CEB", "N", &typeid(CCebBank), kByNewCom},
    {"CGX", "N", &typeid(Norvabank::CCgxBank), kByNewCom},
    {"CIB", "N", &typeid(Norvabank::CCibBank), kByNewCom},
    {"CMC", "A", &typeid(Norvabank::CCMCABank), 4},
    {"CMC", "N", &typeid(CCmcBank), kByNewCom},
    {"CQB", "N", &typeid(CCqbBank), kByNewCom},
    {"CRB", "N", &typeid(Norvabank::CCrbBank), kByNewCom},
    {"CRC", "N", &typeid(Norvabank::CCrcBank), 4},
    {"CUP", "N", &typeid(CCupBank), kByNewCom},
    {"CZB", "U", &typeid(Norvabank::CCzbuBank), kByNewCom},
    {"CZC", "A", &typeid(Norvabank::CCzcBank), 4},
    {"DBS", "U", &typeid(CDbsuBank), 4},
    {"FHB", "N", &typeid(CFhbBank), 4},
    {"FJN", "N", &typeid(Norvabank::CFjnBank), 4},
    {"GDB", "A", &typeid(CGdbaBank), kByNewCom},
    {"GDR", "N", &typeid(Norvabank::CGdrBank), 4},
    {"GWB", "N", &typeid(CGwbBank), kByNewCom},
    {"GXN", "A", &typeid(Norvabank::CGxnBank), 4},
    {"GZB", "A", &typeid(Norvabank::CGzbBank), 4},
    {"HBB", "A", &typeid(Norvabank::CHbbBank), kByNewCom},
    {"HBC", "N", &typeid(Norvabank::CHbcBank), 4},
    {"HFB", "A", &typeid(CHfbBank), 4},
    {"HRB", "A", &typeid(CHrbBank), 4},
    {"HSC", "U", &typeid(CHscUBank), 11},
    {"HZB", "N", &typeid(CHzbBank), 4},
    {"ICB", "A", &typeid(CIcbaBank), kByNewCom},
    {"ICB", "N", &typeid(CIcbBank), kByNewCom},
    {"ICB", "U", &typeid(CIcbuBank), kByNewCom},
    {"JNB", "N", &typeid(Norvabank::CJnbBank), 4},
    {"JSR", "N", &typeid(Norvabank::CJsrBank), 4},
    {"JXB", "A", &typeid(Norvabank::CJxbBank), 4},
    {"JYR", "N", &typeid(Norvabank::CJyrBank), 4},
    {"LSB", "N", &typeid(Norvabank::CLsbBank), kByNewCom},
    {"LSC", "N", &typeid(Norvabank::CLscBank), 4},
    {"SDA", "N", &typeid(Norvabank::CLscBank), 4},
    {"LZC", "A", &typeid(CLzcaBank), 4},
    {"LZC", "N", &typeid(Norvabank::CLzcBank), 4},
    {"NBB", "A", &typeid(Norvabank::CNbbBank), 4},
    {"NBC", "N", &typeid(Norvabank::CNbcBank), 4},
    {"PDB", "N", &typeid(CPdbBank), kByNewCom},
    {"PDS", "N", &typeid(Norvabank::CPdsBank), kByNewCom},
    {"POC", "N", &typeid(CPocBank), 4},
    {"PSB", "A", &typeid(CPsbaBank), kByNewCom},
    {"QDB", "N", &typeid(Norvabank::CQdbBank), 4},
    {"QHB", "N", &typeid(Norvabank::CQhbBank), 4},
    {"QLB", "A", &typeid(Norvabank::CQlbBank), 4},
    {"SDN", "A", &typeid(CSdnBank), 4},
    {"SDR", "A", &typeid(CSdrBank), 4},
    {"SMB", "N", &typeid(Norvabank::CSmbBank), 4},
    {"SRB", "N", &typeid(Norvabank::CSrbBank), 4},
    {"SZR", "N", &typeid(Norvabank::CSzrBank), 4},
    {"TJB", "N", &typeid(CTjbBank), 4},
    {"TLB", "N", &typeid(CTlbBank), kByNewCom},
    {"TLC", "A", &typeid(CTlcBank), 4},
    {"UFJ", "N", &typeid(Norvabank::CUfjBank), 4},
    {"WSB", "N", &typeid(CWsbBank), kByNewCom},
    {"WXP", "A", &typeid(CWxpBank), 4},
    {"WZB", "A", &typeid(CWzbBank), kByNewCom},
    {"XIB", "A", &typeid(Norvabank::CXibBank), 4},
    {"XMB", "N", &typeid(CXmbBank), kByNewCom},
    {"XWB", "N", &typeid(Norvabank::CXwbBank), 4},
    {"YZB", "N", &typeid(CYzbBank), 4},
    {"ZGC", "N", &typeid(CZgcBank), 4},
    {"ZJN", "A", &typeid(Norvabank::CZjnBank), 4},
    {"ZZB", "N", &typeid(Norvabank::CZzbBank), 4},
    {"ZZR", "N", &typeid(Norvabank::CZzrBank), 4},
    // File exchange and platforms.
    {"ANB", "N", &typeid(Norvabank::CAnbBank), kByNonBlk},
    {"BNP", "N", &typeid(Norvabank::CBnpBank), kByNonBlk},
    {"CCB", "U", &typeid(CCcbuBank), 3},
    {"CIT", "N", &typeid(Norvabank::CCitBank), kByNonBlk},
    {"DBS", "N", &typeid(Norvabank::CDbsBank), 9},
    {"ECD", "N", &typeid(CEcdBank), 6},
    {"CCB", "C", &typeid(Norvabank::CFdepBank), 7},
    {"HAS", "N", &typeid(CHasBank), kByNonBlk},
    {"HSC", "A", &typeid(Norvabank::CHscBank), kByNonBlk},
    {"JPM", "N", &typeid(Norvabank::CJpmBank), kByNonBlk},
    {"SCB", "A", &typeid(Norvabank::CScbBank), 8},
    {"SCB", "B", &typeid(Norvabank::CScbbBank), kByNonBlk},
    {"UOB", "N", &typeid(Norvabank::CUobBank), kByNonBlk},
    {"ZCB", "N", &typeid(Norvabank::CZcbBank), 10},
    {"ZCC", "N", &typeid(Norvabank::CZccBank), 10},
    {"ZCS", "N", &typeid(Norvabank::CZcsBank), 10},
    // The standard exchange, which CONSTD "Y" turns every bank into.
    {"STD", "N", &typeid(CStdBank), kByNewCom},
};

// Init texts and the connector types their NEWCOM and NONBLK stand for.
struct Switches {
    // Goes into the failure trace, since the init text itself is not printed there.
    const char* name;
    // Null and "" are different cases: with null the kByNewCom rows expect kHostHttp, with "" they
    // expect kDirectHttp.
    const char* initText;   // null: the adapter is built outside Init
    // Replaces kByNewCom. Rows with a fixed connector ignore it, so ABC A stays 2 under every init
    // text.
    int newCom;
    // Replaces kByNonBlk in the same way, and must be filled in even where the init text does not
    // mention NONBLK.
    int nonBlk;
};

// Each entry is run against every row of kAdapters, so both expected connectors must hold for all
// banks at once. The values cover true, false, empty, absent and the wrong case, because the
// switches are compared exactly.
const Switches kSwitches[] = {
    {"NoInitText", nullptr, kHostHttp, kBlockingSftp},
    {"EmptyInitText", "", kDirectHttp, kBlockingSftp},
    {"NewComTrue", "BNKTYP=ICB ;NEWCOM=true", kDirectHttp, kBlockingSftp},
    {"NewComEmptyNonBlkTrue", "NEWCOM= ;NONBLK=true", kDirectHttp, kNonBlockingSftp},
    {"NewComFalseNonBlkUpper", "NEWCOM=false ;NONBLK=TRUE", kHostHttp, kBlockingSftp},
    {"NewComUpperNonBlkFalse", "NEWCOM=TRUE ;NONBLK=false", kHostHttp, kBlockingSftp},
    {"NewComOther", "NEWCOM=1 ;NONBLK=", kHostHttp, kBlockingSftp},
    // A row of its own wins over every fall-back switch.
    {"FallbacksOn", "NEWCOM=true ;NONBLK=true ;BYZBNK=true ;CFGBNK=true ;ISFDEP=true",
     kDirectHttp, kNonBlockingSftp},
    {"FallbacksOnNewComFalse", "NEWCOM=false ;BYZBNK=true ;CFGBNK=true ;ISFDEP=true ;CONSTD=Y",
     kHostHttp, kBlockingSftp},
};

// Turns a type into a readable name with its namespace, such as "Norvabank::CBocBank", so a failed
// comparison shows which adapter came instead of two addresses. Both sides of a comparison go
// through here, so they would still match if demangling failed and the raw names were used.
std::string Demangle(const std::type_info& type) {
    int status = 0;
    // With a null output buffer __cxa_demangle allocates the text with malloc, so it has to be
    // given back with free and not with delete. The unique_ptr does that on every way out.
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    // The returned string copies the characters before name is destroyed, so nothing points into
    // the freed buffer. A status other than 0 means there is no demangled text, and the raw type
    // name is returned.
    return status == 0 && name ? name.get() : type.name();
}

// Applied to a reference to a polymorphic class, typeid looks at the object itself, so this gives
// the class CreateBank really built and not "IBank".
std::string ClassOf(const IBank& bank) {
    return Demangle(typeid(bank));
}

// GetConnectType is reached through CBaseBank, so the interface reference is cast down first. An
// adapter that does not derive from CBaseBank makes the reference cast throw std::bad_cast, which
// fails the test, where a pointer cast would have given null.
int ConnectTypeOf(const IBank& bank) {
    return dynamic_cast<const CBaseBank&>(bank).GetConnectType();
}

// Runs every row with every init text and with two spellings of the code, so an adapter whose
// connector should be fixed is also seen to ignore the switches. The fallback switches in the last
// two init texts must not take a bank away from its own row either.
TEST(BankFactoryTest, EveryBankGetsItsAdapterAndConnector) {
    for (const ExpectedAdapter& row : kAdapters) {
        for (const Switches& sw : kSwitches) {
            // Resolves the markers for this init text. Under NewComEmptyNonBlkTrue, ICB N turns
            // from -1 into 4 and ANB N from -2 into 9, while ABC A keeps its 2.
            const int connect = row.connect == kByNewCom   ? sw.newCom
                                : row.connect == kByNonBlk ? sw.nonBlk
                                                           : row.connect;
            // A longer BNKTYP counts by its first three characters.
            for (const std::string& bnkTyp : {std::string(row.code), std::string(row.code) + "X"}) {
                // Names the combination in each failure below, for instance "ICBX N NewComTrue".
                // Without it the loops would report the same source line with no hint of the bank.
                SCOPED_TRACE(bnkTyp + " " + row.version + " " + sw.name);
                // The unique_ptr owns the adapter, which is destroyed at the end of this round,
                // before the next one is built.
                const std::unique_ptr<IBank> bank = CreateBank(bnkTyp, row.version, sw.initText);
                // Ends the whole test on null, because the two checks below dereference the
                // pointer. Those use EXPECT, so a wrong class does not hide a wrong connector.
                ASSERT_NE(nullptr, bank);
                EXPECT_EQ(Demangle(*row.type), ClassOf(*bank));
                EXPECT_EQ(connect, ConnectTypeOf(*bank));
            }
        }
    }
}

// Tries versions that a known bank does not have. They must give CBaseBank and not the adapter of
// another version of the same bank.
TEST(BankFactoryTest, VersionsWithoutARowFallBackToTheBaseAdapter) {
    std::set<std::string> rows;
    std::set<std::string> codes;
    for (const ExpectedAdapter& row : kAdapters) {
        // Joining without a separator is unambiguous because every code has three characters:
        // "ICB" and "A" give "ICBA". The second set keeps each code once, although CCB, for one,
        // has several rows.
        rows.insert(std::string(row.code) + row.version);
        codes.insert(row.code);
    }
    // Every other version letter of a bank with rows is no row at all, not a near match.
    for (const std::string& code : codes) {
        // The empty version, "n" and "NN" belong to no row, so they are tried for every code. They
        // show that the version is compared whole and with its case, unlike the code, which counts
        // by its first three characters: "NN" must not be taken for "N".
        for (const char* version : {"A", "N", "U", "B", "T", "C", "Z", "", "n", "NN"}) {
            // Skips the pairs that do have a row. For ICB these are A, N and U, which leaves B, T,
            // C, Z, the empty version, "n" and "NN" to be checked.
            if (rows.count(code + version) != 0) continue;
            SCOPED_TRACE(code + " " + version);
            // The text sets no fallback switch, so nothing but the base adapter can follow, and
            // NEWCOM=false fixes its connector to kHostHttp.
            const std::unique_ptr<IBank> bank = CreateBank(code, version, "NEWCOM=false");
            // The plain name also states that the class lies outside the Norvabank namespace,
            // since the demangled name would show the prefix.
            EXPECT_EQ("CBaseBank", ClassOf(*bank));
            EXPECT_EQ(kHostHttp, ConnectTypeOf(*bank));
        }
    }
}

// One call of CreateBank with the result it must give. Unlike ExpectedAdapter it carries its own
// init text, because here the text decides the class as well as the connector.
struct Fallback {
    const char* name;
    // Passed on unchanged, so it may be shorter than three characters, empty or longer: "BANKALL"
    // is cut to "BAN", which has no row.
    const char* bnkTyp;
    const char* bnkVer;
    // Null is passed on as null, and the base adapter then reports kHostHttp, while "" gives it
    // kDirectHttp.
    const char* initText;
    const std::type_info* type;
    int connect;   // 0: not checked (the adapter picks its own connector)
};

// The switches are asked in the order BYZBNK, CFGBNK, ISFDEP, and the first that is "true"
// decides. With all three set the result is CYzbBank, with BYZBNK=false it is CCfgBank, with
// ISFDEP alone CFdepBank, and with none CBaseBank. NEWCOM picks the connector of the base adapter,
// but CYzbBank stays at kDirectHttp even with NEWCOM=false. A few entries do have a row, such as
// ICB N, to show that CONSTD changes nothing here.
const Fallback kFallbacks[] = {
    {"NoSwitchNoText", "TRC", "N", nullptr, &typeid(CBaseBank), kHostHttp},
    {"NoSwitchEmptyText", "TRC", "N", "", &typeid(CBaseBank), kDirectHttp},
    {"NoSwitchNewComFalse", "TRC", "N", "NEWCOM=false", &typeid(CBaseBank), kHostHttp},
    {"NonBlkDoesNotMatter", "TRC", "N", "NONBLK=true", &typeid(CBaseBank), kDirectHttp},
    {"YzbFirst", "TRC", "N", "NEWCOM=false ;BYZBNK=true ;CFGBNK=true ;ISFDEP=true",
     &typeid(CYzbBank), kDirectHttp},
    {"YzbForUnknownVersion", "ICB", "Z", "BYZBNK=true", &typeid(CYzbBank), kDirectHttp},
    {"CfgBeforeFdep", "TRC", "N", "BYZBNK=false ;CFGBNK=true ;ISFDEP=true", &typeid(CCfgBank), 0},
    {"CfgForUnknownVersion", "ICB", "Z", "CFGBNK=true", &typeid(CCfgBank), 0},
    {"FdepLast", "TRC", "N", "ISFDEP=true ;NEWCOM=false", &typeid(Norvabank::CFdepBank), kFdepRouter},
    {"FdepForUnknownVersion", "ICB", "Z", "ISFDEP=true", &typeid(Norvabank::CFdepBank), kFdepRouter},
    {"SwitchesAreExact", "TRC", "N", "BYZBNK=TRUE ;CFGBNK=True ;ISFDEP=1", &typeid(CBaseBank), kDirectHttp},
    {"SwitchesNeedInitText", "TRC", "Z", nullptr, &typeid(CBaseBank), kHostHttp},
    {"ShortCodeMatchesNoRow", "AB", "N", "BYZBNK=true", &typeid(CYzbBank), kDirectHttp},
    {"EmptyCode", "", "", "", &typeid(CBaseBank), kDirectHttp},
    {"CodeIsCaseSensitive", "icb", "N", "", &typeid(CBaseBank), kDirectHttp},
    {"VersionIsCaseSensitive", "ICB", "n", "ISFDEP=true", &typeid(Norvabank::CFdepBank), kFdepRouter},
    {"BankAllIsNoBank", "BANKALL", "N", "", &typeid(CBaseBank), kDirectHttp},
    // The manager turns CONSTD "Y" into STD N; the factory itself reads only its own switches.
    {"StandardAfterConstd", "STD", "N", "CONSTD=Y ;BNKTYP=ICB ;NEWCOM=false", &typeid(CStdBank),
     kHostHttp},
    {"ConstdIsNotTheFactorys", "ICB", "N", "CONSTD=Y ;NEWCOM=false", &typeid(CIcbBank), kHostHttp},
};

// Each entry is one call, so an init text that sets several switches also proves their order.
TEST(BankFactoryTest, BanksWithoutARowFollowTheFallbackSwitchesInOrder) {
    for (const Fallback& c : kFallbacks) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<IBank> bank = CreateBank(c.bnkTyp, c.bnkVer, c.initText);
        ASSERT_NE(nullptr, bank);
        EXPECT_EQ(Demangle(*c.type), ClassOf(*bank));
        // No row expects 0 as a connector type, so it can mean that the type is left open. The
        // entries for CCfgBank use it, and for them the class alone is checked.
        if (c.connect != 0) {
            EXPECT_EQ(c.connect, ConnectTypeOf(*bank));
        }
    }
}

// Keeps the code list and the adapter table in step: a bank added to kAdapters but not to
// kBankCodes fails here.
TEST(BankFactoryTest, BankCodeListNamesEveryBank) {
    // Copies the entries into strings, so they are compared by their text, and the set drops
    // repeated codes.
    const std::set<std::string> listed(kBankCodes, kBankCodes + kBankCodeCount);
    // Equal counts mean that no code is listed twice, because the set would be smaller than the
    // list.
    EXPECT_EQ(kBankCodeCount, listed.size());
    EXPECT_EQ("BANKALL", std::string(kBankCodes[0]));
    // The first and last entries are fixed by name. Neither "BANKALL" nor "TRC" has a row in
    // kAdapters, so the loop below would not notice if one went missing.
    EXPECT_EQ("TRC", std::string(kBankCodes[kBankCodeCount - 1]));
    // Checks one direction: every code with a row must be listed, while a listed code such as TRC
    // may have no row.
    for (const ExpectedAdapter& row : kAdapters) EXPECT_EQ(1u, listed.count(row.code)) << row.code;
}

}  // namespace
