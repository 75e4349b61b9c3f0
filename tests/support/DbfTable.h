#pragma once
// CSDC library tables (dBASE III) made byte by byte for the tests.
#include <cstdint>
#include <string>

namespace testsupport {

inline std::string Le32(std::uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

// Field descriptors of "C" fields, the count, the record length, the 0x0D after the
// descriptors, the records and an optional 0x1A. The header is 32 * fields + 33 bytes.
inline std::string Table(int fields, int recordLength, std::uint32_t count, const std::string& records = "",
                         bool endOfFile = false, bool terminator = true) {
    std::string header(32, '\0');
    header[0] = 0x03;
    header.replace(4, 4, Le32(count));
    const int headerLength = 32 * fields + 33;
    header[8] = static_cast<char>(headerLength & 0xFF);
    header[9] = static_cast<char>(headerLength >> 8);
    header[10] = static_cast<char>(recordLength & 0xFF);
    header[11] = static_cast<char>(recordLength >> 8);
    for (int i = 0; i < fields; ++i) {
        std::string descriptor(32, '\0');
        descriptor.replace(0, 2, "F" + std::to_string(i % 10));
        descriptor[11] = 'C';
        descriptor[16] = static_cast<char>(i == 0 ? recordLength - 1 : 0);
        header += descriptor;
    }
    if (terminator) header += '\x0D';
    return header + records + (endOfFile ? "\x1A" : "");
}

}  // namespace testsupport
