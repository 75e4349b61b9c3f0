#pragma once

#include <cstdint>
#include <string>

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code XWB, version N: the base pipeline, plus the detail-file download. For a
// TRSCOD listed in DWLCOD, a good reply ("000000") names a file that is fetched over the
// thread's transfer into HFLPTH and goes back in Base64 inside the reply; a file over MAXFIL
// megabytes is cut into numbered parts, which the host then asks for one by one by name.
class CXwbBank : public CBaseBank {
public:
    explicit CXwbBank(int connectType);

    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

    // Cuts folder/name into folder/name001, name002, ... each ending after the first line feed
    // past limit bytes (the last one with the rest); the parts join to the file's bytes.
    static bool SplitDetailFile(const std::string& folder, const std::string& name, std::int64_t limit,
                                std::string& firstPart, char* errBuf, int errLen);
    // The name of another part of the same file still in folder (in name order); empty if none.
    static std::string FindNextPart(const std::string& folder, const std::string& partName);
    // reply with FILECONT and SPLITFILNAM put in before its last "}".
    static std::string InsertMembers(const std::string& reply, const std::string& fileContent,
                                     const std::string& nextName);

protected:
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;

private:
    // The reply handed to the host, with the detail file fetched in when it names one; false
    // with the reason in errBuf.
    bool HandBackReply(const std::string& reply, char** out, char* errBuf, int errLen);
    int AnswerFromPartFile(const std::string& partName, char** out, char* errBuf, int errLen);
    bool DownloadDetailFile(std::string& reply, std::string& content, std::string& next, char* errBuf, int errLen);
    bool IsDownloadCode() const;
};

}  // namespace Norvabank
