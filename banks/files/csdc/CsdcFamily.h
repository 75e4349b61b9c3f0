#pragma once
// The banks reached through the CSDC library files: the host's records are appended to an up
// table and single bytes read back; the bank's records are polled from a down table (or a
// response control table) and handed over one group per call as the notice file answer. The
// read index survives restarts in a keyed state file under LocalFile.RootDir. The members
// differ in their row (CsdcVariant) and in the steps they override.
#include <string>

#include "core/CBaseBank.h"

class QVIni;

namespace Norvabank {

class CCsdcConnect;

// The defaults are the members' common case; each member names its own state file.
struct CsdcVariant {
    const char* stateFile = "";            // under the root folder
    const char* indexKey = "ZJXXKIndex";   // key of the read index in the bank type's section
    bool needsFileName = true;             // FILENAME is required before BUSETYPE is looked at
};

class CsdcFamily : public CBaseBank {
public:
    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;
    int GetNewNotice(const char* paramText, char** out, char* errBuf, int errLen) override;

    // Tests only: the next set-up of every bank type reads its index from the state file again.
    static void ForgetReadIndexesForTesting();

protected:
    CsdcFamily(int connectType, const CsdcVariant& variant);

    // 0 when the member is set up (or needs no set-up), 1 after logging why not.
    virtual int Setup(char* errBuf, int errLen) = 0;
    // BUSETYPE "ZJSXK": the answer's fields ("<BGNINX>..</BGNINX>\r\n"); throws TException.
    virtual std::string AppendRecords(const std::string& message) = 0;
    // BUSETYPE "SXCLBZ": the byte at offset as the member reads it; throws TException.
    virtual std::string ReadBackByte(const std::string& message, int offset) = 0;
    // One poll under the bank type's lock; *out is null on entry.
    virtual void Poll(char** out) = 0;

    CCsdcConnect& Csdc() const;

    // The state file: read (false when missing, undecipherable or without any section) and
    // written whole with ExtInfo.licenseKey, each under the file's own lock.
    std::string StatePath() const;
    bool StateExists() const;
    bool ReadState(QVIni& state) const;
    bool WriteState(const QVIni& state) const;
    // Reads the file, sets the bank type's index and writes it back under the file's lock:
    // 0 saved, 1 the read failed, 2 the write failed.
    int SaveIndex(const std::string& value) const;

    // The process-wide index of this bank type; false when none was set up yet.
    bool ProcessIndex(int* index) const;
    void SetProcessIndex(int index) const;

    // The down records from offset on that share the first one's group field (groupLength
    // bytes at groupOffset), as bytes. Stops at another group (*more set), at a tail shorter
    // than a record, or once the group's Base64 passes limit (*tooLarge set). A failed read
    // of the first record fails with the connector's text when tailFails.
    struct Group {
        std::string data;
        bool more = false;
        bool tooLarge = false;
        int size = 0;  // of the file
    };
    // localOnly: the table is read where the up and down library operations reach (local folders).
    bool ReadGroup(const std::string& folder, const std::string& name, int offset, int recordLength,
                   std::size_t groupOffset, bool tailFails, bool localOnly, long limit, Group* group, char* errBuf,
                   int errLen);
    // MAXFIL as a number, 10485760 when empty.
    static long NoticeLimit();
    // Whether data of this length passes limit once in Base64 (length x 4 / 3).
    static bool PassesLimit(std::size_t length, long limit);

    std::string BankType() const;
    // An exception ends the poll: logged, nothing handed over, 1 with the text.
    int PollFailed(const std::string& text, char** out, char* errBuf, int errLen);

    const CsdcVariant& m_variant;  // static storage

private:
    // Request's work: the set-up, the business type's answer (or its failure) logged and handed over.
    int AnswerRequest(const char* header, const char* message, char** out, char* errBuf, int errLen);
    // The answer of BUSETYPE "ZJSXK" or "SXCLBZ" into answer (others leave it); throws TException.
    void AnswerBusinessType(const std::string& text, std::string& answer);
};

// "<KPXDATA>" answers of the CSDC members.
namespace csdc {

std::string SuccessAnswer(const std::string& fields);
// errMsg escaped (& < >).
std::string FailureAnswer(const std::string& errMsg);
// Characters from..from+length-1 of record, blanks trimmed.
std::string NameAt(const std::string& record, std::size_t from, std::size_t length);
// The data-file names a response control record gives at 32 and 56 (24 bytes each, blanks
// trimmed). A name that is not one plain file name is logged and comes back empty: its file
// is never touched.
void ResponseFileNames(const std::string& record, std::string* main, std::string* extension);
// QVString::ToLong of text as an int offset: negative stays -1, too large INT_MAX.
int OffsetOf(const std::string& bgninx, const std::string& inxnum);

}  // namespace csdc

}  // namespace Norvabank
