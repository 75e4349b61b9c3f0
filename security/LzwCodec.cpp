/*
 * Packs and unpacks a byte string with LZW codes whose width grows from 9 to 15 bits. Compress
 * reads plain bytes and writes codes, while Decompress reads codes and writes plain bytes, both
 * through the one LzwByteStream built from the input. The two sides stay in step because the
 * compressor announces each widening and each reset inside the stream. They use the same table
 * array differently: the compressor finds a slot by hashing prefix and byte, the expander indexes
 * it by code. A failure on either side yields an empty string.
 */
#include "security/LzwCodec.h"

#include <cstring>
#include <limits>

namespace {

// QVBuffer counts its bytes in an int.
constexpr std::size_t kMaxOutputBytes = static_cast<std::size_t>(std::numeric_limits<int>::max());

}  // namespace

LzwByteStream::LzwByteStream(const std::string& input)
    : m_input(input), m_length(input.size()), m_output(QVBuffer::kInitialSize, QVBuffer::kGrowSize) {}

// The cast keeps bytes from 0x80 up positive, so a 0xFF byte is returned as 255 and not as the end
// mark -1.
int LzwByteStream::ReadByte() {
    if (m_position >= m_length) return -1;
    return static_cast<unsigned char>(m_input[m_position++]);
}

bool LzwByteStream::WriteByte(int byte) {
    if (m_written >= kMaxOutputBytes) return false;
    m_output.AppendByte(static_cast<char>(byte));
    ++m_written;
    return true;
}

// m_mask marks the next free bit and 0x80 means that no bits are pending. Writing 97 in 9 bits
// (001100001) to an empty stream emits 0x30 and leaves the last 1 in the top bit of m_accumulator.
bool LzwByteStream::WriteCode(int code, int width) {
    for (int bit = width - 1; bit >= 0; --bit) {
        if ((code >> bit) & 1) m_accumulator |= m_mask;
        m_mask >>= 1;
        if (m_mask == 0) {
            if (!WriteByte(m_accumulator)) return false;
            m_mask = 0x80;
            m_accumulator = 0;
        }
    }
    return true;
}

bool LzwByteStream::ReadCode(int width, int& code) {
    code = 0;
    for (int bit = width - 1; bit >= 0; --bit) {
        // A mask of 0x80 means the previous byte is used up, so the next one is fetched only when
        // a bit of it is needed.
        if (m_mask == 0x80) {
            m_accumulator = ReadByte();
            if (m_accumulator < 0) return false;
        }
        if (m_accumulator & m_mask) code |= 1 << bit;
        m_mask >>= 1;
        if (m_mask == 0) m_mask = 0x80;
    }
    return true;
}

bool LzwByteStream::FlushBits() {
    if (m_mask == 0x80) return true;
    const bool written = WriteByte(m_accumulator);
    m_mask = 0x80;
    m_accumulator = 0;
    return written;
}

LzwCodec::LzwCodec(int mode, const std::string& input)
    : m_stack(new unsigned char[kTableSize]), m_table(new Entry[kTableSize]), m_stream(input), m_mode(mode) {
    ResetTable();
}

void LzwCodec::ResetTable() {
    // All bits set: every code reads -1, the mark of an empty entry.
    std::memset(m_table.get(), 0xFF, sizeof(Entry) * kTableSize);
    RestartCodes();
}

void LzwCodec::RestartCodes() {
    m_width = kMinWidth;
    m_nextCode = kFirstCode;
    m_largestCode = (1 << kMinWidth) - 1;
}

// Returns the slot that holds the pair, or the empty slot where it belongs. For prefix 97 and byte
// 98 the start is 12544 ^ 97 = 12641 and the step 22382, so a collision moves on to 25282. The
// prime table size lets the step reach every slot.
int LzwCodec::FindEntry(int prefix, int byte) const {
    int i = (byte << 7) ^ prefix;
    const int step = i == 0 ? 1 : kTableSize - i;
    // The table never fills (at most 32509 of its entries are used), so an empty one is met.
    while (m_table[i].code != -1 && (m_table[i].prefix != prefix || m_table[i].byte != byte)) {
        i -= step;
        if (i < 0) i += kTableSize;
    }
    return i;
}

std::string LzwCodec::Compress() {
    if (m_mode == 2) return std::string();
    int prefix = m_stream.ReadByte();
    // Empty input becomes two end codes; the expander stops at the first and returns an empty
    // text.
    if (prefix < 0) prefix = kEndCode;
    for (int c = m_stream.ReadByte(); c >= 0; c = m_stream.ReadByte()) {
        const int i = FindEntry(prefix, c);
        if (m_table[i].code != -1) {
            prefix = m_table[i].code;
            continue;
        }
        m_table[i] = Entry{m_nextCode++, prefix, static_cast<unsigned char>(c)};
        if (!m_stream.WriteCode(prefix, m_width)) return std::string();
        // This test comes before the widening test, so at 15 bits the table is reset and the width
        // never grows past kMaxWidth. The reset code still goes out in the old width.
        if (m_nextCode > kMaxCode) {
            if (!m_stream.WriteCode(kResetCode, m_width)) return std::string();
            ResetTable();
        } else if (m_nextCode > m_largestCode) {
            // Written in the old width, because the reader widens only after reading it. The first
            // time is when code 511 has been given out and m_nextCode is 512.
            if (!m_stream.WriteCode(kWidenCode, m_width)) return std::string();
            ++m_width;
            m_largestCode = 2 * m_largestCode + 1;
        }
        prefix = c;
    }
    if (!m_stream.WriteCode(prefix, m_width) || !m_stream.WriteCode(kEndCode, m_width) || !m_stream.FlushBits()) {
        return std::string();
    }
    return m_stream.Output();
}

// The prefix chain yields the bytes last to first, so they are stacked and then written in
// reverse.
bool LzwCodec::SpellOut(int code, int& first) {
    int depth = 0;
    while (code > 255) {
        // Every stored prefix is below its own code, so the chain ends; guard it all the same.
        if (depth >= kTableSize || code >= kTableSize || m_table[code].code != code) return false;
        m_stack[depth++] = m_table[code].byte;
        code = m_table[code].prefix;
    }
    first = code;
    if (!m_stream.WriteByte(code)) return false;
    while (depth > 0) {
        if (!m_stream.WriteByte(m_stack[--depth])) return false;
    }
    return true;
}

std::string LzwCodec::Decompress() {
    if (m_mode == 1) return std::string();
    for (;;) {
        // The expander reads only codes it stored since the last reset, so the entries need no
        // clearing; a stream of nothing but resets stays cheap.
        RestartCodes();
        int previous = 0;
        if (!m_stream.ReadCode(m_width, previous)) return std::string();
        if (previous == kEndCode) return m_stream.Output();
        // The first code after a start or reset has no predecessor to build on, so it must be a
        // plain byte.
        if (previous > 255 || !m_stream.WriteByte(previous)) return std::string();
        int first = previous;
        bool reset = false;
        while (!reset) {
            int code = 0;
            if (!m_stream.ReadCode(m_width, code)) return std::string();
            if (code == kEndCode) return m_stream.Output();
            if (code == kResetCode) {
                reset = true;
                continue;
            }
            if (code == kWidenCode) {
                if (m_width >= kMaxWidth) return std::string();
                ++m_width;
                continue;
            }
            if (code < m_nextCode) {
                if (!SpellOut(code, first)) return std::string();
            } else if (code == m_nextCode) {
                // The string being defined right now: the previous one and its own first byte.
                const int last = first;
                if (!SpellOut(previous, first) || !m_stream.WriteByte(last)) return std::string();
            } else {
                return std::string();
            }
            // Keeps the index below within the codes that 15 bits can express.
            if (m_nextCode > kMaxCode) return std::string();
            m_table[m_nextCode] = Entry{m_nextCode, previous, static_cast<unsigned char>(first)};
            ++m_nextCode;
            previous = code;
        }
    }
}
