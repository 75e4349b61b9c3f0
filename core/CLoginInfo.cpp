/*
 * Keeps the texts of one login or logout exactly as given, without check or encoding; the two
 * back-end exchanges read them while building their requests, so the values an exchange sends must
 * be set before it is called.
 */
#include "core/CLoginInfo.h"

void CLoginInfo::SetBankType(const std::string& value) { m_bnkTyp = value; }
void CLoginInfo::SetBankVersion(const std::string& value) { m_bnkVer = value; }
void CLoginInfo::SetTransCode(const std::string& value) { m_trsCod = value; }
void CLoginInfo::SetLoginName(const std::string& value) { m_lgnNam = value; }
void CLoginInfo::SetLoginPassword(const std::string& value) { m_lgnPwd = value; }
void CLoginInfo::SetCardPassword(const std::string& value) { m_iccPwd = value; }
void CLoginInfo::SetBnkBak(const std::string& value) { m_bnkBak = value; }
void CLoginInfo::SetMessageData(const std::string& value) { m_msgDat = value; }
void CLoginInfo::SetCorpId(const std::string& value) { m_cropId = value; }
void CLoginInfo::SetInsSeq(const std::string& value) { m_insSeq = value; }

std::string CLoginInfo::GetTransCode() const { return m_trsCod; }
