/*
 * Reads a yes/no element from a text and builds a counted head in front of a body.
 */
#include "banks/socket/common/TypeCodeHead.h"

#include "banks/socket/common/LengthHead.h"

bool HasFileFlag(const std::string& text) {
    const std::string open = "<file_flag>";
    const std::size_t begin = text.find(open);
    const std::size_t end = text.find("</file_flag>");
    // A closing tag ahead of the opening one gives false, and the subtraction below cannot wrap.
    if (begin == std::string::npos || end == std::string::npos || end < begin + open.size()) return false;
    return text.compare(begin + open.size(), end - begin - open.size(), "1") == 0;
}

std::string TypeCodeFrame(const std::string& body, const std::string& typeCode) {
    return LengthHead(body.size() + typeCode.size(), 10, HeadFill::kZeroLeft) + typeCode + body;
}
