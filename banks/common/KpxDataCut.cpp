/*
 * Finds the <KPXDATA> control block of a message and removes it to give the text that goes on the
 * wire. Both forms of CutKpxDataBlock rest on KpxDataBlock, whose empty result means there is no
 * block.
 */
#include "banks/common/KpxDataCut.h"

namespace {
const std::string kStart = "<KPXDATA>";
const std::string kEnd = "</KPXDATA>";
}  // namespace

std::string KpxDataBlock(const std::string& message) {
    const std::size_t start = message.find(kStart);
    const std::size_t end = message.find(kEnd);
    // The first end tag must follow the start tag: in "</KPXDATA><KPXDATA>x</KPXDATA>" end is 0
    // and start 10, so no block is found.
    if (start == std::string::npos || end == std::string::npos || end < start + kStart.size()) return std::string();
    return message.substr(start, end + kEnd.size() - start);
}

std::string CutKpxDataBlock(const std::string& message) {
    const std::string block = KpxDataBlock(message);
    if (block.empty()) return message;
    std::string out;
    out.reserve(message.size());
    std::size_t from = 0;
    // The search is for the block's whole text, so a second block with other content stays.
    for (std::size_t at = message.find(block); at != std::string::npos; at = message.find(block, from)) {
        out.append(message, from, at - from);
        from = at + block.size();
    }
    out.append(message, from, std::string::npos);
    return out;
}

bool CutKpxDataBlock(const std::string& message, std::string& wire) {
    if (KpxDataBlock(message).empty()) return false;
    // The cut text is complete before it is assigned, so wire may be the same string as message.
    wire = CutKpxDataBlock(message);
    return true;
}
