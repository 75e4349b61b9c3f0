#pragma once
#include <string>

// A text of a request's size lent by the calling thread's pool for one scope, keeping its
// capacity from one request to the next. Freeing tens of KiB at the end of every request
// makes the allocator hand the memory back to the system, and each such trim stops every
// thread of the process (their address translations are flushed). Nested scopes each get a
// text of their own; texts above 256 KiB are given back.
class ThreadText {
public:
    ThreadText();
    ~ThreadText();
    ThreadText(const ThreadText&) = delete;
    ThreadText& operator=(const ThreadText&) = delete;

    std::string& Text() { return m_text; }

private:
    std::string m_text;
};

// Frees the texts the calling thread keeps, as its Release gives back what it holds.
void ReleaseThreadTexts();
