#pragma once
#include <string>

#include "channels/CBaseConnect.h"

namespace Norvabank {

// Connector of connection type 10: the CSDC library files, dBASE III tables both sides append
// to and read (record count at offset 4, record length at 10, the header ended by 0x0D after
// its 32-byte field descriptors). It sends nothing itself: the CSDC adapters call its file
// operations. Names are single plain file names; a file's path is its folder, "/" and the
// name. The local-file set works on the folders PZJSXK (up) and PZJXXK (down), on TRSTYP "2"
// the same folders below the share through the share transfer; the folder-and-name set
// reaches the file locally (TRSTYP "3" or empty) or on the Windows share TRSSIP/TRSPOT/TRSSHR
// with TRSUSR and TRSPWD (TRSTYP "2"), for the length of one call.
// Appends and their count update hold one exclusive lock on local files (shared with every
// writer that takes it). One thread at a time.
class CCsdcConnect : public CBaseConnect {
public:
    CCsdcConnect();
    ~CCsdcConnect() override;

    bool SetParam(const QVProperty& params, char* errBuf, int errLen) override;

    // Appends data to PZJSXK/name and raises its record count; a table that holds no record
    // yet (its length equals headerLength) gets a blank in front of the data. *size: the
    // length before (plus that blank).
    bool AppendUpFileRecords(const std::string& name, std::string& data, int* size, int* headerLength,
                             char* errBuf, int errLen);
    // Exactly length bytes at offset of folder/name; at or past the end: true, out unchanged.
    bool ReadFileBlock(const std::string& folder, const std::string& name, std::string& out, int offset, int length,
                       int* size, char* errBuf, int errLen);
    // ReadFileBlock on folder/name locally or on the share, as TRSTYP says.
    bool ReadDbfBlock(const std::string& folder, const std::string& name, std::string& out, int offset, int length,
                      int* size, char* errBuf, int errLen);
    // The records from offset on that share the first one's group field (bytes 14 to 21);
    // meeting another group clears *flag.
    bool ReadDownFileRecords(const std::string& name, std::string& out, int offset, int recordLength, bool* flag,
                             int* size, char* errBuf, int errLen);

    bool CreateDbfFile(const std::string& folder, const std::string& name, const char* data, int length,
                       char* errBuf, int errLen);
    // Appends data to folder/name and raises its record count by records.
    bool AppendDbfRecords(const std::string& folder, const std::string& name, const std::string& data,
                          int* sizeBefore, char* errBuf, int errLen, int records = 1);
    bool GetDbfHeaderLength(const std::string& folder, const std::string& name, int* headerLength, char* errBuf,
                            int errLen);
    bool GetDbfRecordLength(const std::string& folder, const std::string& name, int* recordLength, char* errBuf,
                            int errLen);
    // length -1: to the end. A last byte 0x1A is dropped and the text ends at a zero byte.
    bool ReadFileData(const std::string& folder, const std::string& name, std::string& out, int offset, int length,
                      bool deleteAfter, char* errBuf, int errLen);
    bool WriteFileData(const std::string& folder, const std::string& name, int offset, const char* data, int length,
                       char* errBuf, int errLen);
    // Removes folder/name; a missing file fails with its text.
    bool DeleteDbfFile(const std::string& folder, const std::string& name, char* errBuf, int errLen);
    bool GetDbfFileSize(const std::string& folder, const std::string& name, int* size, char* errBuf, int errLen);

private:
    std::string m_groupKey;
};

}  // namespace Norvabank
