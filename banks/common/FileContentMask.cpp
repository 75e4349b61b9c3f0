/*
 * Replaces file contents in a text with a mask so that the text can be logged. Both entry points
 * rely on MaskRuns, which keeps the opener and closer and swaps only what lies between them.
 */
#include "banks/common/FileContentMask.h"

#include <algorithm>

namespace {

// Replaces each run between an opener and its closer (or the end) by the mask.
std::string MaskRuns(const std::string& text, const std::string& opener, const std::string& closer,
                     const char* maskText) {
    // An empty opener would match at every position, so it masks nothing.
    if (opener.empty() || text.find(opener) == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(opener); at != std::string::npos; at = text.find(opener, from)) {
        const std::size_t begin = at + opener.size();
        std::size_t end = closer.empty() ? std::string::npos : text.find(closer, begin);
        if (end == std::string::npos) end = text.size();
        // The opener is copied now, the closer with the next append, since from stops in front of
        // it. With opener "<p>" and mask "*", "a<p>xyz</p>b" has begin 4 and end 7 and becomes
        // "a<p>*</p>b".
        out.append(text, from, begin - from);
        out += maskText ? std::string(maskText) : HiddenContentText(end - begin);
        from = end;
        if (from >= text.size()) break;
    }
    out.append(text, std::min(from, text.size()), std::string::npos);
    return out;
}

}  // namespace

std::string MaskElementContents(const std::string& text, const std::vector<std::string>& names, const char* maskText) {
    // Large messages mostly hold none of the elements: copy only where one is found.
    std::string out;
    const std::string* current = &text;
    for (const std::string& name : names) {
        const std::string opener = "<" + name + ">";
        if (current->find(opener) == std::string::npos) continue;
        // MaskRuns returns a new string, so out may be its input and its target at once. Each
        // further name thus works on the text already masked.
        out = MaskRuns(*current, opener, "</" + name + ">", maskText);
        current = &out;
    }
    return current == &text ? text : out;
}

std::string MaskMarkedContent(const std::string& text, const std::string& marker, const std::string& terminator) {
    return MaskRuns(text, marker, terminator, nullptr);
}
