#pragma once
#include <string>

#include "foundation/QVProperty.h"
#include "foundation/QVPropertyVector.h"

// The SFTP file exchange: a request (QVIniPlus XML) whose "SENDDATA" records name the files to
// send ("FileName"), and a reply whose "RESPONSE" records tell, file by file in request order,
// "RetCod" "0" (sent) or "2" (not), "ErrMsg" and "FileName".

// The request's SENDDATA records (none when the section is missing); false when the text is
// not a QVIniPlus XML document.
bool ReadFileExchangeRequest(const std::string& request, QVPropertyVector* records);
// One reply record.
QVProperty FileExchangeRecord(const std::string& retCod, const std::string& errMsg, const std::string& fileName);
// The reply text: section RESPONSE holding records.
std::string FileExchangeReply(const QVPropertyVector& records);
