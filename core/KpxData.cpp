#include "core/KpxData.h"

#include <malloc.h>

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

std::string KpxField(const std::string& message, const std::string& tag) {
    return GetKpxDataValue(message, "<" + tag + ">", "</" + tag + ">", false);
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

namespace {

// One buffer the host gave back, kept by the thread for its next answer: answers of a
// connection are alike in size, and freeing tens of KiB each time makes the allocator hand the
// memory back to the system, where every thread of the process waits for the others (each
// such trim flushes the address translations of all of them). Larger ones are given back.
constexpr std::size_t kKeptHostBuffer = 256 * 1024;

struct KeptHostBuffer {
    char* buffer = nullptr;
    std::size_t size = 0;  // usable bytes
    ~KeptHostBuffer() { delete[] buffer; }
};

KeptHostBuffer& ThreadKeptHostBuffer() {
    thread_local KeptHostBuffer kept;
    return kept;
}

}  // namespace

char* CopyToHostBuffer(const std::string& text) {
    const std::size_t need = text.size() + 1;
    KeptHostBuffer& kept = ThreadKeptHostBuffer();
    char* buffer = nullptr;
    if (kept.buffer && kept.size >= need) {
        buffer = kept.buffer;
        kept.buffer = nullptr;
        kept.size = 0;
    } else {
        buffer = new char[need];
    }
    std::memcpy(buffer, text.c_str(), need);
    return buffer;
}

void FreeHostBuffer(void* buffer) {
    if (!buffer) return;
    char* bytes = static_cast<char*>(buffer);
    // Every host buffer is a plain new[] of chars, so its usable size is the allocator's to tell;
    // a buffer given back on another thread is kept by that one.
    const std::size_t size = malloc_usable_size(bytes);
    KeptHostBuffer& kept = ThreadKeptHostBuffer();
    if (size > kKeptHostBuffer || (kept.buffer && kept.size >= size)) {
        delete[] bytes;
        return;
    }
    delete[] kept.buffer;
    kept.buffer = bytes;
    kept.size = size;
}

void ReleaseThreadHostBuffer() {
    KeptHostBuffer& kept = ThreadKeptHostBuffer();
    delete[] kept.buffer;
    kept.buffer = nullptr;
    kept.size = 0;
}
