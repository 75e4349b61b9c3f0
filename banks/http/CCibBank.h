/*
 * Declares a bank class that plugs into the CBaseBank pipeline by overriding login, request,
 * request-log formatting and the pre-send hook, and adds the steps of a file transfer in both
 * directions. The transfer steps pass data to each other through members instead of arguments, so
 * one object holds the state of one download and one upload. Steps that can fail take errBuf and
 * errLen for the reason.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "banks/http/CibFileChannel.h"
#include "core/CBaseBank.h"

namespace Norvabank {

// CIB: FOX XML over HTTP (a FOX processing-instruction line after each "?>"); receipts and
// payoff files travel over the bank's own TCP file channel (CibFileChannel.h).
class CCibBank : public CBaseBank {
public:
    explicit CCibBank(int connectType);
    ~CCibBank() override;

    int Login(const char* loginText, char* errBuf, int errLen) override;
    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

    // The three tests are const and look at the message text, so asking them cannot disturb a
    // transfer's state.
    bool IsDownloadRequest(const std::string& message) const;
    bool IsLocalReceiptRequest(const std::string& message) const;
    bool IsAsynPayoff(const std::string& message) const;

    int ReadLocalReceipt(const std::string& message, char** out, char* errBuf, int errLen);
    int DownloadReceipt(const std::string& message, char** out, char* errBuf, int errLen);
    int AsynPayoffRequest(const char* header, const std::string& message, char** out, char* errBuf, int errLen);
    bool CreatePayoffFile(const std::string& message, char* errBuf, int errLen);
    bool modifyUploadReq(const std::string& message, std::string& newRequest, char* errBuf, int errLen);
    void FreePayoffContent();

    // kind 1: the upload port; otherwise the download port.
    bool ConnectFileServer(int kind, char* errBuf, int errLen);
    void CloseFileSocket();
    // These steps take no file name or id, just the error buffer, so the transfer members must be
    // filled before they are called.
    bool EleSendDownloadRequest(char* errBuf, int errLen);
    bool EleSendReadyRequest(char* errBuf, int errLen);
    bool EleDecompress(char* errBuf, int errLen);
    bool UnzipReceiptArchive(const std::string& fileName);
    bool UploadPayoffFile(const std::string& fileName, char* errBuf, int errLen);
    bool EleSendUploadRequest(char* errBuf, int errLen);
    bool EleSendReadyUploadRequest(char* errBuf, int errLen);
    bool EleSendUploadFile(char* errBuf, int errLen);

protected:
    void FormatRequestLog(std::string& logText, const std::string& message) override;
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;

private:
    bool SendFrame(const std::string& frame, char* errBuf, int errLen);
    bool CheckStatistics(const std::string& frame, const char* step, char* errBuf, int errLen);

    std::string m_downloadFileName;
    std::string m_downloadFileId;
    std::int64_t m_expectedSize = 0;
    std::string m_expectedMd5;
    std::string m_receivedFile;
    CibFileChannel m_fileChannel;
    std::string m_uploadFileName;
    std::string m_uploadFileId;
    std::string m_uploadNcid;
    std::string m_uploadFileMd5;
    // Owned here and null until content is created, so test it before use; it is released with the
    // object at the latest. The unique_ptr also makes the class non-copyable.
    std::unique_ptr<std::string> m_pPayoffContent;
};

}  // namespace Norvabank
