#include "core/KpxData.h"

#include <cstring>
#include <string_view>

namespace {

// GetStringBetween without keepTags, on a view, so that a large message is not copied to
// reach one field: both tags found from the start, the end tag's first occurrence after the
// start tag's; an end tag overlapping the start tag gives the rest of the text.
bool Between(std::string_view text, std::string_view startTag, std::string_view endTag, std::string_view& inner) {
    if (text.empty() || startTag.empty() || endTag.empty()) return false;
    const std::size_t start = text.find(startTag);
    const std::size_t end = text.find(endTag);
    if (start == std::string_view::npos || end == std::string_view::npos || end <= start) return false;
    const std::size_t from = start + startTag.size();
    inner = end >= from ? text.substr(from, end - from) : text.substr(from);
    return true;
}

}  // namespace

std::string GetKpxDataValue(const std::string& text, const std::string& startTag, const std::string& endTag,
                            bool keepTags) {
    std::string_view block;
    std::string_view value;
    if (!Between(text, "<KPXDATA>", "</KPXDATA>", block) || block.empty()) return std::string();
    if (!Between(block, startTag, endTag, value)) return std::string();
    if (!keepTags) return std::string(value);
    std::string tagged;
    tagged.reserve(startTag.size() + value.size() + endTag.size());
    tagged.append(startTag).append(value).append(endTag);
    return tagged;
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
