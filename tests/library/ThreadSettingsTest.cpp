// Host threads keep the host configuration values they read at Init: a change made while they
// run counts from each thread's next Init, and never mixes threads up (run under
// ThreadSanitizer in CI).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/QVCountDownLatch.h"
#include "norvabank.h"
#include "support/CoreHost.h"

namespace {

using coretest::CoreHostTest;

class ThreadSettingsTest : public CoreHostTest {
protected:
    // The PIN tag is masked in the log from the start, so a thread whose first Init came before
    // the change must log PIN as asterisks.
    std::string ExtraConfig() const override { return "PasswordLogXml=PIN\n"; }
    void SetConfig(const char* key, const std::string& value) {
        using Fn = void (*)(const char*, const char*, int);
        // The setter is looked up by name in the loaded library, so the cast must match its real
        // signature; the compiler cannot check it.
        reinterpret_cast<Fn>(Sc()->Symbol("sample_sc_set_config"))(key, value.c_str(),
                                                                   static_cast<int>(value.size()));
    }
};

TEST_F(ThreadSettingsTest, ChangeCountsFromEachThreadsNextInit) {
    constexpr int kThreads = 4, kRequests = 20;
    // The two tags carry different values, so one log line shows which of them was masked and
    // therefore which setting the thread used.
    const std::string message = "<KPXDATA><PIN>1111</PIN><PIN2>2222</PIN2></KPXDATA>";
    QVCountDownLatch firstDone(kThreads);
    QVCountDownLatch changed(1);
    // The host threads only count failures here; the main thread checks the sum after the joins.
    std::atomic<int> failures{0};
    auto host = [&](int index) {
        char err[256] = {0};
        const std::string init = "BNKTYP=T" + std::to_string(index) + " ;BNKVER=A ;SERVIP=10.0.0.1";
        auto ask = [&](const char* header) {
            char* out = nullptr;
            // The reply must equal the message sent. The null test comes before the comparison,
            // which needs a real string.
            if (::Request(header, message.c_str(), &out, err, sizeof err) != 0 || !out || message != out) ++failures;
            ::FreeBuffer(out);
        };
        if (::Init(init.c_str(), ScHandle(), 0, 0, err, sizeof err) != 0) ++failures;
        for (int i = 0; i < kRequests; ++i) ask("TRSCOD=BEFORE");
        firstDone.CountDown();
        // Requests go on while the host changes its configuration.
        while (changed.GetCount() > 0) ask("TRSCOD=BEFORE");
        // The loop's last request may have begun before the change. This one surely follows it,
        // and must still be logged with the old setting because no new Init has run.
        ask("TRSCOD=BEFORE");
        if (::Init(init.c_str(), ScHandle(), 0, 0, err, sizeof err) != 0) ++failures;
        for (int i = 0; i < kRequests; ++i) ask("TRSCOD=AFTER");
        ::Release();
        // The thread starts over with another bank type: its new adapter and log name serve it.
        const std::string other = "BNKTYP=U" + std::to_string(index) + " ;BNKVER=B ;SERVIP=10.0.0.2";
        if (::Init(other.c_str(), ScHandle(), 0, 0, err, sizeof err) != 0) ++failures;
        ask("TRSCOD=OTHER");
        ::Release();
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back(host, i);
    ASSERT_EQ(0, firstDone.Await(60000));
    SetConfig("PasswordLogXml", "PIN2");
    // The latch opens only after the new value is set, so each thread's second Init comes after
    // the change.
    changed.CountDown();
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(0, failures.load());

    for (int i = 0; i < kThreads; ++i) {
        const std::string name = "[T" + std::to_string(i) + "][Request]: TRSCOD=";
        for (const std::string& text : LogsWith(name + "BEFORE")) {
            EXPECT_NE(std::string::npos, text.find("<PIN>******</PIN>")) << text;
            EXPECT_NE(std::string::npos, text.find("<PIN2>2222</PIN2>")) << text;
        }
        const std::vector<std::string> after = LogsWith(name + "AFTER");
        // BEFORE requests vary in number with the length of the wait, so only their text is
        // checked; AFTER requests are exactly 20 for each thread.
        EXPECT_EQ(static_cast<std::size_t>(kRequests), after.size()) << name;
        for (const std::string& text : after) {
            EXPECT_NE(std::string::npos, text.find("<PIN>1111</PIN>")) << text;
            EXPECT_NE(std::string::npos, text.find("<PIN2>******</PIN2>")) << text;
        }
        // A single hit shows that the request after the restart was logged under the new bank
        // type, for example U2 for thread 2.
        EXPECT_EQ(1u, LogsWith("[U" + std::to_string(i) + "][Request]: TRSCOD=OTHER").size()) << i;
    }
}

}  // namespace
