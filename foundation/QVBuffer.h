#pragma once
#include <string>

// Growable byte buffer of linked fixed-size blocks: appending never moves stored bytes,
// and ToString copies everything exactly once. Owned by one thread at a time.
class QVBuffer {
public:
    static constexpr int kInitialSize = 20480;
    static constexpr int kGrowSize = 10240;

    explicit QVBuffer(int initialSize = kInitialSize, int growSize = kGrowSize);
    ~QVBuffer();
    QVBuffer(const QVBuffer&) = delete;
    QVBuffer& operator=(const QVBuffer&) = delete;

    void AppendByte(char c);
    void AppendText(const std::string& text);
    // Appends in bulk; the same bytes as AppendByte for each one.
    void AppendBytes(const char* data, std::size_t length);

    QVBuffer& Append(char c);
    QVBuffer& Append(int value);           // decimal text
    QVBuffer& Append(double value);        // six decimals
    QVBuffer& Append(const std::string& text);
    QVBuffer& Append(const char* byte);    // the one byte it points at; null appends nothing
    QVBuffer& Append(const QVBuffer& other);

    int Length() const;
    std::string ToString() const;
    void Reset();

private:
    struct Block {
        Block* next;
        char* data;
    };
    void Init();
    void Free();
    void AddBlock();

    Block* m_head = nullptr;
    Block* m_current = nullptr;
    char* m_write = nullptr;
    int m_used = 0;
    int m_initialSize;
    int m_growSize;
    int m_addedBlocks = 0;
    int m_currentSize = 0;
};
