// Splits a script into tokens. A line ends at LF or CR LF; a lone CR counts as a blank, so that
// a value put into a string literal stays in it whatever CRs it holds.
#include <cctype>
#include <cstring>

#include "platform/ScriptSyntax.h"

namespace platform {
namespace script {
namespace {

// Needs i < t.size(). A CR that is the last byte of the text also counts as a blank here, since no
// LF follows it.
bool IsBlank(const std::string& t, std::size_t i) {
    const char c = t[i];
    return c == ' ' || c == '\t' || (c == '\r' && (i + 1 >= t.size() || t[i + 1] != '\n'));
}

// Sets *width, 1 for LF or 2 for CR LF, only when it returns true. Callers start it at 0 and use
// it only then.
bool IsLineBreak(const std::string& t, std::size_t i, std::size_t* width) {
    if (t[i] == '\n') {
        *width = 1;
        return true;
    }
    if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') {
        *width = 2;
        return true;
    }
    return false;
}

// Plain range tests do not depend on the locale and are defined for bytes above 0x7F, which can be
// negative as char; isalpha would not be for those.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// One pass over the text, one token or skipped piece per Next. It keeps a reference to the text,
// which must outlive it. Each Next moves m_i forward or throws, so Run ends.
class Lexer {
public:
    Lexer(const std::string& text, std::size_t maxStringBytes) : m_t(text), m_max(maxStringBytes) {}

    // Moves the tokens out, so a Lexer serves for one call.
    std::vector<ScriptToken> Run() {
        while (m_i < m_t.size()) Next();
        return std::move(m_out);
    }

private:
    [[noreturn]] void Fail(const std::string& why) { throw ScriptError{m_line, "语法错误:" + why}; }

    // A colon is a kLineEnd token too, so "x = 1 : rem note" holds a comment, while the rem in "x
    // = rem" stays a name for the parser to refuse.
    bool AtStatementStart() const { return m_out.empty() || m_out.back().kind == ScriptToken::kLineEnd; }

    void Push(ScriptToken::Kind kind, std::string text) { m_out.push_back({kind, std::move(text), m_line}); }

    // Stops before the line break, so that Next still emits the kLineEnd that closes the
    // statement. Colons within the comment are passed over.
    void SkipToLineEnd() {
        while (m_i < m_t.size() && m_t[m_i] != '\n' && !(m_t[m_i] == '\r' && m_i + 1 < m_t.size() && m_t[m_i + 1] == '\n')) {
            ++m_i;
        }
    }

    void Next() {
        std::size_t width = 0;
        const char c = m_t[m_i];
        if (IsBlank(m_t, m_i)) {
            ++m_i;
        } else if (IsLineBreak(m_t, m_i, &width)) {
            // Pushed before m_line goes up, so the token carries the number of the line it ends.
            Push(ScriptToken::kLineEnd, "\n");
            m_i += width;
            ++m_line;
        } else if (c == ':') {
            Push(ScriptToken::kLineEnd, ":");
            ++m_i;
        } else if (c == '\'') {
            SkipToLineEnd();
        } else if (c == '_') {
            Continuation();
        } else if (c == '"') {
            StringLiteral();
        } else if (IsDigit(c)) {
            Number();
        } else if (IsLetter(c)) {
            Name();
        } else {
            Symbol();
        }
    }

    // " _" at the end of a line joins the next line to this one.
    void Continuation() {
        // An underscore right after a name is taken in by Name, so this sees only one that stands
        // apart. No kLineEnd is pushed for the joined break, but m_line still rises, so later
        // tokens keep their true line.
        std::size_t j = m_i + 1;
        while (j < m_t.size() && (m_t[j] == ' ' || m_t[j] == '\t')) ++j;
        std::size_t width = 0;
        if (j >= m_t.size()) {
            m_i = j;
            return;
        }
        if (!IsLineBreak(m_t, j, &width)) Fail("无效的字符'_'");
        m_i = j + width;
        ++m_line;
    }

    void StringLiteral() {
        std::string value;
        ++m_i;
        for (;;) {
            std::size_t width = 0;
            if (m_i >= m_t.size() || IsLineBreak(m_t, m_i, &width)) Fail("字符串缺少结束引号");
            if (m_t[m_i] == '"') {
                // A doubled quote stands for one: "a""b" has the value a"b.
                if (m_i + 1 < m_t.size() && m_t[m_i + 1] == '"') {
                    value += '"';
                    m_i += 2;
                    continue;
                }
                ++m_i;
                break;
            }
            // Searching byte by byte cannot stop inside a double-byte character: second bytes in
            // GBK and Big5 start at 0x40, above both the quote (0x22) and LF (0x0A).
            const std::size_t end = m_t.find_first_of("\"\n", m_i);
            const std::size_t stop = end == std::string::npos ? m_t.size() : end;
            // Take the run up to the next quote or line break; a CR before LF ends it too.
            std::size_t take = stop - m_i;
            if (stop < m_t.size() && m_t[stop] == '\n' && take > 0 && m_t[stop - 1] == '\r') --take;
            if (take == 0) {
                value += m_t[m_i++];
            } else {
                value.append(m_t, m_i, take);
                m_i += take;
            }
            if (value.size() > m_max) Fail("字符串常量过长");
        }
        // Doubled quotes skip the check inside the loop through continue, so a literal that ends
        // with them is measured here.
        if (value.size() > m_max) Fail("字符串常量过长");
        Push(ScriptToken::kString, std::move(value));
    }

    void Number() {
        const std::size_t start = m_i;
        while (m_i < m_t.size() && IsDigit(m_t[m_i])) ++m_i;
        if (m_i < m_t.size() && (m_t[m_i] == '.' || IsLetter(m_t[m_i]) || m_t[m_i] == '_')) {
            Fail("只支持整数常量");
        }
        std::string digits = m_t.substr(start, m_i - start);
        // Leading zeros go first, so that length and text order agree with numeric order in the
        // next check: 007 becomes 7, and 000 becomes 0.
        const std::size_t nonZero = digits.find_first_not_of('0');
        digits = nonZero == std::string::npos ? "0" : digits.substr(nonZero);
        // Above 9223372036854775807 does not fit a whole number.
        if (digits.size() > 19 || (digits.size() == 19 && digits > "9223372036854775807")) Fail("数值溢出");
        Push(ScriptToken::kNumber, digits);
    }

    void Name() {
        const std::size_t start = m_i;
        while (m_i < m_t.size() && (IsLetter(m_t[m_i]) || IsDigit(m_t[m_i]) || m_t[m_i] == '_')) ++m_i;
        std::string name = Lower(m_t.substr(start, m_i - start));
        if (name.size() > 255) Fail("名称过长");
        if (name == "rem" && AtStatementStart()) {
            SkipToLineEnd();
            return;
        }
        Push(ScriptToken::kName, std::move(name));
    }

    void Symbol() {
        // Tried before the single characters, or "<=" would come out as "<" and "=". With a blank
        // between them they stay two tokens.
        static const char* const kTwo[] = {"<>", "<=", ">="};
        for (const char* two : kTwo) {
            if (m_t.compare(m_i, 2, two) == 0) {
                Push(ScriptToken::kSymbol, two);
                m_i += 2;
                return;
            }
        }
        const char c = m_t[m_i];
        // strchr also finds the terminating zero of its list, so a NUL byte needs its own test to
        // be refused.
        if (std::strchr("&+-*\\=<>(),.", c) == nullptr || c == '\0') {
            const unsigned char u = static_cast<unsigned char>(c);
            // Only printable ASCII is quoted in the message, so half of a double-byte character
            // cannot get into it.
            Fail(u >= 0x20 && u < 0x7F ? std::string("不支持的字符'") + c + "'" : "不支持的字符");
        }
        Push(ScriptToken::kSymbol, std::string(1, c));
        ++m_i;
    }

    const std::string& m_t;
    const std::size_t m_max;
    std::size_t m_i = 0;
    int m_line = 1;
    std::vector<ScriptToken> m_out;
};

}  // namespace

// The tokens own their texts, so the script text is needed only during this call. Throws
// ScriptError with the line on a text that cannot be split.
std::vector<ScriptToken> Scan(const std::string& text, std::size_t maxStringBytes) {
    return Lexer(text, maxStringBytes).Run();
}

}  // namespace script
}  // namespace platform
