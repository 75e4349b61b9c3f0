// The catch the adapters' hooks and requests share: which text reaches the caller's buffer for
// each way a step can fail.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "banks/common/BankSteps.h"
#include "foundation/ErrorText.h"
#include "foundation/TException.h"

namespace {

// One way for a step to fail; both tests below run through the same table.
struct ThrowCase {
    const char* name;
    std::function<void()> raise;
    std::string text;  // what errBuf holds afterwards
};

std::vector<ThrowCase> Cases() {
    return {
        {"TException", [] { throw TException("原因"); }, "处理返回报文错误 原因"},
        {"std::exception", [] { throw std::runtime_error("bad"); }, "处理返回报文错误 bad"},
    };
}

TEST(BankStepsTest, GuardedHookPutsTheCatchTextBeforeAnExceptionButNotBeforeAStepsOwnText) {
    for (const ThrowCase& c : Cases()) {
        // Starts with other text to show that the catch replaces it instead of adding to it.
        char err[128] = "old";
        const bool ok = banksteps::GuardedHook(
            err, sizeof err, "处理返回报文错误 ",
            [&]() -> bool {
                c.raise();
                // Never reached, since raise throws; the false checked below can only come from
                // the guard.
                return true;
            });
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(c.text, std::string(err)) << c.name;
    }
    // Neither result may touch the buffer when nothing is thrown, so the "x" must not appear in
    // it.
    char err[16] = "";
    EXPECT_TRUE(banksteps::GuardedHook(err, sizeof err, "x", [] { return true; }));
    EXPECT_FALSE(banksteps::GuardedHook(err, sizeof err, "x", [] { return false; }));
    EXPECT_EQ("", std::string(err));  // a plain false leaves the hook's own text
    char own[128] = "";
    EXPECT_FALSE(banksteps::GuardedHook(own, sizeof own, "处理返回报文错误 ",
                                        [&] { return Fail(own, sizeof own, "返回XML报文格式有误!"); }));
    // The step's own text stands alone, without the prefix an exception would get.
    EXPECT_EQ("返回XML报文格式有误!", std::string(own));
}

TEST(BankStepsTest, GuardedAnswersOneForEveryWayTheRequestThrows) {
    for (const ThrowCase& c : Cases()) {
        char err[128] = "";
        const int rc = banksteps::GuardedRequest(
            err, sizeof err, "处理返回报文错误 ",
            [&]() -> int {
                c.raise();
                return 0;
            });
        // The callable would return 0 had it not thrown, so 1 is the guard's own answer to an
        // exception.
        EXPECT_EQ(1, rc) << c.name;
        EXPECT_EQ(c.text, std::string(err)) << c.name;
    }
    char err[16] = "";
    // A value other than 0 and 1 shows that the request's result is passed on unchanged.
    EXPECT_EQ(7, banksteps::GuardedRequest(err, sizeof err, banksteps::kSendFailed, [] { return 7; }));
}

}  // namespace
