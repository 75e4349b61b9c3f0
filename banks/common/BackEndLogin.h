#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Back-end steps that adapters of every channel kind share.

class TQVCom;

// What the back end said to LGNCHECK.
struct LoginCheckAnswer {
    std::string retcod;
    std::string errmsg;
    std::string prjpri;  // the message key, for banks whose messages are enciphered
};

// The LGNCHECK exchange alone, for this installation and bankType. Throws TException when the
// exchange fails.
LoginCheckAnswer SendLoginCheck(TQVCom& backEnd, const std::string& bankType);

// The back end's login check (LGNCHECK): true when it confirms bankType for this installation;
// false with "登录校验失败：" + its reason in errBuf (and the reason logged). Throws TException
// when the exchange itself fails.
bool BackEndLoginCheck(const std::string& bankType, char* errBuf, int errLen);

// The installation's key pair of certType for bankType (DCQYCSUM), written into folder as
// publicName and privateName, both 0600 (the folder 0700), private key first, each replaced
// whole. Skipped when both files exist. A key text that is empty or not Base64 writes nothing
// and fails with "登录校验失败：下载密钥内容为空！". Other failures: "登录校验失败：" + the
// step. Throws TException when the exchange fails. No key text reaches the log.
bool DownloadKeyFiles(const std::string& certType, const std::string& bankType, const std::string& folder,
                      const std::string& publicName, const std::string& privateName, char* errBuf, int errLen);

// What a bank needs beyond the standard key download.
struct KeyDownloadOptions {
    // Further DCQYCSUMX fields (a password the back end wants, ...).
    std::vector<std::pair<std::string, std::string>> fields;
    // Makes the private key file's bytes from PRJPRI as delivered (Base64 text); false with the
    // whole failure text. Empty: the Base64-decoded key as it is.
    std::function<bool(const std::string& delivered, std::string& file, std::string& failure)> privateFile;
    // A key file that cannot be written throws TException with the step's text ("写入公钥文件失败！")
    // instead of failing with "登录校验失败：" + it, for logins that start afresh on any exception.
    bool writeFailureThrows = false;
};
bool DownloadKeyFiles(const std::string& certType, const std::string& bankType, const std::string& folder,
                      const std::string& publicName, const std::string& privateName, const KeyDownloadOptions& options,
                      char* errBuf, int errLen);
