#pragma once
#include <string>

class QVIniPlus;

// The fields of one login or logout of an adapter with its bank, as the host's back end
// builds and reads the bank's login messages. All empty after construction.
class CLoginInfo {
public:
    void SetBankType(const std::string& value);
    void SetBankVersion(const std::string& value);
    // "LOGIN" or "LOGOUT".
    void SetTransCode(const std::string& value);
    void SetLoginName(const std::string& value);
    // Plain; encoded only when sent.
    void SetLoginPassword(const std::string& value);
    void SetCardPassword(const std::string& value);
    void SetBnkBak(const std::string& value);
    // The bank's answer to the login message, Base64 text.
    void SetMessageData(const std::string& value);
    void SetCorpId(const std::string& value);
    void SetInsSeq(const std::string& value);

    std::string GetTransCode() const;

    // The "DCLGNPCK" exchange through the calling thread's back-end client: true with the back
    // end's answer (holding a "DCLGNPCKZ" record) in answer. A failure that carries a resend
    // marker is tried again after 30 s, at most ExtInfo.reSendTimes times within MAXRSD
    // minutes (30 when empty) unless RESEND is "false"; otherwise false with
    // "发送组登录报文请求失败:..." in errBuf.
    bool AssembleLoginMessage(QVIniPlus& answer, char* errBuf, int errLen);
    // The "DCLGNPAR" exchange, no resend: true with the answer (holding a "DCLGNPARZ" record);
    // false with "发送解析登录报文请求失败:..." in errBuf.
    bool ParseLoginMessage(QVIniPlus& answer, char* errBuf, int errLen);

    // Read access for the login transaction and for tests.
    const std::string& BankType() const { return m_bnkTyp; }
    const std::string& BankVersion() const { return m_bnkVer; }
    const std::string& LoginName() const { return m_lgnNam; }
    const std::string& LoginPassword() const { return m_lgnPwd; }
    const std::string& CardPassword() const { return m_iccPwd; }
    const std::string& BnkBak() const { return m_bnkBak; }
    const std::string& MessageData() const { return m_msgDat; }
    const std::string& CorpId() const { return m_cropId; }
    const std::string& InsSeq() const { return m_insSeq; }

private:
    std::string m_bnkTyp;  // BNKTYP
    std::string m_bnkVer;  // BNKVER
    std::string m_trsCod;  // TRSCOD
    std::string m_lgnNam;  // LGNNAM
    std::string m_lgnPwd;  // LGNPWD
    std::string m_iccPwd;  // ICCPWD
    std::string m_bnkBak;  // BNKBAK
    std::string m_msgDat;  // MSGDAT
    std::string m_cropId;  // CROPID
    std::string m_insSeq;  // INSSEQ
};

// Whether errorText carries a resend marker of the back end ("ZELQ888" or "iClientId=0"); then
// resendText receives it, else resendText stays as it was.
bool IsResendError(const std::string& errorText, std::string& resendText);

// Tests the calling thread's back-end client up to attempts times (6 when 0 or less),
// intervalSeconds apart (10 when 0 or less), ending early on the process's stop signal. True
// with "重连接成功!" in message; false with the last failure's text, or "后台通讯对象为空" when
// the thread has no client.
bool ReconnectBackEnd(int attempts, int intervalSeconds, std::string& message);
