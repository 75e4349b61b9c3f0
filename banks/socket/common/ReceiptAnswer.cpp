/*
 * Builds the XML answer from name and value pairs in their given order; names are not escaped, so
 * they must be valid tags.
 */
#include "banks/socket/common/ReceiptAnswer.h"

#include "foundation/StringUtils.h"

std::string BuildRootKpxAnswer(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<ROOT><KPXDATA>";
    for (const auto& field : fields) out += "\r\n\t<" + field.first + ">" + XmlEscapeText(field.second) + "</" + field.first + ">";
    return out + "\r\n</KPXDATA>\r\n</ROOT>";
}
