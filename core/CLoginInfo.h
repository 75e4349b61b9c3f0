#pragma once
#include <string>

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
