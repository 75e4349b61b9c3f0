#pragma once
#include <cstdlib>
#include <string>

// Sets or clears NORVABANK_ACP for one test and puts the old value back afterwards.
class ScopedAnsiCodePage {
public:
    explicit ScopedAnsiCodePage(const char* value) {
        const char* old = std::getenv("NORVABANK_ACP");
        m_hadValue = old != nullptr;
        if (old) m_old = old;
        if (value) {
            setenv("NORVABANK_ACP", value, 1);
        } else {
            unsetenv("NORVABANK_ACP");
        }
    }
    ~ScopedAnsiCodePage() {
        if (m_hadValue) {
            setenv("NORVABANK_ACP", m_old.c_str(), 1);
        } else {
            unsetenv("NORVABANK_ACP");
        }
    }
    ScopedAnsiCodePage(const ScopedAnsiCodePage&) = delete;
    ScopedAnsiCodePage& operator=(const ScopedAnsiCodePage&) = delete;

private:
    bool m_hadValue = false;
    std::string m_old;
};
