/*
 * Passes the host's REQDATA to the bank and wraps file handling around it according to FILEFLAG.
 * PreRequestSendDataHandle stores the flag and file names in members and, for flag 1, delivers the
 * signed file before the request goes out. PostRequestRevDataHandle reads those members again and,
 * for flags 2 and 3, fetches the result file and adds it to the reply. The two therefore have to
 * run in that order on one object, with no other request on it in between.
 */
#include "banks/http/CIcbuBank.h"

#include <exception>
#include <memory>

#include <json/value.h>

#include "banks/common/BankFileTransfer.h"
#include "channels/CTransFile.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/JsonWriter.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVScClient.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "security/Compression.h"
#include "security/RsaSha.h"

namespace {

// The bank's reply is inserted as it stands, without quoting, so the whole is valid JSON only if
// reply is itself JSON. The error text and file content go through the JSON writer and are escaped
// there.
std::string ResultAnswer(const std::string& errorText, const std::string& fileContent, const std::string& reply) {
    Json::Value inner(Json::objectValue);
    inner["error_msg"] = errorText;
    inner["file_content"] = fileContent;
    return "{\"kpx_response\":" + JsonWriteStyled(inner) + ",\"ori_response\":" + reply + "}";
}

}  // namespace

CIcbuBank::CIcbuBank(int connectType) : CBaseBank(connectType) {}

// Splits at the last dot: "a.b.pdf" gives "a.b" and "pdf格式文件". A name without a dot is its own
// base with an empty remark, and ".pdf" gives an empty base.
void CIcbuBank::SplitFileName(const std::string& fileName, std::string& base, std::string& remark) {
    const std::size_t dot = fileName.rfind('.');
    base = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    remark = dot == std::string::npos ? std::string() : fileName.substr(dot + 1) + "格式文件";
}

// Both sizes are written as JSON strings, not numbers. For "a.pdf" with 1000 bytes and a 256-byte
// signature, signFile is "a.sign", sourceFileSize "1000" and signFileSize "256".
std::string CIcbuBank::CheckDocument(const std::string& fileName, std::size_t fileSize, std::size_t signatureSize) {
    std::string base;
    std::string remark;
    SplitFileName(fileName, base, remark);
    Json::Value info(Json::objectValue);
    info["remark"] = remark;
    info["signFile"] = base + ".sign";
    info["signFileSize"] = std::to_string(signatureSize);
    info["sourceFile"] = fileName;
    info["sourceFileSize"] = std::to_string(fileSize);
    Json::Value check(Json::objectValue);
    check["fileInfo"] = info;
    return JsonWriteStyled(check);
}

bool CIcbuBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::Prefixed("处理发送报文错误 "), false, [&]() -> bool {
        const std::string body = KpxField(message, "REQDATA");
        // The three members are set anew on each request, even to empty, so a flag from an earlier
        // request does not steer the handling of this reply.
        m_fileFlag = KpxField(message, "FILEFLAG");
        m_fileName = KpxField(message, "FILENAME");
        m_zipName = KpxField(message, "ZIPNAME");
        if (body.empty()) throw TException("请求报文中无原始请求数据或签名数据");
        // The file is delivered first; if that fails, the request is not sent.
        if (m_fileFlag == "1" && !UploadSignedFile(message, errBuf, errLen)) return false;
        WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", body));
        std::string wire = body;
        return CBaseBank::PreRequestSendDataHandle(wire, errBuf, errLen);
    });
}

bool CIcbuBank::SignFileData(const std::string& data, std::string& signature, std::string& message) const {
    // Trailing separators are dropped from the root before the key path is joined. A root made
    // only of separators becomes empty and is refused below.
    std::string root = QVScClient::GetConfig("LocalFile.RootDir");
    while (!root.empty() && (root.back() == '/' || root.back() == '\\')) root.pop_back();
    std::string key;
    std::string error;
    // The bank type becomes a folder name in the key path, so it must pass as a plain path value
    // first.
    if (!IsPlainPathValue("BNKTYP", GetBankType(), &error)) {
        message = error;
        return false;
    }
    if (root.empty() || !ReadConfigFile(root + "/key/" + GetBankType() + "/private.pem", key)) {
        message = "读取私钥文件失败！";
        return false;
    }
    unsigned char* raw = nullptr;
    int length = 0;
    if (!RsaSignSha256Raw(key, data.data(), static_cast<int>(data.size()), &raw, &length, message)) {
        WriteLog("加密失败\r\n");
        WriteLog(message);
        return false;
    }
    // The signature is binary and may contain zero bytes, so it is copied by length. The raw
    // buffer belongs to this method after a successful call and is released once copied.
    signature.assign(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(length));
    delete[] raw;
    return true;
}

// Checks the names, downloads the file into memory, signs it and only then connects to the file
// server, so a failed download or signature leaves the server's files untouched.
bool CIcbuBank::UploadSignedFile(const std::string& message, char* errBuf, int errLen) {
    const std::string fileName = KpxField(message, "FILENAME");
    const std::string url = KpxField(message, "DOWNLOADURL");
    if (fileName.empty()) {
        return Fail(errBuf, errLen, "文件名为空");
    }
    if (url.empty()) {
        return Fail(errBuf, errLen, "下载URL为空");
    }
    if (!CheckPlainFileName(fileName, errBuf, errLen)) return false;
    std::string base;
    std::string remark;
    SplitFileName(fileName, base, remark);
    std::string refusal;  // the signature and check files are named after it
    if (!IsPlainStem(fileName, base, &refusal)) {
        return Fail(errBuf, errLen, refusal);
    }
    char* data = nullptr;
    int length = 0;
    if (!HttpDownload(url, "", &data, &length, errBuf, errLen)) return false;
    // A null buffer becomes an empty string, so the signing and the sizes below work on zero bytes
    // instead of a null pointer.
    const std::string bytes(data ? data : "", data ? static_cast<std::size_t>(length) : 0);
    delete[] data;
    std::string signature;
    std::string reason;
    if (!SignFileData(bytes, signature, reason)) {
        return Fail(errBuf, errLen, "文件签名失败：" + reason);
    }
    const std::string check = CheckDocument(fileName, bytes.size(), signature.size());
    CTransFile trans;
    if (!trans.InitConnectInfo(errBuf, errLen)) return false;
    const std::string upPath = ThreadContextMap::ParametersOrEmpty().Get("UPPATH");
    // Takes the reasons of failed deletions, which do not stop the delivery.
    char ignored[512] = {};
    // The bank's markers of an earlier delivery.
    trans.DeleteFile(ignored, JoinLocalPath(upPath, base + ".success"), sizeof ignored);
    trans.DeleteFile(ignored, JoinLocalPath(upPath, base + ".failure"), sizeof ignored);
    // The check file is written last, when the data and signature files whose sizes it states have
    // already been written. A failed write ends the delivery and leaves the earlier files in
    // place.
    const std::pair<std::string, const std::string*> files[] = {
        {fileName, &bytes}, {base + ".sign", &signature}, {base + ".check", &check}};
    for (const auto& file : files) {
        char why[512] = {};
        if (!trans.WriteFile(why, file.second->data(), static_cast<int>(file.second->size()), file.first, sizeof why)) {
            return Fail(errBuf, errLen, "上传文件" + file.first + "失败，原因: " + why);
        }
    }
    return true;
}

// Uses the names stored by PreRequestSendDataHandle. Both are checked before connecting, since
// each is joined to FLPATH to form a local path.
bool CIcbuBank::FetchResultFile(std::string& content, char* errBuf, int errLen) {
    if (!CheckPlainFileName(m_zipName, errBuf, errLen) || !CheckPlainFileName(m_fileName, errBuf, errLen)) {
        return false;
    }
    CTransFile trans;
    if (!trans.InitConnectInfo(errBuf, errLen)) return false;
    const std::string folder = ThreadContextMap::ParametersOrEmpty().Get("FLPATH");
    const std::string archive = JoinLocalPath(folder, m_zipName);
    if (!trans.DownLoadFile(errBuf, m_zipName, archive, errLen)) return false;
    if (!UnzipFile(archive, folder, errBuf, errLen)) {
        WriteLog("电子回单-解压缩文件" + m_zipName + "失败，原因：" + std::string(errBuf ? errBuf : ""));
        return false;
    }
    // The wanted file is looked up by FILENAME among what the archive unpacked into FLPATH;
    // content is handed back as raw bytes.
    if (!ReadRegularFile(JoinLocalPath(folder, m_fileName), content)) {
        return Fail(errBuf, errLen, "读取文件" + m_fileName + "失败，可能文件不存在");
    }
    return true;
}

bool CIcbuBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    try {
        // Flag 1, an empty flag and unknown values return the bank's reply unchanged, without the
        // JSON wrapper.
        if (m_fileFlag != "2" && m_fileFlag != "3") {
            if (out) *out = CopyToHostBuffer(reply);
            return true;
        }
        std::string content;
        std::string answer;
        if (FetchResultFile(content, errBuf, errLen)) {
            // Flag 3 encodes the bytes as Base64, which lets binary files pass through a JSON
            // string; flag 2 inserts them as text.
            answer = ResultAnswer("", m_fileFlag == "3" ? Base64Encode(content) : content, reply);
        } else {
            // Told inside the answer: the bank's own answer still reaches the host.
            std::string text = errBuf ? errBuf : "";
            // The failure text is converted to UTF-8 before it goes into the JSON. The method
            // still returns true, so the host must look at error_msg to notice a missing file.
            AnsiToUtf8(text);
            answer = ResultAnswer(text, "", reply);
        }
        // The log shows the byte count in place of the content, for example "文件内容不显示(2048字节)" for
        // a 2048-byte file.
        WriteLog("[PostRequestRevDataHandle]: \r\n" +
                 ResultAnswer("", "文件内容不显示(" + std::to_string(content.size()) + "字节)", reply));
        if (out) *out = CopyToHostBuffer(answer);
        return true;
    } catch (const std::exception& e) {
        SetErrorText(errBuf, errLen, "处理返回报文错误 ", e.what());
        WriteLog(std::string("处理返回报文错误 ") + e.what());
    }
    return false;
}
