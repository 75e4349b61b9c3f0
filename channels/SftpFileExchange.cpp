/*
 * Converts between the exchange's XML texts and property records by way of QVIniPlus, one section
 * in each direction.
 */
#include "channels/SftpFileExchange.h"

#include "foundation/IniXml.h"
#include "foundation/QVIniPlus.h"

bool ReadFileExchangeRequest(const std::string& request, QVPropertyVector* records) {
    QVIniPlus document;
    // *records is assigned only after the text has parsed, so a failed read leaves the caller's
    // records as they were.
    if (!XmlToIniPlus(request, document)) return false;
    *records = document.GetSectionRecords("SENDDATA");
    return true;
}

QVProperty FileExchangeRecord(const std::string& retCod, const std::string& errMsg, const std::string& fileName) {
    QVProperty record;
    record.Set("ErrMsg", errMsg);
    record.Set("RetCod", retCod);
    record.Set("FileName", fileName);
    return record;
}

std::string FileExchangeReply(const QVPropertyVector& records) {
    QVIniPlus reply;
    reply.AddRecords("RESPONSE", records);
    return IniPlusToXml(reply);
}
