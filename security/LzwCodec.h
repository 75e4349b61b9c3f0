#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "foundation/QVBuffer.h"

// The input text and the output of one LzwCodec call, with the bit position inside the byte
// being read or written (codes go most significant bit first).
class LzwByteStream {
public:
    explicit LzwByteStream(const std::string& input);

    // The next input byte (0 to 255), or -1 at the end.
    int ReadByte();
    // Appends one byte to the output; false once the output has reached the most a QVBuffer
    // can hold, and nothing more is appended then.
    bool WriteByte(int byte);

    // Writes code with width bits.
    bool WriteCode(int code, int width);
    // Reads a code of width bits into code; false when the input ends inside it.
    bool ReadCode(int width, int& code);
    // Appends the partly filled last byte, its low bits zero.
    bool FlushBits();

    std::string Output() const { return m_output.ToString(); }

private:
    std::string m_input;
    std::size_t m_position = 0;
    std::size_t m_length = 0;
    int m_mask = 0x80;
    int m_accumulator = 0;
    QVBuffer m_output;
    std::size_t m_written = 0;
};

// A variable-width LZW code (9 to 15 bits a code, most significant bit first, no header).
// Codes 0 to 255 are bytes, 256 ends the stream, 257 widens the code by one bit, 258 resets
// the table. The object is meant for one call: reading consumes the input.
class LzwCodec {
public:
    static constexpr int kTableSize = 35023;  // a prime, for the open-addressed compressor table
    static constexpr int kEndCode = 256;
    static constexpr int kWidenCode = 257;
    static constexpr int kResetCode = 258;
    static constexpr int kFirstCode = 259;
    static constexpr int kMinWidth = 9;
    static constexpr int kMaxWidth = 15;
    static constexpr int kMaxCode = 32767;

    // mode 2 forbids Compress, 1 forbids Decompress, any other value allows both.
    LzwCodec(int mode, const std::string& input);

    // The compressed stream; empty in mode 2.
    std::string Compress();
    // The expanded text; empty in mode 1 and for a damaged stream, also when part of it had
    // been expanded already.
    std::string Decompress();
    // Empties the table; width 9, next code 259.
    void ResetTable();

private:
    struct Entry {
        int code;
        int prefix;
        unsigned char byte;
    };

    // Width 9 and next code 259, the entries left as they are.
    void RestartCodes();
    int FindEntry(int prefix, int byte) const;
    // Writes the string of code; first receives its first byte.
    bool SpellOut(int code, int& first);

    int m_width = kMinWidth;
    std::unique_ptr<unsigned char[]> m_stack;  // on the heap: the object is often a local
    int m_nextCode = kFirstCode;
    int m_largestCode = (1 << kMinWidth) - 1;
    std::unique_ptr<Entry[]> m_table;
    LzwByteStream m_stream;
    int m_mode;
};
