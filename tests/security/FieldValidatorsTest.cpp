#include "security/FieldValidators.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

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

private:
    bool m_hadValue = false;
    std::string m_old;
};

TEST(CodePageTest, TellsBig5AndGbkApart) {
    struct {
        const char* acp;
        bool big5;
        bool gbk;
    } const cases[] = {
        {nullptr, false, true},  // unset: GBK
        {"", false, true},
        {"936", false, true},
        {"950", true, false},
        {"65001", false, false},
        {"1252", false, false},
        {"abc", false, true},  // unreadable values fall back to GBK
    };
    for (const auto& c : cases) {
        ScopedAnsiCodePage acp(c.acp);
        const char* shown = c.acp ? c.acp : "(unset)";
        EXPECT_EQ(c.big5, IsBig5CodePage()) << shown;
        EXPECT_EQ(c.gbk, IsGbkCodePage()) << shown;
    }
}

}  // namespace
