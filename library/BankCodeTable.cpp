#include "library/BankCodeTable.h"

#include <iterator>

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

template <class Adapter>
std::unique_ptr<IBank> Make(int connectType) {
    return std::make_unique<Adapter>(connectType);
}

constexpr ConnectRule kFixed = ConnectRule::Fixed;
constexpr ConnectRule kNewCom = ConnectRule::NewCom;
constexpr ConnectRule kNonBlk = ConnectRule::NonBlk;

const BankCodeRow kRows[] = {
    {kBankBOC, kVersionA, kNewCom, 0, Make<Norvabank::CBocBank>},
    {kBankSTD, kVersionN, kNewCom, 0, Make<CStdBank>},
    {kBankCCB, kVersionN, kFixed, 2, Make<Norvabank::CCcbnBank>},
    {kBankCCB, kVersionA, kFixed, 2, Make<CCcbaBank>},
    {kBankCCB, kVersionU, kFixed, 3, Make<CCcbuBank>},
    {kBankCCB, kVersionB, kFixed, 2, Make<CCcbbBank>},
    {kBankCCB, kVersionT, kNewCom, 0, Make<CCcbtBank>},
    {kBankCIB, kVersionN, kNewCom, 0, Make<Norvabank::CCibBank>},
    // ABC takes version U or N, both served by one adapter.
    {kBankABC, kVersionU, kFixed, 2, Make<CAbcuBank>},
    {kBankABC, kVersionN, kFixed, 2, Make<CAbcuBank>},
    {kBankABC, kVersionA, kFixed, 2, Make<CAbcaBank>},
    {kBankBCM, kVersionN, kNewCom, 0, Make<CBcmBank>},
    {kBankHXB, kVersionN, kFixed, 2, Make<CHxbBank>},
    {kBankCEB, kVersionN, kNewCom, 0, Make<CCebBank>},
    {kBankSDB, kVersionN, kFixed, 2, Make<CPabBank>},
    {kBankPDB, kVersionN, kNewCom, 0, Make<CPdbBank>},
    {kBankCMC, kVersionN, kNewCom, 0, Make<CCmcBank>},
    {kBankGDB, kVersionN, kFixed, 2, Make<CGdbBank>},
    {kBankGDB, kVersionA, kNewCom, 0, Make<CGdbaBank>},
    {kBankPSB, kVersionN, kFixed, 2, Make<CPsbnBank>},
    {kBankICB, kVersionN, kNewCom, 0, Make<CIcbBank>},
    {kBankICB, kVersionA, kNewCom, 0, Make<CIcbaBank>},
    {kBankICB, kVersionU, kNewCom, 0, Make<CIcbuBank>},
    {kBankBBJ, kVersionN, kNewCom, 0, Make<CBbjBank>},
    {kBankTLB, kVersionN, kNewCom, 0, Make<CTlbBank>},
    {kBankCUP, kVersionN, kNewCom, 0, Make<CCupBank>},
    {kBankCQB, kVersionN, kNewCom, 0, Make<CCqbBank>},
    {kBankBSH, kVersionN, kNewCom, 0, Make<CBshBank>},
    {kBankNJB, kVersionU, kFixed, 2, Make<CNjbBank>},
    {kBankHZB, kVersionN, kFixed, 4, Make<CHzbBank>},
    {kBankCDB, kVersionN, kNewCom, 0, Make<CCdbnBank>},
    {kBankALP, kVersionN, kFixed, 4, Make<CAlpBank>},
    {kBankHSB, kVersionA, kFixed, 2, Make<CHsbBank>},
    {kBankARC, kVersionN, kNewCom, 0, Make<CArcBank>},
    {kBankXMB, kVersionN, kNewCom, 0, Make<CXmbBank>},
    {kBankBJS, kVersionA, kFixed, 2, Make<CBjsBank>},
    {kBankBJS, kVersionU, kFixed, 2, Make<CBjsuBank>},
    {kBankTJB, kVersionN, kFixed, 4, Make<CTjbBank>},
    {kBankYZB, kVersionN, kFixed, 4, Make<CYzbBank>},
    {kBankHAS, kVersionN, kNonBlk, 0, Make<CHasBank>},
    {kBankHFB, kVersionA, kFixed, 4, Make<CHfbBank>},
    {kBankFHB, kVersionN, kFixed, 4, Make<CFhbBank>},
    {kBankNBB, kVersionA, kFixed, 4, Make<Norvabank::CNbbBank>},
    {kBankSDN, kVersionA, kFixed, 4, Make<CSdnBank>},
    {kBankBSB, kVersionN, kFixed, 4, Make<CBsbBank>},
    {kBankHSC, kVersionA, kNonBlk, 0, Make<Norvabank::CHscBank>},
    {kBankSRB, kVersionN, kFixed, 4, Make<Norvabank::CSrbBank>},
    {kBankUFJ, kVersionN, kFixed, 4, Make<Norvabank::CUfjBank>},
    {kBankCMC, kVersionA, kFixed, 4, Make<Norvabank::CCMCABank>},
    {kBankECD, kVersionN, kFixed, 6, Make<CEcdBank>},
    {kBankZZR, kVersionN, kFixed, 4, Make<Norvabank::CZzrBank>},
    {kBankQDB, kVersionN, kFixed, 4, Make<Norvabank::CQdbBank>},
    {kBankZZB, kVersionN, kFixed, 4, Make<Norvabank::CZzbBank>},
    {kBankJYR, kVersionN, kFixed, 4, Make<Norvabank::CJyrBank>},
    {kBankCZB, kVersionA, kFixed, 2, Make<Norvabank::CCzbBank>},
    {kBankMZH, kVersionN, kFixed, 2, Make<Norvabank::CMzhBank>},
    {kBankCCB, kVersionC, kFixed, 7, Make<Norvabank::CFdepBank>},
    {kBankSCB, kVersionA, kFixed, 8, Make<Norvabank::CScbBank>},
    {kBankHBC, kVersionN, kFixed, 4, Make<Norvabank::CHbcBank>},
    {kBankLSC, kVersionN, kFixed, 4, Make<Norvabank::CLscBank>},
    {kBankJNB, kVersionN, kFixed, 4, Make<Norvabank::CJnbBank>},
    {kBankQHB, kVersionN, kFixed, 4, Make<Norvabank::CQhbBank>},
    {kBankDBS, kVersionN, kFixed, 9, Make<Norvabank::CDbsBank>},
    {kBankDBS, kVersionU, kFixed, 4, Make<CDbsuBank>},
    {kBankJXB, kVersionA, kFixed, 4, Make<Norvabank::CJxbBank>},
    {kBankSMB, kVersionN, kFixed, 4, Make<Norvabank::CSmbBank>},
    {kBankLZC, kVersionN, kFixed, 4, Make<Norvabank::CLzcBank>},
    {kBankLZC, kVersionA, kFixed, 4, Make<CLzcaBank>},
    {kBankCDR, kVersionN, kFixed, 4, Make<Norvabank::CCdrBank>},
    {kBankBEA, kVersionA, kFixed, 4, Make<Norvabank::CBeaBank>},
    {kBankDLB, kVersionA, kFixed, 2, Make<Norvabank::CDlbBank>},
    {kBankZJN, kVersionA, kFixed, 4, Make<Norvabank::CZjnBank>},
    {kBankLZB, kVersionA, kFixed, 2, Make<Norvabank::CLzbBank>},
    {kBankSDA, kVersionN, kFixed, 4, Make<Norvabank::CLscBank>},
    {kBankCIT, kVersionN, kNonBlk, 0, Make<Norvabank::CCitBank>},
    {kBankQLB, kVersionA, kFixed, 4, Make<Norvabank::CQlbBank>},
    {kBankJHB, kVersionN, kFixed, 2, Make<Norvabank::CJhbBank>},
    {kBankZJR, kVersionN, kFixed, 2, Make<Norvabank::CZjrBank>},
    {kBankFJN, kVersionN, kFixed, 4, Make<Norvabank::CFjnBank>},
    {kBankJSR, kVersionN, kFixed, 4, Make<Norvabank::CJsrBank>},
    {kBankHBR, kVersionN, kFixed, 2, Make<Norvabank::CHbrBank>},
    {kBankBNP, kVersionN, kNonBlk, 0, Make<Norvabank::CBnpBank>},
    {kBankJSB, kVersionA, kFixed, 2, Make<Norvabank::CJsbBank>},
    {kBankALP, kVersionU, kFixed, 4, Make<CAlpuBank>},
    {kBankWXP, kVersionA, kFixed, 4, Make<CWxpBank>},
    {kBankZCC, kVersionN, kFixed, 10, Make<Norvabank::CZccBank>},
    {kBankZCB, kVersionN, kFixed, 10, Make<Norvabank::CZcbBank>},
    {kBankZCS, kVersionN, kFixed, 10, Make<Norvabank::CZcsBank>},
    {kBankXIB, kVersionA, kFixed, 4, Make<Norvabank::CXibBank>},
    {kBankCRC, kVersionN, kFixed, 4, Make<Norvabank::CCrcBank>},
    {kBankGXN, kVersionA, kFixed, 4, Make<Norvabank::CGxnBank>},
    {kBankCZC, kVersionA, kFixed, 4, Make<Norvabank::CCzcBank>},
    {kBankGDR, kVersionN, kFixed, 4, Make<Norvabank::CGdrBank>},
    {kBankSZR, kVersionN, kFixed, 4, Make<Norvabank::CSzrBank>},
    {kBankXWB, kVersionN, kFixed, 4, Make<Norvabank::CXwbBank>},
    {kBankBHB, kVersionA, kFixed, 2, Make<Norvabank::CBhbBank>},
    {kBankSXN, kVersionA, kFixed, 2, Make<Norvabank::CSxnBank>},
    {kBankTLC, kVersionA, kFixed, 4, Make<CTlcBank>},
    {kBankGZB, kVersionA, kFixed, 4, Make<Norvabank::CGzbBank>},
    {kBankHSC, kVersionU, kFixed, 11, Make<CHscUBank>},
    {kBankCGX, kVersionN, kNewCom, 0, Make<Norvabank::CCgxBank>},
    {kBankHBB, kVersionA, kNewCom, 0, Make<Norvabank::CHbbBank>},
    {kBankCRB, kVersionN, kNewCom, 0, Make<Norvabank::CCrbBank>},
    {kBankPDS, kVersionN, kNewCom, 0, Make<Norvabank::CPdsBank>},
    {kBankLSB, kVersionN, kNewCom, 0, Make<Norvabank::CLsbBank>},
    {kBankBCD, kVersionU, kFixed, 2, Make<Norvabank::CBcdBank>},
    {kBankWSB, kVersionN, kNewCom, 0, Make<CWsbBank>},
    {kBankUOB, kVersionN, kNonBlk, 0, Make<Norvabank::CUobBank>},
    {kBankJPM, kVersionN, kNonBlk, 0, Make<Norvabank::CJpmBank>},
    {kBankSJB, kVersionA, kFixed, 2, Make<Norvabank::CSjbBank>},
    {kBankPSB, kVersionA, kNewCom, 0, Make<CPsbaBank>},
    {kBankZGC, kVersionN, kFixed, 4, Make<CZgcBank>},
    {kBankWZB, kVersionA, kNewCom, 0, Make<CWzbBank>},
    {kBankBSR, kVersionA, kFixed, 2, Make<Norvabank::CBsrBank>},
    {kBankXMB, kVersionA, kFixed, 2, Make<Norvabank::CXmbaBank>},
    {kBankANB, kVersionN, kNonBlk, 0, Make<Norvabank::CAnbBank>},
    {kBankGWB, kVersionN, kNewCom, 0, Make<CGwbBank>},
    {kBankCZB, kVersionU, kNewCom, 0, Make<Norvabank::CCzbuBank>},
    {kBankHAN, kVersionN, kFixed, 2, Make<Norvabank::CHanBank>},
    {kBankSCB, kVersionB, kNonBlk, 0, Make<Norvabank::CScbbBank>},
    {kBankBKC, kVersionN, kFixed, 4, Make<Norvabank::CBkcBank>},
    {kBankGRB, kVersionA, kFixed, 2, Make<CGrbaBank>},
    {kBankPOC, kVersionN, kFixed, 4, Make<CPocBank>},
    {kBankNBC, kVersionN, kFixed, 4, Make<Norvabank::CNbcBank>},
    {kBankDGB, kVersionA, kFixed, 2, Make<CDgbBank>},
    {kBankBBG, kVersionU, kFixed, 2, Make<CBbgBank>},
    {kBankMYB, kVersionN, kFixed, 2, Make<CMybBank>},
    {kBankSDR, kVersionA, kFixed, 4, Make<CSdrBank>},
    {kBankHRB, kVersionA, kFixed, 4, Make<CHrbBank>},
};

}  // namespace

std::string BankCodeOf(const std::string& bnkTyp) {
    return bnkTyp.substr(0, 3);
}

const BankCodeRow* FindBankCodeRow(const std::string& code, const std::string& version) {
    for (const BankCodeRow& row : kRows) {
        if (code == row.code && version == row.version) return &row;
    }
    return nullptr;
}
