#pragma once
#include <string>

// The 111-character head of a file-mode socket packet. On the wire each field is left-aligned
// and filled with blanks to its width; only the leading part of each field is read back:
//   offset width read  field
//     0     9    8    code
//     9     2    1    second field
//    11     5    4    third field
//    16     4    3    result code ("000" in answers)
//    20     2    1    kind: "M" message, "F" file packets follow
//    22     9    8    packet count (file packets after a kind "F" packet)
//    31     9    8    number 2, carried
//    40     9    8    body length in bytes
//    49     9    8    number 4, carried
//    58     2    1    flag
//    60    51   50    text
class FilePacketHead {
public:
    static constexpr int kHeadLength = 111;

    // An empty head: kind "M", the four numbers 0, flag "N".
    FilePacketHead();

    // Fills the fields from a head text, field by field for as long as the text reaches the
    // field's offset; fields it does not reach keep their values.
    void Parse(const std::string& text);
    // The 111-character head.
    std::string Build() const;
    int HeadLength() const { return kHeadLength; }

    // Text fields keep at most the characters a head carries of them.
    void SetCode(const std::string& value) { m_code = value.substr(0, 8); }
    void SetSecondField(const std::string& value) { m_second = value.substr(0, 1); }
    void SetThirdField(const std::string& value) { m_third = value.substr(0, 4); }
    void SetResultCode(const std::string& value) { m_result = value.substr(0, 3); }
    void SetKind(const std::string& value) { m_kind = value.substr(0, 1); }
    void SetFlag(const std::string& value) { m_flag = value.substr(0, 1); }
    void SetText(const std::string& value) { m_text = value.substr(0, 50); }
    const std::string& GetCode() const { return m_code; }
    const std::string& GetSecondField() const { return m_second; }
    const std::string& GetThirdField() const { return m_third; }
    const std::string& GetResultCode() const { return m_result; }
    const std::string& GetKind() const { return m_kind; }
    const std::string& GetFlag() const { return m_flag; }
    const std::string& GetText() const { return m_text; }

    // Number fields hold 0 to 999999999; a value outside that is stored as 0. The setter
    // answers the value stored; the getter reads the field's leading digits (leading blanks
    // skipped, no digits give 0).
    int SetPacketCount(long long value) { return SetNumber(m_count, value); }
    int SetNumber2(long long value) { return SetNumber(m_number2, value); }
    int SetBodyLength(long long value) { return SetNumber(m_length, value); }
    int SetNumber4(long long value) { return SetNumber(m_number4, value); }
    int GetPacketCount() const { return GetNumber(m_count); }
    int GetNumber2() const { return GetNumber(m_number2); }
    int GetBodyLength() const { return GetNumber(m_length); }
    int GetNumber4() const { return GetNumber(m_number4); }

    // The text field as the name of a file the packets carry, for a caller that stores it: the
    // name with its blanks trimmed when it is one plain path component, else false with the
    // reason in *error.
    bool GetFileName(std::string* name, std::string* error) const;

private:
    static int SetNumber(std::string& field, long long value);
    static int GetNumber(const std::string& field);

    std::string m_code;
    std::string m_second;
    std::string m_third;
    std::string m_result;
    std::string m_kind;
    std::string m_count;
    std::string m_number2;
    std::string m_length;
    std::string m_number4;
    std::string m_flag;
    std::string m_text;
};
