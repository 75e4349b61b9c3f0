#pragma once

#include <cstdint>
#include <string>

#include "core/CBaseBank.h"

// ALP/U: the payment platform's open API, the host's message as the query of a body-less
// request; beside it the bill statement: the download address of the platform's JSON answer is
// fetched into BILPAT and unpacked, then the detail file is handed to the host in pieces.
// Answers to the host are compact JSON in the ANSI code page.
class CAlpuBank : public CBaseBank {
public:
    explicit CAlpuBank(int connectType);
    ~CAlpuBank() override;

    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

    bool IsBillDownload(const std::string& message) const;
    bool IsBillHandOver(const std::string& message) const;
    // Downloads url into BILPAT/archiveName over a connector of its own.
    bool DownloadBillFile(const std::string& url, const std::string& archiveName, char* errBuf, int errLen);
    // Whether path holds one of the "|"-separated pieces of the thread parameter key.
    static bool MatchesFileName(const std::string& path, const std::string& key);
    static std::string ReadSummaryFile(const std::string& path);
    static void BuildBillDownloadAnswer(const std::string& retcod, const std::string& summary,
                                        const std::string& fileName, const std::string& reply, char** out,
                                        const std::string& errText);

    bool HandOverBillPiece(const std::string& fileName, std::int64_t offset, char** out, char* errBuf, int errLen);
    // One piece from offset: nextOffset after its last line (offset itself when none follows),
    // finished false when the limit stopped the reading.
    static bool ReadBillPiece(const std::string& path, std::string& piece, std::int64_t offset,
                              std::int64_t& nextOffset, bool& finished, char* errBuf, int errLen);
    static void BuildBillPieceAnswer(const std::string& retcod, const std::string& piece, const std::string& curbyte,
                                     const std::string& fileName, char** out, const std::string& errText);

protected:
    QVProperty PreRequestParmHandle() override;
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;

private:
    bool HandleBillDownload(const std::string& reply, char** out, char* errBuf, int errLen);
};

namespace alpu {
// The download address and archive name in a platform answer; false with the failure text.
bool FindBillAddress(const std::string& reply, std::string& address, std::string& archiveName, std::string& error);
}  // namespace alpu
