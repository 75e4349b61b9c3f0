/*
 * Converts between the fixed-width head text of a packet and its separate fields. The setters and
 * Parse fill the same strings, and Build pads them back to their widths. Numbers are kept as text
 * too and pass through SetNumber and GetNumber, which limit their range.
 */
#include "channels/FilePacketHead.h"

#include "foundation/FileUtils.h"
#include "foundation/QVString.h"

namespace {

constexpr int kNumberWidth = 9;

// Cuts before filling, so a long value cannot push later fields off their offsets.
std::string Padded(const std::string& value, std::size_t width) {
    std::string text = value.substr(0, width);
    text.resize(width, ' ');
    return text;
}

}  // namespace

FilePacketHead::FilePacketHead() {
    SetKind("M");
    SetPacketCount(0);
    SetNumber2(0);
    SetBodyLength(0);
    SetNumber4(0);
    SetFlag("N");
}

void FilePacketHead::Parse(const std::string& text) {
    // read is one less than the field's width, which leaves the last character out.
    struct Field { std::size_t offset; std::size_t read; std::string* value; };
    const Field fields[] = {
        {0, 8, &m_code},     {9, 1, &m_second},   {11, 4, &m_third},   {16, 3, &m_result},
        {20, 1, &m_kind},    {22, 8, &m_count},   {31, 8, &m_number2}, {40, 8, &m_length},
        {49, 8, &m_number4}, {58, 1, &m_flag},    {60, 50, &m_text},
    };
    for (const Field& f : fields) {
        // Stopping here relies on the table being in offset order. A field reached in part takes
        // the characters there are.
        if (f.offset >= text.size()) break;
        *f.value = text.substr(f.offset, f.read);
    }
}

// The widths add up to the head length: 9+2+5+4+2, four times 9, then 2+51 make 111.
std::string FilePacketHead::Build() const {
    std::string head;
    head.reserve(kHeadLength);
    head += Padded(m_code, 9);
    head += Padded(m_second, 2);
    head += Padded(m_third, 5);
    head += Padded(m_result, 4);
    head += Padded(m_kind, 2);
    // Going through the getter turns a parsed field without digits into "0".
    head += Padded(std::to_string(GetPacketCount()), kNumberWidth);
    head += Padded(std::to_string(GetNumber2()), kNumberWidth);
    head += Padded(std::to_string(GetBodyLength()), kNumberWidth);
    head += Padded(std::to_string(GetNumber4()), kNumberWidth);
    head += Padded(m_flag, 2);
    head += Padded(m_text, 51);
    return head;
}

int FilePacketHead::SetNumber(std::string& field, long long value) {
    if (value < 0 || value > 999999999) value = 0;
    field = Padded(std::to_string(value), kNumberWidth);
    return static_cast<int>(value);
}

int FilePacketHead::GetNumber(const std::string& field) {
    std::size_t i = 0;
    while (i < field.size() && field[i] == ' ') ++i;
    int value = 0;
    // Nine digits give at most 999999999, which fits a 32-bit int. "  42x" gives 42.
    for (std::size_t digits = 0; i < field.size() && field[i] >= '0' && field[i] <= '9' && digits < 9; ++i, ++digits) {
        value = value * 10 + (field[i] - '0');
    }
    return value;
}

bool FilePacketHead::GetFileName(std::string* name, std::string* error) const {
    const std::string trimmed = Trim(m_text);
    if (!IsPlainFileName(trimmed, error)) return false;
    if (name) *name = trimmed;
    return true;
}
