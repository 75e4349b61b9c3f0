#pragma once
#include <string>

#include "foundation/QVIniPlus.h"
#include "foundation/QVProperty.h"
#include "norvabank_export.h"

// Entry points of the host's back-end communication library (QVCom.so), by number. A bool
// result is true for success; the last char* of those is a 256-byte error buffer. Buffers
// handed out through char** (with their length) belong to the library and go back through 4.
extern "C" {
using QVComInitCom = bool (*)(void* module, bool flag, const char* text, char* err);                  // 1
using QVComRelease = int (*)();                                                                       // 2
using QVComFree = void (*)(char* buffer);                                                             // 4
using QVComExchange = bool (*)(const char* code, const char* xml, int timeout, char** answer, int* answerLen,
                               char* err);                                                            // 3, 5, 6, 7
using QVComCertLoginNew = bool (*)(const char* third, const char* xml, int timeout, const char* first,
                                   const char* second, int secondLen, char** answer, int* answerLen,
                                   char* err);                                                        // 18
using QVComCheckUser = bool (*)(const char* first, const char* second, int secondLen, const char* third,
                                const char* xml, int timeout, char** answer, int* answerLen, char* err);  // 13
using QVComUpload = bool (*)(const char* name, const char* data, int dataLen, char* result, char* err);  // 9
using QVComGetFile = bool (*)(const char* name, char** answer, int* answerLen, int zero, char* err);      // 11
using QVComDownload = bool (*)(const char* name, char** first, int* firstLen, char** second, int* secondLen,
                               char* err);                                                            // 8
using QVComInitThread = bool (*)(unsigned long threadId, char* err);                                  // 14
using QVComRequestExt = int (*)(bool https, int method, const char* proxy, const char* server, const char* port,
                                const char* path, const char* contentType, const char* body, int bodyLen,
                                char** answer, int* answerLen);                                       // 15
using QVComDownloadProp = bool (*)(char* err);                                                        // 12
using QVComGetComInfo = int (*)(char* info);                                                          // 16, 1024 bytes
using QVComTestCom = bool (*)(const char* text, int textLen, char* err);                              // 17
}

// Client of the host's back end through the host's QVCom library. It owns neither the library
// nor the module handle: copies share the same entry points, and the host loads, initialises
// and frees the library. Each thread uses its own client; the object holds no lock. Every
// failure is a TException: a missing entry point at construction ("BLCOM01 ..."), the library's
// error text when an entry point reports false, or the back end's status from SYCOMRETZ.
class NORVABANK_EXPORT TQVCom {
public:
    // Binds the seventeen entry points of module (a handle of the host's QVCom library).
    TQVCom(void* module, const std::string& appName);
    TQVCom(const TQVCom& other);
    TQVCom& operator=(const TQVCom& other);
    // Does not release the library.
    virtual ~TQVCom();

    // Message exchanges: request goes out in its XML form; the answer document comes back
    // whole (status section included) once SYCOMRETZ reports "0000000". The caller names the
    // request section (code + "X") and reads its answer section (code + "Z"; for "DCBNKMSG"
    // "DCRTNINSZ"). timeout is handed on unchanged.
    QVIniPlus CommString(const std::string& code, QVIniPlus request, int timeout);
    QVIniPlus CommLogin(const std::string& code, QVIniPlus request, int timeout);
    QVIniPlus CommCertLogin(const std::string& code, QVIniPlus request, int timeout);
    QVIniPlus CommLogoff(const std::string& code, QVIniPlus request, int timeout);
    QVIniPlus CommCertLoginNew(const std::string& first, const std::string& second, const std::string& third,
                               QVIniPlus request, int timeout);
    QVIniPlus CommCheckUser(const std::string& first, const std::string& second, const std::string& third,
                            QVIniPlus request, int timeout);

    void InitCom(void* module, bool flag, const std::string& text);
    // The library's own result is ignored.
    void Release();
    void InitThreadGlobalData(unsigned long threadId);
    void DownloadProp();
    void TestCom(const std::string& text);
    void GetFile(const std::string& name, std::string& content);
    // The text the library put in its 256-byte result buffer.
    std::string UploadAttachFile(const std::string& name, const std::string& data);
    void DownloadAttachFile(const std::string& name, std::string& first, std::string& second);
    // Replaces info by the library's information text, values trimmed; never throws.
    void GetComInfo(QVProperty& info);

    // One HTTP(S) request carried out by the library; method 0 is POST, any other GET. reply
    // receives the library's answer text (the answer body on success). Returns 0; a non-zero
    // result of the library throws with reply as the text.
    int RequestExt(bool https, int method, const std::string& proxy, const std::string& server,
                   const std::string& port, const std::string& path, const std::string& contentType,
                   const std::string& body, std::string& reply);

    const std::string& AppName() const { return m_appName; }

private:
    QVIniPlus Exchange(QVComExchange entry, const std::string& code, const QVIniPlus& request, int timeout);
    // Copies exactly length bytes of a buffer the library handed out, then gives it back.
    std::string TakeBuffer(char* buffer, int length) const;
    // Reads the answer and checks its SYCOMRETZ status; only the answer is read.
    QVIniPlus ProcessResult(const std::string& code, const std::string& requestText, const std::string& answerText);

    QVComInitCom m_initCom = nullptr;
    QVComRelease m_release = nullptr;
    QVComFree m_free = nullptr;
    QVComExchange m_commString = nullptr;
    QVComExchange m_commLogin = nullptr;
    QVComExchange m_commCertLogin = nullptr;
    QVComExchange m_commLogoff = nullptr;
    QVComUpload m_uploadAttachFile = nullptr;
    QVComGetFile m_getFile = nullptr;
    QVComDownload m_downloadAttachFile = nullptr;
    QVComInitThread m_initThreadGlobalData = nullptr;
    QVComRequestExt m_requestExt = nullptr;
    QVComDownloadProp m_downloadProp = nullptr;
    QVComCheckUser m_commCheckUser = nullptr;
    QVComGetComInfo m_getComInfo = nullptr;
    QVComTestCom m_testCom = nullptr;
    QVComCertLoginNew m_commCertLoginNew = nullptr;
    std::string m_appName;
};
