/*
 * Checks how error texts reach a caller's fixed-size buffer. SetErrorText joins prefix and reason
 * and cuts them to fit, Fail and FailCode add the failure value to return, and Guarded runs a body
 * and turns its exceptions into such a text. A ThrownTexts value decides which kinds of exception
 * are caught and how they read; the rest pass through. The guard tables run through
 * ExpectGuardCases, which uses GuardAndSee to record what escaped.
 */
#include "foundation/ErrorText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "foundation/TException.h"

namespace {

TEST(ErrorTextTest, CutsToFitWithoutSplittingACharacter) {
    // errLen counts the closing NUL, so 5 leaves room for four bytes and "abcdef" becomes "abcd".
    // In the row with 4, three bytes would fit, but the third is half a character and is dropped
    // as well.
    struct Case { std::string prefix, reason; int errLen; std::string expected; } cases[] = {
        {"abc", "def", 10, "abcdef"},
        {"abc", "def", 5, "abcd"},
        {"ab", "\xD6\xD0x", 4, "ab"},        // the double-byte character would be cut
        {"ab", "\xD6\xD0x", 5, "ab\xD6\xD0"},
        {"", "", 3, ""},
        {"abc", "", 1, ""},
    };
    for (const Case& c : cases) {
        char buf[16];
        // The fill makes a stray write visible, since buf[errLen] must still hold 'Z'. errLen has
        // to stay below 16 for that index to lie inside the array.
        std::memset(buf, 'Z', sizeof buf);
        SetErrorText(buf, c.errLen, c.prefix.c_str(), c.reason.c_str());
        EXPECT_EQ(c.expected, std::string(buf)) << c.prefix << c.reason << " " << c.errLen;
        EXPECT_EQ('Z', buf[c.errLen]) << "wrote past errLen";
    }
}

TEST(ErrorTextTest, NullOrEmptyBufferWritesNothing) {
    SetErrorText(nullptr, 10, "x");
    char buf[2] = {'Q', 'Q'};
    SetErrorText(buf, 0, std::string("x"));
    SetErrorText(buf, -5, "x");
    EXPECT_EQ('Q', buf[0]);
    // A null text counts as an empty one, so the buffer is terminated, whereas a length of 0 or
    // less must leave it alone.
    SetErrorText(buf, 2, static_cast<const char*>(nullptr));
    EXPECT_EQ('\0', buf[0]);
}

TEST(ErrorTextTest, FailWritesTheTextAndFails) {
    char buf[8] = {};
    EXPECT_FALSE(Fail(buf, sizeof buf, "abc"));
    EXPECT_EQ("abc", std::string(buf));
    EXPECT_FALSE(Fail(buf, sizeof buf, std::string("de")));
    EXPECT_EQ("de", std::string(buf));
    EXPECT_FALSE(Fail(buf, sizeof buf, "ab", "cdefghij"));
    EXPECT_EQ("abcdefg", std::string(buf));
    EXPECT_FALSE(Fail(nullptr, 8, "abc"));
}

TEST(ErrorTextTest, FailCodeWritesTheTextAndGivesOne) {
    char buf[8] = {};
    EXPECT_EQ(1, FailCode(buf, sizeof buf, "abc"));
    EXPECT_EQ("abc", std::string(buf));
    EXPECT_EQ(1, FailCode(buf, sizeof buf, std::string("de")));
    EXPECT_EQ("de", std::string(buf));
    EXPECT_EQ(1, FailCode(buf, sizeof buf, "ab", "cdefghij"));
    EXPECT_EQ("abcdefg", std::string(buf));
    EXPECT_EQ(1, FailCode(nullptr, 8, "abc"));
}

void ThrowTException() { throw TException("msg"); }
void ThrowRuntime() { throw std::runtime_error("what"); }
void ThrowInt() { throw 7; }
std::string Doubled(const std::string& message) { return message + message; }

// Which kind of exception leaves a guard uncaught.
enum class Escapes { kNothing, kTException, kRuntime, kOther };

// Reports what got past the guard. TException is caught ahead of std::exception, so the answer
// stays right even if one derives from the other. When an exception escapes, the assignment does
// not take place and *result keeps the caller's value.
Escapes GuardAndSee(const ThrownTexts& texts, void (*thrower)(), char* buf, int len, int* result) {
    try {
        *result = Guarded(buf, len, texts, 5, [&] {
            thrower();
            return 0;
        });
        return Escapes::kNothing;
    } catch (const TException&) {
        return Escapes::kTException;
    } catch (const std::exception&) {
        return Escapes::kRuntime;
    } catch (...) {
        return Escapes::kOther;
    }
}

// A guard's texts, what its body throws, and what the guard makes of it.
struct GuardCase {
    const char* name;
    ThrownTexts texts;
    void (*thrower)();
    std::string text;  // empty: the exception leaves the guard
    Escapes escapes;
};

template <std::size_t N>
void ExpectGuardCases(const GuardCase (&cases)[N]) {
    for (const GuardCase& c : cases) {
        // The starting text and the -1 show whether the guard acted: a caught exception must leave
        // the row's text and the fallback 5, an escaped one must leave both as they were.
        char buf[16] = "untouched";
        int result = -1;
        EXPECT_EQ(c.escapes, GuardAndSee(c.texts, c.thrower, buf, sizeof buf, &result)) << c.name;
        EXPECT_EQ(c.text.empty() ? "untouched" : c.text, std::string(buf)) << c.name;
        EXPECT_EQ(c.escapes == Escapes::kNothing ? 5 : -1, result) << c.name;
    }
}

TEST(ErrorTextTest, GuardedTurnsEachKindIntoItsText) {
    // In Split a null prefix means that kind is not caught, whereas Prefixed(nullptr) still
    // catches and adds no prefix. Throws of other kinds are caught here because the unknown fields
    // are set, and those two make up the whole text: "U:" and "?" give "U:?".
    ThrownTexts all = ThrownTexts::Split("T:", "R:");
    all.unknownPrefix = "U:";
    all.unknownReason = "?";
    ThrownTexts asUnknown;  // a TException counts as any other throw
    asUnknown.runtimePrefix = "R:";
    // With no unknownReason set, the prefix is the whole text and the exception's own message is
    // lost.
    asUnknown.unknownPrefix = "U?";
    // The shape runs before the prefix is added and leaves runtime errors alone: "msg" gives
    // "P:msgmsg", while "what" stays "P:what".
    const ThrownTexts shaped = ThrownTexts::Prefixed("P:").Shaped(Doubled);  // the message only
    const GuardCase cases[] = {
        {"prefixed TException", ThrownTexts::Prefixed("P:"), ThrowTException, "P:msg", Escapes::kNothing},
        {"prefixed runtime", ThrownTexts::Prefixed("P:"), ThrowRuntime, "P:what", Escapes::kNothing},
        {"prefixed other", ThrownTexts::Prefixed("P:"), ThrowInt, "", Escapes::kOther},
        {"no prefix", ThrownTexts::Prefixed(nullptr), ThrowTException, "msg", Escapes::kNothing},
        {"split TException", all, ThrowTException, "T:msg", Escapes::kNothing},
        {"split runtime", all, ThrowRuntime, "R:what", Escapes::kNothing},
        {"split other", all, ThrowInt, "U:?", Escapes::kNothing},
        {"TException as unknown", asUnknown, ThrowTException, "U?", Escapes::kNothing},
        {"TException only", ThrownTexts::Split("T:", nullptr), ThrowRuntime, "", Escapes::kRuntime},
        {"runtime only", ThrownTexts::Split(nullptr, "R:"), ThrowTException, "", Escapes::kTException},
        {"shaped TException", shaped, ThrowTException, "P:msgmsg", Escapes::kNothing},
        {"shape leaves runtime", shaped, ThrowRuntime, "P:what", Escapes::kNothing},
    };
    ExpectGuardCases(cases);
}

// What each named form catches and what it lets through.
TEST(ErrorTextTest, NamedFormsSayWhatTheyCatch) {
    // A null prefix still catches in these forms and adds nothing, so TExceptionPrefixed(nullptr)
    // does not behave like Split with a null in the same place.
    const GuardCase cases[] = {
        {"unprefixed TException", ThrownTexts::Unprefixed(), ThrowTException, "msg", Escapes::kNothing},
        {"unprefixed runtime", ThrownTexts::Unprefixed(), ThrowRuntime, "what", Escapes::kNothing},
        {"unprefixed other", ThrownTexts::Unprefixed(), ThrowInt, "", Escapes::kOther},
        {"message TException", ThrownTexts::TExceptionMessage(), ThrowTException, "msg", Escapes::kNothing},
        {"message runtime", ThrownTexts::TExceptionMessage(), ThrowRuntime, "", Escapes::kRuntime},
        {"message other", ThrownTexts::TExceptionMessage(), ThrowInt, "", Escapes::kOther},
        {"TException prefixed", ThrownTexts::TExceptionPrefixed("T:"), ThrowTException, "T:msg", Escapes::kNothing},
        {"TException prefixed runtime", ThrownTexts::TExceptionPrefixed("T:"), ThrowRuntime, "", Escapes::kRuntime},
        {"TException null prefix", ThrownTexts::TExceptionPrefixed(nullptr), ThrowTException, "msg", Escapes::kNothing},
        {"what runtime", ThrownTexts::RuntimeWhat(), ThrowRuntime, "what", Escapes::kNothing},
        {"what TException", ThrownTexts::RuntimeWhat(), ThrowTException, "", Escapes::kTException},
        {"what other", ThrownTexts::RuntimeWhat(), ThrowInt, "", Escapes::kOther},
        {"runtime prefixed", ThrownTexts::RuntimePrefixed("R:"), ThrowRuntime, "R:what", Escapes::kNothing},
        {"runtime prefixed TException", ThrownTexts::RuntimePrefixed("R:"), ThrowTException, "", Escapes::kTException},
        {"runtime null prefix", ThrownTexts::RuntimePrefixed(nullptr), ThrowRuntime, "what", Escapes::kNothing},
    };
    ExpectGuardCases(cases);
}

TEST(ErrorTextTest, GuardedPassesTheResultAndCutsTheText) {
    char buf[6] = "keep";
    EXPECT_TRUE(Guarded(buf, sizeof buf, ThrownTexts::Prefixed("P:"), false, [] { return true; }));
    EXPECT_EQ("keep", std::string(buf));
    // The text needs six bytes and buf has room for five plus the NUL. The fifth would be half of
    // the second character, so four bytes remain.
    EXPECT_EQ(1, Guarded(buf, sizeof buf, ThrownTexts::Prefixed("P:"), 1, [] {
                  throw TException("\xD6\xD0\xCE\xC4");
                  return 0;
              }));
    EXPECT_EQ("P:\xD6\xD0", std::string(buf));  // the second character would be cut
    // Without a buffer the text is lost, but the caller still gets the failure value.
    EXPECT_FALSE(Guarded(nullptr, 10, ThrownTexts::Prefixed("P:"), false, [] {
        ThrowRuntime();
        return true;
    }));
}

TEST(ErrorTextTest, ReportThrownHandsOverTheWholeText) {
    const std::string reason(300, 'x');
    std::string logged;
    try {
        throw std::runtime_error(reason);
    } catch (...) {
        // ReportThrown is given no exception, so it has to be called while one is being handled.
        // It hands over prefix and reason separately and uncut: 2 + 300 bytes here, far more than
        // the buffers above could hold.
        ReportThrown(ThrownTexts::Prefixed("P:"), [&](const char* prefix, const char* what) {
            logged = std::string(prefix) + (what ? what : "");
        });
    }
    EXPECT_EQ("P:" + reason, logged);
}

TEST(ErrorTextTest, ThrownTextGivesEitherKindsTextAndRethrowsTheRest) {
    struct Case { const char* name; void (*thrower)(); std::string text; Escapes escapes; } cases[] = {
        {"TException", ThrowTException, "msg", Escapes::kNothing},
        {"runtime", ThrowRuntime, "what", Escapes::kNothing},
        {"other", ThrowInt, "", Escapes::kOther},
    };
    for (const Case& c : cases) {
        std::string text;
        Escapes escapes = Escapes::kNothing;
        try {
            // ThrownText rethrows what it has no text for, and does so from inside a catch block,
            // so a second try is needed around the first. For ThrowInt the assignment is skipped
            // and text stays empty.
            try {
                c.thrower();
            } catch (...) {
                text = ThrownText();
            }
        } catch (...) {
            escapes = Escapes::kOther;
        }
        EXPECT_EQ(c.escapes, escapes) << c.name;
        EXPECT_EQ(c.text, text) << c.name;
    }
}

}  // namespace
