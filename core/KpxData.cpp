#include "core/KpxData.h"

#include <cstring>

#include "foundation/QVString.h"

std::string GetKpxDataValue(const std::string& text, const std::string& startTag, const std::string& endTag,
                            bool keepTags) {
    const std::string inner = GetStringBetween(text, "<KPXDATA>", "</KPXDATA>", false);
    if (inner.empty()) return std::string();
    return GetStringBetween(inner, startTag, endTag, keepTags);
}

std::string BuildKpxAnswer(const std::string& retCod, const std::string& errMsg, const std::string& fields) {
    std::string answer;
    answer.reserve(64 + retCod.size() + errMsg.size() + fields.size());
    answer += "<KPXDATA>\r\n<RETCOD>";
    answer += retCod;
    answer += "</RETCOD>\r\n<ERRMSG>";
    answer += errMsg;
    answer += "</ERRMSG>\r\n";
    answer += fields;
    answer += "</KPXDATA>";
    return answer;
}

char* CopyToHostBuffer(const std::string& text) {
    char* buffer = new char[text.size() + 1];
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return buffer;
}
