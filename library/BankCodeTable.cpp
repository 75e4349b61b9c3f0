/*
 * Decides which adapter class serves a bank code and version, and how that adapter is built. The
 * factory cuts a BNKTYP to its code, looks up the pair of code and version, and gets back a row of
 * a constant table, or null, which sends it on to its own fall-backs. The row carries a rule for
 * choosing the connector type and a function that builds the adapter, so a new bank that fits an
 * existing rule needs no change in the factory. The separate list of codes takes no part in the
 * lookup. The data is constant, so threads can search it at the same time without a lock.
 */
#include "library/BankCodeTable.h"

#include <iterator>

#include "channels/CBaseConnect.h"
#include "core/CStdBank.h"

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

// The order follows the constants in the header, and the size comes from kBankCodeCount there, so
// a new code means changing both places. With one entry too many the build fails, but with one too
// few it still compiles and the last element is a null pointer. An entry here gives a bank no
// adapter: BANKALL and TRC are listed without having a row in kRows. The extern declaration in the
// header is what gives this const array external linkage; without it the name would be private to
// this source file.
const char* const kBankCodes[kBankCodeCount] = {
    kBankBANKALL, kBankBOC, kBankSTD, kBankCCB, kBankCIB, kBankABC, kBankBCM, kBankHXB, kBankCEB,
    kBankSDB, kBankPDB, kBankCMC, kBankGDB, kBankPSB, kBankICB, kBankBBJ, kBankCUP, kBankTLB,
    kBankCQB, kBankBSH, kBankNJB, kBankHZB, kBankCDB, kBankARC, kBankHSB, kBankXMB, kBankBJS,
    kBankTJB, kBankYZB, kBankHAS, kBankHFB, kBankFHB, kBankNBB, kBankSDN, kBankBSB, kBankHSC,
    kBankSRB, kBankUFJ, kBankECD, kBankZZR, kBankQDB, kBankZZB, kBankJYR, kBankCZB, kBankSCB,
    kBankMZH, kBankLSC, kBankHBC, kBankJNB, kBankQHB, kBankDBS, kBankJXB, kBankSMB, kBankLZC,
    kBankCDR, kBankBEA, kBankDLB, kBankZJN, kBankHRB, kBankLZB, kBankSDA, kBankCIT, kBankQLB,
    kBankJHB, kBankZJR, kBankFJN, kBankJSR, kBankHBR, kBankBNP, kBankJSB, kBankALP, kBankWXP,
    kBankZCC, kBankZCB, kBankZCS, kBankXIB, kBankCRC, kBankCZC, kBankGDR, kBankSZR, kBankXWB,
    kBankBHB, kBankSXN, kBankTLC, kBankGZB, kBankCGX, kBankHBB, kBankCRB, kBankPDS, kBankLSB,
    kBankBCD, kBankWSB, kBankUOB, kBankJPM, kBankSJB, kBankZGC, kBankWZB, kBankBSR, kBankANB,
    kBankHAN, kBankBKC, kBankGWB, kBankGRB, kBankPOC, kBankNBC, kBankDGB, kBankMYB, kBankSDR,
    kBankBBG, kBankGXN, kBankTRC,
};

namespace {

using namespace connecttype;

// Gives the constructors of unrelated adapter classes one common signature, so that a plain
// function pointer in the row can stand for each of them. The conversion to the base pointer needs
// the complete adapter class, which is why every adapter header is included above, and deleting
// through that pointer relies on IBank having a virtual destructor. The adapter is told its
// connector type but not the code or version of its row: CLscBank, which serves both LSC and SDA,
// cannot tell from its constructor which of the two it was built for.
template <class Adapter>
std::unique_ptr<IBank> Make(int connectType) {
    // Each call builds a new adapter that belongs to the caller; an exception from the constructor
    // passes through to whoever called create.
    return std::make_unique<Adapter>(connectType);
}

// The factory passes the row's connectType on unchanged. CCB with version N therefore gets
// kSocket, and DBS with version N gets kNonBlockingSftp even when NONBLK is not set.
constexpr ConnectRule kFixed = ConnectRule::Fixed;
// The factory ignores the row's connectType and goes by NEWCOM in the Init text: empty or exactly
// "true" gives kDirectHttp, any other value kHostHttp. So CCB with version T and NEWCOM=false is
// built with kHostHttp. Without an Init text the result is kHostHttp as well.
constexpr ConnectRule kNewCom = ConnectRule::NewCom;
// Here NONBLK must be exactly "true" to give kNonBlockingSftp; an empty value, "TRUE" or a missing
// Init text gives kBlockingSftp. Unlike NEWCOM, an empty switch thus counts as off.
constexpr ConnectRule kNonBlk = ConnectRule::NonBlk;

// Each pair of code and version stands here once; if a pair were repeated, the search would stop
// at the first and the later row would have no effect. Otherwise the order of rows does not
// matter. The 0 in NewCom and NonBlk rows is a filler that is not passed on, so a row changed to
// kFixed also needs a real connector type. A code longer than three letters would not be found,
// because the factory cuts its text first. Keep the row for STD and N: an Init with CONSTD=Y
// rewrites the thread's bank to that pair.
const BankCodeRow kRows[] = {
    {kBankBOC, kVersionA, kNewCom, 0, Make<Norvabank::CBocBank>},
    {kBankSTD, kVersionN, kNewCom, 0, Make<CStdBank>},
    {kBankCCB, kVersionN, kFixed, kSocket, Make<Norvabank::CCcbnBank>},
    {kBankCCB, kVersionA, kFixed, kSocket, Make<CCcbaBank>},
    {kBankCCB, kVersionU, kFixed, kNvcp, Make<CCcbuBank>},
    {kBankCCB, kVersionB, kFixed, kSocket, Make<CCcbbBank>},
    {kBankCCB, kVersionT, kNewCom, 0, Make<CCcbtBank>},
    {kBankCIB, kVersionN, kNewCom, 0, Make<Norvabank::CCibBank>},
    // ABC takes version U or N, both served by one adapter.
    {kBankABC, kVersionU, kFixed, kSocket, Make<CAbcuBank>},
    {kBankABC, kVersionN, kFixed, kSocket, Make<CAbcuBank>},
    {kBankABC, kVersionA, kFixed, kSocket, Make<CAbcaBank>},
    {kBankBCM, kVersionN, kNewCom, 0, Make<CBcmBank>},
    {kBankHXB, kVersionN, kFixed, kSocket, Make<CHxbBank>},
    {kBankCEB, kVersionN, kNewCom, 0, Make<CCebBank>},
    {kBankSDB, kVersionN, kFixed, kSocket, Make<CPabBank>},
    {kBankPDB, kVersionN, kNewCom, 0, Make<CPdbBank>},
    {kBankCMC, kVersionN, kNewCom, 0, Make<CCmcBank>},
    {kBankGDB, kVersionN, kFixed, kSocket, Make<CGdbBank>},
    {kBankGDB, kVersionA, kNewCom, 0, Make<CGdbaBank>},
    {kBankPSB, kVersionN, kFixed, kSocket, Make<CPsbnBank>},
    {kBankICB, kVersionN, kNewCom, 0, Make<CIcbBank>},
    {kBankICB, kVersionA, kNewCom, 0, Make<CIcbaBank>},
    {kBankICB, kVersionU, kNewCom, 0, Make<CIcbuBank>},
    {kBankBBJ, kVersionN, kNewCom, 0, Make<CBbjBank>},
    {kBankTLB, kVersionN, kNewCom, 0, Make<CTlbBank>},
    {kBankCUP, kVersionN, kNewCom, 0, Make<CCupBank>},
    {kBankCQB, kVersionN, kNewCom, 0, Make<CCqbBank>},
    {kBankBSH, kVersionN, kNewCom, 0, Make<CBshBank>},
    {kBankNJB, kVersionU, kFixed, kSocket, Make<CNjbBank>},
    {kBankHZB, kVersionN, kFixed, kDirectHttp, Make<CHzbBank>},
    {kBankCDB, kVersionN, kNewCom, 0, Make<CCdbnBank>},
    {kBankALP, kVersionN, kFixed, kDirectHttp, Make<CAlpBank>},
    {kBankHSB, kVersionA, kFixed, kSocket, Make<CHsbBank>},
    {kBankARC, kVersionN, kNewCom, 0, Make<CArcBank>},
    {kBankXMB, kVersionN, kNewCom, 0, Make<CXmbBank>},
    {kBankBJS, kVersionA, kFixed, kSocket, Make<CBjsBank>},
    {kBankBJS, kVersionU, kFixed, kSocket, Make<CBjsuBank>},
    {kBankTJB, kVersionN, kFixed, kDirectHttp, Make<CTjbBank>},
    {kBankYZB, kVersionN, kFixed, kDirectHttp, Make<CYzbBank>},
    {kBankHAS, kVersionN, kNonBlk, 0, Make<CHasBank>},
    {kBankHFB, kVersionA, kFixed, kDirectHttp, Make<CHfbBank>},
    {kBankFHB, kVersionN, kFixed, kDirectHttp, Make<CFhbBank>},
    {kBankNBB, kVersionA, kFixed, kDirectHttp, Make<Norvabank::CNbbBank>},
    {kBankSDN, kVersionA, kFixed, kDirectHttp, Make<CSdnBank>},
    {kBankBSB, kVersionN, kFixed, kDirectHttp, Make<CBsbBank>},
    {kBankHSC, kVersionA, kNonBlk, 0, Make<Norvabank::CHscBank>},
    {kBankSRB, kVersionN, kFixed, kDirectHttp, Make<Norvabank::CSrbBank>},
    {kBankUFJ, kVersionN, kFixed, kDirectHttp, Make<Norvabank::CUfjBank>},
    {kBankCMC, kVersionA, kFixed, kDirectHttp, Make<Norvabank::CCMCABank>},
    {kBankECD, kVersionN, kFixed, kMessageQueue, Make<CEcdBank>},
    {kBankZZR, kVersionN, kFixed, kDirectHttp, Make<Norvabank::CZzrBank>},
    {kBankQDB, kVersionN, kFixed, kDirectHttp, Make<Norvabank::CQdbBank>},
    {kBankZZB, kVersionN, kFixed, kDirectHttp, Make<Norvabank::CZzbBank>},
    {kBankJYR, kVersionN, kFixed, kDirectHttp, Make<Norvabank::CJyrBank>},
    {kBankCZB, kVersionA, kFixed, kSocket, Make<Norvabank::CCzbBank>},
    {kBankMZH, kVersionN, kFixed, kSocket, Make<Norvabank::CMzhBank>},
    {kBankCCB, kVersionC, kFixed, kFdepRouter, Make<Norvabank::CFdepBank>},
    {kBankSCB, kVersionA, kFixed, kTransferFile, Make<Norvabank::CScbBank>},
    {kBankHBC, kVersionN, kFixed, kDirectHttp, Make<Norvabank::CHbcBank>},
    {kBankLSC, kVersionN, kFixed, kDirectHttp, Make<Norvabank::CLscBank>},
    {kBankJNB, kVersionN, kFixed, kDirectHttp, Make<Norvabank::CJnbBank>},
    {kBankQHB, kVersionN, kFixed, kDirectHttp, Make<Norvabank::CQhbBank>},
    {kBankDBS, kVersionN, kFixed, kNonBlockingSftp, Make<Norvabank::CDbsBank>},
    {kBankDBS, kVersionU, kFixed, kDirectHttp, Make<CDbsuBank>},
    {kBankJXB, kVersionA, kFixed, kDirectHttp, Make<Norvabank::CJxbBank>},
    {kBankSMB, kVersionN, kFixed, kDirectHttp, Make<Norvabank::CSmbBank>},
    {kBankLZC, kVersionN, kFixed, kDirectHttp, Make<Norvabank::CLzcBank>},
    {kBankLZC, kVersionA, kFixed, kDirectHttp, Make<CLzcaBank>},
    {kBankCDR, kVersionN, kFixed, kDirectHttp, Make<Norvabank::CCdrBank>},
    {kBankBEA, kVersionA, kFixed, kDirectHttp, Make<Norvabank::CBeaBank>},
    {kBankDLB, kVersionA, kFixed, kSocket, Make<Norvabank::CDlbBank>},
    {kBankZJN, kVersionA, kFixed, kDirectHttp, Make<Norvabank::CZjnBank>},
    {kBankLZB, kVersionA, kFixed, kSocket, Make<Norvabank::CLzbBank>},
    {kBankSDA, kVersionN, kFixed, kDirectHttp, Make<Norvabank::CLscBank>},
    {kBankCIT, kVersionN, kNonBlk, 0, Make<Norvabank::CCitBank>},
    {kBankQLB, kVersionA, kFixed, kDirectHttp, Make<Norvabank::CQlbBank>},
    {kBankJHB, kVersionN, kFixed, kSocket, Make<Norvabank::CJhbBank>},
    {kBankZJR, kVersionN, kFixed, kSocket, Make<Norvabank::CZjrBank>},
    {kBankFJN, kVersionN, kFixed, kDirectHttp, Make<Norvabank::CFjnBank>},
    {kBankJSR, kVersionN, kFixed, kDirectHttp, Make<Norvabank::CJsrBank>},
    {kBankHBR, kVersionN, kFixed, kSocket, Make<Norvabank::CHbrBank>},
    {kBankBNP, kVersionN, kNonBlk, 0, Make<Norvabank::CBnpBank>},
    {kBankJSB, kVersionA, kFixed, kSocket, Make<Norvabank::CJsbBank>},
    {kBankALP, kVersionU, kFixed, kDirectHttp, Make<CAlpuBank>},
    {kBankWXP, kVersionA, kFixed, kDirectHttp, Make<CWxpBank>},
    {kBankZCC, kVersionN, kFixed, kCsdc, Make<Norvabank::CZccBank>},
    {kBankZCB, kVersionN, kFixed, kCsdc, Make<Norvabank::CZcbBank>},
    {kBankZCS, kVersionN, kFixed, kCsdc, Make<Norvabank::CZcsBank>},
    {kBankXIB, kVersionA, kFixed, kDirectHttp, Make<Norvabank::CXibBank>},
    {kBankCRC, kVersionN, kFixed, kDirectHttp, Make<Norvabank::CCrcBank>},
    {kBankGXN, kVersionA, kFixed, kDirectHttp, Make<Norvabank::CGxnBank>},
    {kBankCZC, kVersionA, kFixed, kDirectHttp, Make<Norvabank::CCzcBank>},
    {kBankGDR, kVersionN, kFixed, kDirectHttp, Make<Norvabank::CGdrBank>},
    {kBankSZR, kVersionN, kFixed, kDirectHttp, Make<Norvabank::CSzrBank>},
    {kBankXWB, kVersionN, kFixed, kDirectHttp, Make<Norvabank::CXwbBank>},
    {kBankBHB, kVersionA, kFixed, kSocket, Make<Norvabank::CBhbBank>},
    {kBankSXN, kVersionA, kFixed, kSocket, Make<Norvabank::CSxnBank>},
    {kBankTLC, kVersionA, kFixed, kDirectHttp, Make<CTlcBank>},
    {kBankGZB, kVersionA, kFixed, kDirectHttp, Make<Norvabank::CGzbBank>},
    {kBankHSC, kVersionU, kFixed, kDirectHttpWithHead, Make<CHscUBank>},
    {kBankCGX, kVersionN, kNewCom, 0, Make<Norvabank::CCgxBank>},
    {kBankHBB, kVersionA, kNewCom, 0, Make<Norvabank::CHbbBank>},
    {kBankCRB, kVersionN, kNewCom, 0, Make<Norvabank::CCrbBank>},
    {kBankPDS, kVersionN, kNewCom, 0, Make<Norvabank::CPdsBank>},
    {kBankLSB, kVersionN, kNewCom, 0, Make<Norvabank::CLsbBank>},
    {kBankBCD, kVersionU, kFixed, kSocket, Make<Norvabank::CBcdBank>},
    {kBankWSB, kVersionN, kNewCom, 0, Make<CWsbBank>},
    {kBankUOB, kVersionN, kNonBlk, 0, Make<Norvabank::CUobBank>},
    {kBankJPM, kVersionN, kNonBlk, 0, Make<Norvabank::CJpmBank>},
    {kBankSJB, kVersionA, kFixed, kSocket, Make<Norvabank::CSjbBank>},
    {kBankPSB, kVersionA, kNewCom, 0, Make<CPsbaBank>},
    {kBankZGC, kVersionN, kFixed, kDirectHttp, Make<CZgcBank>},
    {kBankWZB, kVersionA, kNewCom, 0, Make<CWzbBank>},
    {kBankBSR, kVersionA, kFixed, kSocket, Make<Norvabank::CBsrBank>},
    {kBankXMB, kVersionA, kFixed, kSocket, Make<Norvabank::CXmbaBank>},
    {kBankANB, kVersionN, kNonBlk, 0, Make<Norvabank::CAnbBank>},
    {kBankGWB, kVersionN, kNewCom, 0, Make<CGwbBank>},
    {kBankCZB, kVersionU, kNewCom, 0, Make<Norvabank::CCzbuBank>},
    {kBankHAN, kVersionN, kFixed, kSocket, Make<Norvabank::CHanBank>},
    {kBankSCB, kVersionB, kNonBlk, 0, Make<Norvabank::CScbbBank>},
    {kBankBKC, kVersionN, kFixed, kDirectHttp, Make<Norvabank::CBkcBank>},
    {kBankGRB, kVersionA, kFixed, kSocket, Make<CGrbaBank>},
    {kBankPOC, kVersionN, kFixed, kDirectHttp, Make<CPocBank>},
    {kBankNBC, kVersionN, kFixed, kDirectHttp, Make<Norvabank::CNbcBank>},
    {kBankDGB, kVersionA, kFixed, kSocket, Make<CDgbBank>},
    {kBankBBG, kVersionU, kFixed, kSocket, Make<CBbgBank>},
    {kBankMYB, kVersionN, kFixed, kSocket, Make<CMybBank>},
    {kBankSDR, kVersionA, kFixed, kDirectHttp, Make<CSdrBank>},
    {kBankHRB, kVersionA, kFixed, kDirectHttp, Make<CHrbBank>},
};

}  // namespace

// Lets a longer BNKTYP that starts with a known code find that bank's row: "CCB01" becomes "CCB".
// BANKALL becomes "BAN", which matches no row. CBankManager::CacheKey makes the same cut on its
// own, so the two must stay alike; if this one kept more characters, two types with different rows
// could share one cached adapter.
std::string BankCodeOf(const std::string& bnkTyp) {
    // Starting at 0 is valid for an empty string too, so substr does not throw out_of_range here
    // and an empty type gives an empty code.
    return bnkTyp.substr(0, 3);
}

// Expects a code that BankCodeOf has already cut, since nothing is shortened here. The result
// points into kRows, so it stays valid for the whole run and the caller must not delete it.
const BankCodeRow* FindBankCodeRow(const std::string& code, const std::string& version) {
    // Iterating by reference matters: the address of a copy would dangle once the function
    // returned.
    for (const BankCodeRow& row : kRows) {
        // Comparing a std::string with a char pointer compares the characters, not the addresses,
        // and case counts: version "n" does not match "N". For CCB and T the loop passes the CCB
        // rows for N, A, U and B before it stops at the seventh row.
        if (code == row.code && version == row.version) return &row;
    }
    // Reached for an unknown or empty code, and also for a known code with a version that has no
    // row. NJB is listed with U only, so NJB with N ends here instead of borrowing the U adapter.
    // The factory then tries BYZBNK, CFGBNK and ISFDEP in that order, and last the plain base
    // adapter.
    return nullptr;
}
