/*
 * Collects text in a chain of heap blocks, the first of one size and the later ones of another,
 * and joins them only when ToString is called. Appends write at m_write in the last block and add
 * a block the moment it is full, so there is room for at least one byte before each append. Length
 * and ToString rely on this: blocks before m_current are full.
 */
#include "foundation/QVBuffer.h"

#include <cstring>

#include "foundation/QVString.h"

QVBuffer::QVBuffer(int initialSize, int growSize)
    : m_initialSize(initialSize > 0 ? initialSize : kInitialSize),
      m_growSize(growSize > 0 ? growSize : kGrowSize) {
    Init();
}

QVBuffer::~QVBuffer() { Free(); }

void QVBuffer::Init() {
    m_head = new Block{nullptr, new char[m_initialSize]};
    m_current = m_head;
    m_write = m_head->data;
    m_used = 0;
    m_addedBlocks = 0;
    m_currentSize = m_initialSize;
}

void QVBuffer::Free() {
    Block* b = m_head;
    while (b) {
        Block* next = b->next;
        delete[] b->data;
        delete b;
        b = next;
    }
    m_head = m_current = nullptr;
    m_write = nullptr;
}

void QVBuffer::AddBlock() {
    Block* b = new Block{nullptr, new char[m_growSize]};
    m_current->next = b;
    m_current = b;
    m_write = b->data;
    m_used = 0;
    m_currentSize = m_growSize;
    ++m_addedBlocks;
}

void QVBuffer::AppendByte(char c) {
    *m_write++ = c;
    if (++m_used == m_currentSize) AddBlock();
}

void QVBuffer::AppendBytes(const char* data, std::size_t length) {
    // Fills the rest of the current block, then goes on in a new one; 30 bytes with 10 left are
    // copied as 10 and then up to m_growSize at a time.
    while (length > 0) {
        std::size_t room = static_cast<std::size_t>(m_currentSize - m_used);
        std::size_t n = length < room ? length : room;
        std::memcpy(m_write, data, n);
        m_write += n;
        m_used += static_cast<int>(n);
        data += n;
        length -= n;
        if (m_used == m_currentSize) AddBlock();
    }
}

void QVBuffer::AppendText(const std::string& text) { AppendBytes(text.data(), text.size()); }

QVBuffer& QVBuffer::Append(char c) {
    AppendByte(c);
    return *this;
}
QVBuffer& QVBuffer::Append(int value) {
    AppendText(IntToString(value));
    return *this;
}
QVBuffer& QVBuffer::Append(double value) {
    AppendText(DoubleToString(value, 6));
    return *this;
}
QVBuffer& QVBuffer::Append(const std::string& text) {
    AppendText(text);
    return *this;
}
QVBuffer& QVBuffer::Append(const char* byte) {
    if (byte) AppendByte(*byte);
    return *this;
}
QVBuffer& QVBuffer::Append(const QVBuffer& other) {
    // Goes through a joined copy, so a buffer can be appended to itself.
    AppendText(other.ToString());
    return *this;
}

int QVBuffer::Length() const {
    if (m_addedBlocks == 0) return m_used;
    // With the default sizes, 20480 bytes leave one added, empty block: 20480 + 0 * 10240 + 0.
    return m_initialSize + (m_addedBlocks - 1) * m_growSize + m_used;
}

std::string QVBuffer::ToString() const {
    std::string out(static_cast<std::size_t>(Length()), '\0');
    char* dst = out.empty() ? nullptr : &out[0];
    for (const Block* b = m_head; b; b = b->next) {
        int n;
        if (b == m_current) n = m_used;
        else n = (b == m_head) ? m_initialSize : m_growSize;
        if (n > 0) {
            std::memcpy(dst, b->data, static_cast<std::size_t>(n));
            dst += n;
        }
    }
    return out;
}

void QVBuffer::Reset() {
    Free();
    Init();
}
