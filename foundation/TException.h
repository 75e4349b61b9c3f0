#pragma once
#include <string>

// The library's own failure: one message text, thrown by value and caught by reference at
// the boundary of each operation, which puts its own context in front.
class TException {
public:
    TException() = default;
    explicit TException(const std::string& message) : m_message(message) {}
    TException(const TException&) = default;
    TException& operator=(const TException&) = default;
    ~TException() = default;

    std::string GetMsg() const { return m_message; }

private:
    std::string m_message;
};
