#pragma once

#include <string>

#include "core/CBaseBank.h"

// Adapter for bank code ICB, version U: the host's REQDATA goes to the bank unchanged, with a
// file service around it steered by FILEFLAG. "1": the file at DOWNLOADURL is fetched, signed
// with the bank type's RSA key and written with its .sign and .check files into UPPATH before
// the request. "2" / "3": the archive ZIPNAME is fetched into FLPATH after the request and one
// of its files comes back as text or Base64 in a JSON answer beside the bank's own answer.
class CIcbuBank : public CBaseBank {
public:
    explicit CIcbuBank(int connectType);

    // FILENAME's base name (without its last extension) and the check file's remark.
    static void SplitFileName(const std::string& fileName, std::string& base, std::string& remark);
    // The check document of a delivered file and its signature.
    static std::string CheckDocument(const std::string& fileName, std::size_t fileSize, std::size_t signatureSize);

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;

private:
    bool UploadSignedFile(const std::string& message, char* errBuf, int errLen);
    bool SignFileData(const std::string& data, std::string& signature, std::string& message) const;
    // The result file's bytes; false with the failure text in errBuf.
    bool FetchResultFile(std::string& content, char* errBuf, int errLen);

    std::string m_fileName;
    std::string m_zipName;
    std::string m_fileFlag;
};
