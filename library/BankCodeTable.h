#pragma once
#include <cstddef>
#include <memory>
#include <string>

class IBank;

// BNKTYP codes, one per bank or platform, in the host's order. BANKALL names no bank; TRC has
// no adapter of its own and is served by the fall-backs of the factory.
inline constexpr char kBankBANKALL[] = "BANKALL";
inline constexpr char kBankBOC[] = "BOC";
inline constexpr char kBankSTD[] = "STD";
inline constexpr char kBankCCB[] = "CCB";
inline constexpr char kBankCIB[] = "CIB";
inline constexpr char kBankABC[] = "ABC";
inline constexpr char kBankBCM[] = "BCM";
inline constexpr char kBankHXB[] = "HXB";
inline constexpr char kBankCEB[] = "CEB";
inline constexpr char kBankSDB[] = "SDB";
inline constexpr char kBankPDB[] = "PDB";
inline constexpr char kBankCMC[] = "CMC";
inline constexpr char kBankGDB[] = "GDB";
inline constexpr char kBankPSB[] = "PSB";
inline constexpr char kBankICB[] = "ICB";
inline constexpr char kBankBBJ[] = "BBJ";
inline constexpr char kBankCUP[] = "CUP";
inline constexpr char kBankTLB[] = "TLB";
inline constexpr char kBankCQB[] = "CQB";
inline constexpr char kBankBSH[] = "BSH";
inline constexpr char kBankNJB[] = "NJB";
inline constexpr char kBankHZB[] = "HZB";
inline constexpr char kBankCDB[] = "CDB";
inline constexpr char kBankARC[] = "ARC";
inline constexpr char kBankHSB[] = "HSB";
inline constexpr char kBankXMB[] = "XMB";
inline constexpr char kBankBJS[] = "BJS";
inline constexpr char kBankTJB[] = "TJB";
inline constexpr char kBankYZB[] = "YZB";
inline constexpr char kBankHAS[] = "HAS";
inline constexpr char kBankHFB[] = "HFB";
inline constexpr char kBankFHB[] = "FHB";
inline constexpr char kBankNBB[] = "NBB";
inline constexpr char kBankSDN[] = "SDN";
inline constexpr char kBankBSB[] = "BSB";
inline constexpr char kBankHSC[] = "HSC";
inline constexpr char kBankSRB[] = "SRB";
inline constexpr char kBankUFJ[] = "UFJ";
inline constexpr char kBankECD[] = "ECD";
inline constexpr char kBankZZR[] = "ZZR";
inline constexpr char kBankQDB[] = "QDB";
inline constexpr char kBankZZB[] = "ZZB";
inline constexpr char kBankJYR[] = "JYR";
inline constexpr char kBankCZB[] = "CZB";
inline constexpr char kBankSCB[] = "SCB";
inline constexpr char kBankMZH[] = "MZH";
inline constexpr char kBankLSC[] = "LSC";
inline constexpr char kBankHBC[] = "HBC";
inline constexpr char kBankJNB[] = "JNB";
inline constexpr char kBankQHB[] = "QHB";
inline constexpr char kBankDBS[] = "DBS";
inline constexpr char kBankJXB[] = "JXB";
inline constexpr char kBankSMB[] = "SMB";
inline constexpr char kBankLZC[] = "LZC";
inline constexpr char kBankCDR[] = "CDR";
inline constexpr char kBankBEA[] = "BEA";
inline constexpr char kBankDLB[] = "DLB";
inline constexpr char kBankZJN[] = "ZJN";
inline constexpr char kBankHRB[] = "HRB";
inline constexpr char kBankLZB[] = "LZB";
inline constexpr char kBankSDA[] = "SDA";
inline constexpr char kBankCIT[] = "CIT";
inline constexpr char kBankQLB[] = "QLB";
inline constexpr char kBankJHB[] = "JHB";
inline constexpr char kBankZJR[] = "ZJR";
inline constexpr char kBankFJN[] = "FJN";
inline constexpr char kBankJSR[] = "JSR";
inline constexpr char kBankHBR[] = "HBR";
inline constexpr char kBankBNP[] = "BNP";
inline constexpr char kBankJSB[] = "JSB";
inline constexpr char kBankALP[] = "ALP";
inline constexpr char kBankWXP[] = "WXP";
inline constexpr char kBankZCC[] = "ZCC";
inline constexpr char kBankZCB[] = "ZCB";
inline constexpr char kBankZCS[] = "ZCS";
inline constexpr char kBankXIB[] = "XIB";
inline constexpr char kBankCRC[] = "CRC";
inline constexpr char kBankCZC[] = "CZC";
inline constexpr char kBankGDR[] = "GDR";
inline constexpr char kBankSZR[] = "SZR";
inline constexpr char kBankXWB[] = "XWB";
inline constexpr char kBankBHB[] = "BHB";
inline constexpr char kBankSXN[] = "SXN";
inline constexpr char kBankTLC[] = "TLC";
inline constexpr char kBankGZB[] = "GZB";
inline constexpr char kBankCGX[] = "CGX";
inline constexpr char kBankHBB[] = "HBB";
inline constexpr char kBankCRB[] = "CRB";
inline constexpr char kBankPDS[] = "PDS";
inline constexpr char kBankLSB[] = "LSB";
inline constexpr char kBankBCD[] = "BCD";
inline constexpr char kBankWSB[] = "WSB";
inline constexpr char kBankUOB[] = "UOB";
inline constexpr char kBankJPM[] = "JPM";
inline constexpr char kBankSJB[] = "SJB";
inline constexpr char kBankZGC[] = "ZGC";
inline constexpr char kBankWZB[] = "WZB";
inline constexpr char kBankBSR[] = "BSR";
inline constexpr char kBankANB[] = "ANB";
inline constexpr char kBankHAN[] = "HAN";
inline constexpr char kBankBKC[] = "BKC";
inline constexpr char kBankGWB[] = "GWB";
inline constexpr char kBankGRB[] = "GRB";
inline constexpr char kBankPOC[] = "POC";
inline constexpr char kBankNBC[] = "NBC";
inline constexpr char kBankDGB[] = "DGB";
inline constexpr char kBankMYB[] = "MYB";
inline constexpr char kBankSDR[] = "SDR";
inline constexpr char kBankBBG[] = "BBG";
inline constexpr char kBankGXN[] = "GXN";
inline constexpr char kBankTRC[] = "TRC";

inline constexpr std::size_t kBankCodeCount = 111;
extern const char* const kBankCodes[kBankCodeCount];

// BNKVER letters: they tell apart the adapters of one bank code.
inline constexpr char kVersionA[] = "A";
inline constexpr char kVersionN[] = "N";
inline constexpr char kVersionU[] = "U";
inline constexpr char kVersionB[] = "B";
inline constexpr char kVersionT[] = "T";
inline constexpr char kVersionC[] = "C";

// How a row picks the connector type its adapter is built with.
enum class ConnectRule {
    Fixed,    // the row's own connector type, whatever the switches say
    NewCom,   // the library's own HTTP or the host library's, by NEWCOM
    NonBlk,   // non-blocking or blocking SFTP, by NONBLK
};

// One row of the bank-code table: which adapter serves a bank code and version.
struct BankCodeRow {
    const char* code;       // three letters, compared exactly
    const char* version;    // one letter, compared exactly
    ConnectRule rule;
    int connectType;        // used by ConnectRule::Fixed only
    std::unique_ptr<IBank> (*create)(int connectType);
};

// The bank code of a BNKTYP: its first three characters (the whole text when shorter).
std::string BankCodeOf(const std::string& bnkTyp);

// The row of code (already cut to three characters) and version, or null when none matches.
const BankCodeRow* FindBankCodeRow(const std::string& code, const std::string& version);
