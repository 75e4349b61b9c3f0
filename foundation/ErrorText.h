#pragma once
#include <exception>
#include <string>

#include "foundation/TException.h"

// Puts a failure text into a caller's buffer: cut to errLen - 1 bytes without splitting a
// double-byte character, always NUL-terminated. A null buffer or errLen <= 0 writes nothing.
// Allocates nothing, so it is safe in a handler for std::bad_alloc.
void SetErrorText(char* errBuf, int errLen, const char* text) noexcept;
void SetErrorText(char* errBuf, int errLen, const std::string& text) noexcept;
// prefix immediately followed by reason.
void SetErrorText(char* errBuf, int errLen, const char* prefix, const char* reason) noexcept;

// SetErrorText, then the failure of a bool step: `return Fail(errBuf, errLen, text);`.
inline bool Fail(char* errBuf, int errLen, const char* text) noexcept {
    return SetErrorText(errBuf, errLen, text), false;
}
inline bool Fail(char* errBuf, int errLen, const std::string& text) noexcept {
    return SetErrorText(errBuf, errLen, text), false;
}
inline bool Fail(char* errBuf, int errLen, const char* prefix, const char* reason) noexcept {
    return SetErrorText(errBuf, errLen, prefix, reason), false;
}
inline bool Fail(char* errBuf, int errLen, const char* prefix, const std::string& reason) noexcept {
    return Fail(errBuf, errLen, prefix, reason.c_str());
}

// SetErrorText, then the failure of an int step: `return FailCode(errBuf, errLen, text);` gives 1.
inline int FailCode(char* errBuf, int errLen, const char* text) noexcept {
    return SetErrorText(errBuf, errLen, text), 1;
}
inline int FailCode(char* errBuf, int errLen, const std::string& text) noexcept {
    return SetErrorText(errBuf, errLen, text), 1;
}
inline int FailCode(char* errBuf, int errLen, const char* prefix, const char* reason) noexcept {
    return SetErrorText(errBuf, errLen, prefix, reason), 1;
}

// What a guarded body's exceptions become. A null field leaves that kind of exception
// uncaught: it leaves the guard as it came in.
struct ThrownTexts {
    // A TException: this prefix followed by its message. Null: it counts as any other throw.
    const char* exceptionPrefix = nullptr;
    // A std::exception: this prefix followed by what().
    const char* runtimePrefix = nullptr;
    // Anything else: unknownPrefix followed by unknownReason.
    const char* unknownPrefix = nullptr;
    const char* unknownReason = nullptr;
    // When copying a TException's message runs out of memory: exceptionPrefix followed by this.
    // Null: the std::bad_alloc leaves the guard.
    const char* outOfMemory = nullptr;
    // Shapes a TException's message before it is written; a std::exception's what() and the
    // prefixes stay as they are. Null: the message as it came.
    std::string (*shapeMessage)(const std::string&) = nullptr;

    // Both a TException and a std::exception behind one prefix (none when null); anything else
    // leaves the guard.
    static constexpr ThrownTexts Prefixed(const char* prefix) noexcept {
        return Split(prefix ? prefix : "", prefix ? prefix : "");
    }
    // Both a TException and a std::exception, their text alone; anything else leaves the guard.
    static constexpr ThrownTexts Unprefixed() noexcept { return Prefixed(""); }
    // A TException behind prefix (none when null); a std::exception and anything else leave the guard.
    static constexpr ThrownTexts TExceptionPrefixed(const char* prefix) noexcept {
        return Split(prefix ? prefix : "", nullptr);
    }
    // A TException's message alone; a std::exception and anything else leave the guard.
    static constexpr ThrownTexts TExceptionMessage() noexcept { return TExceptionPrefixed(""); }
    // A std::exception behind prefix (none when null); a TException and anything else leave the guard.
    static constexpr ThrownTexts RuntimePrefixed(const char* prefix) noexcept {
        return Split(nullptr, prefix ? prefix : "");
    }
    // A std::exception's what() alone; a TException and anything else leave the guard.
    static constexpr ThrownTexts RuntimeWhat() noexcept { return RuntimePrefixed(""); }
    // A TException behind exceptionPrefix, a std::exception behind runtimePrefix; a null prefix
    // leaves that kind uncaught. For sites that tell the two kinds apart.
    static constexpr ThrownTexts Split(const char* exceptionPrefix, const char* runtimePrefix) noexcept {
        ThrownTexts texts;
        texts.exceptionPrefix = exceptionPrefix;
        texts.runtimePrefix = runtimePrefix;
        return texts;
    }
    // This, with a TException's message shaped by shape first.
    constexpr ThrownTexts Shaped(std::string (*shape)(const std::string&)) const noexcept {
        ThrownTexts texts = *this;
        texts.shapeMessage = shape;
        return texts;
    }
};

// Called inside a catch block: hands the exception being handled to write(prefix, reason) as
// texts says (reason may be null), or rethrows what texts leaves uncaught. Allocates only
// the copy of a TException's message (and its shaping).
template <typename Write>
void ReportThrown(const ThrownTexts& texts, Write&& write) {
    try {
        throw;
    } catch (const TException& e) {
        if (!texts.exceptionPrefix) {
            if (!texts.unknownPrefix) throw;
            write(texts.unknownPrefix, texts.unknownReason);
            return;
        }
        std::string reason;
        try {
            reason = texts.shapeMessage ? texts.shapeMessage(e.GetMsg()) : e.GetMsg();
        } catch (...) {
            if (!texts.outOfMemory) throw;
            write(texts.exceptionPrefix, texts.outOfMemory);
            return;
        }
        write(texts.exceptionPrefix, reason.c_str());
    } catch (const std::exception& e) {
        if (!texts.runtimePrefix) throw;
        write(texts.runtimePrefix, e.what());
    } catch (...) {
        if (!texts.unknownPrefix) throw;
        write(texts.unknownPrefix, texts.unknownReason);
    }
}

// Called inside a catch block: the message of the TException or the what() of the
// std::exception being handled; anything else is rethrown.
inline std::string ThrownText() {
    std::string text;
    ReportThrown(ThrownTexts::Unprefixed(), [&](const char*, const char* reason) { text = reason; });
    return text;
}

// What body returns; when it throws, failure with the exception's text (see ThrownTexts) in
// errBuf. Writing the text allocates nothing beyond the copy of a TException's message (and its shaping), so a
// std::bad_alloc becomes its text like any std::exception. Throws nothing when texts catches
// every kind (unknownPrefix set) and outOfMemory is set; otherwise what texts leaves uncaught
// passes through.
template <typename Result, typename Body>
Result Guarded(char* errBuf, int errLen, const ThrownTexts& texts, Result failure, Body&& body) {
    try {
        return body();
    } catch (...) {
        ReportThrown(texts, [&](const char* prefix, const char* reason) { SetErrorText(errBuf, errLen, prefix, reason); });
    }
    return failure;
}
