// The request, the answer and the path go into a continued-query script as literals: whatever
// they hold, the script must read as the same statements with each value inside its one literal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/ContinueScript.h"
#include "platform/ScriptEngine.h"

namespace {

// The expected tokens below mirror this template one by one, so a change here needs the same
// change there. It uses $$RESPONSE twice, once joined with & and once alone, and ends statements
// with a line feed, a carriage return plus line feed, and a colon.
const char kScript[] =
    "Dim request, response, count, path\n"
    "request = $$REQUEST & $$RESPONSE\n"
    "response = $$RESPONSE\r\n"
    "count = $$QRYCNT : path = $$LOCALFILE\n";

using Token = platform::ScriptToken;

// Takes exactly one token: i moves on only after a match, and running out of tokens aborts just
// like a wrong one.
void Expect(const std::vector<Token>& tokens, std::size_t& i, Token::Kind kind, const std::string& text) {
    if (i >= tokens.size() || tokens[i].kind != kind || tokens[i].text != text) std::abort();
    ++i;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // request, NUL, answer, NUL, path
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t first = input.find('\0');
    // Only the first two NULs split the input: "a\0b\0c" gives first 1 and second 3, hence "a",
    // "b" and "c". Any later NUL stays in the path.
    const std::size_t second = first == std::string::npos ? std::string::npos : input.find('\0', first + 1);
    const std::string request = input.substr(0, first);
    // Without a second NUL the count is npos - first - 1, which substr cuts to whatever is left.
    const std::string answer = first == std::string::npos ? "" : input.substr(first + 1, second - first - 1);
    std::string path = second == std::string::npos ? "/root/Data/SMP/Q1" : input.substr(second + 1);
    for (char& c : path) {
        if (c == '\n') c = '_';  // the path's parts are checked names; a line break never gets there
    }
    const std::string script = PrepareContinueScript(kScript, request, answer, "7", path);

    std::vector<Token> tokens;
    platform::ScriptOutcome error;
    if (!platform::ScanScriptTokens(script, &tokens, &error)) std::abort();
    std::size_t i = 0;
    const Token::Kind name = Token::kName, text = Token::kString, symbol = Token::kSymbol, end = Token::kLineEnd;
    // The template writes Dim, but name tokens are compared in lower case.
    Expect(tokens, i, name, "dim");
    for (const char* variable : {"request", "response", "count"}) {
        Expect(tokens, i, name, variable);
        Expect(tokens, i, symbol, ",");
    }
    Expect(tokens, i, name, "path");
    Expect(tokens, i, end, "\n");
    Expect(tokens, i, name, "request");
    Expect(tokens, i, symbol, "=");
    Expect(tokens, i, text, ContinueRequestValue(request));
    Expect(tokens, i, symbol, "&");
    Expect(tokens, i, text, ContinueResponseValue(answer));
    Expect(tokens, i, end, "\n");
    Expect(tokens, i, name, "response");
    Expect(tokens, i, symbol, "=");
    Expect(tokens, i, text, ContinueResponseValue(answer));
    // The template's carriage return and line feed must arrive as a single "\n" token.
    Expect(tokens, i, end, "\n");
    Expect(tokens, i, name, "count");
    Expect(tokens, i, symbol, "=");
    Expect(tokens, i, text, "7");
    Expect(tokens, i, end, ":");
    Expect(tokens, i, name, "path");
    Expect(tokens, i, symbol, "=");
    Expect(tokens, i, text, path);
    Expect(tokens, i, end, "\n");
    // Leftover tokens would mean that a value had broken out of its literal and added code.
    if (i != tokens.size()) std::abort();
    if (!platform::CheckScriptSyntax(script).completed) std::abort();
    return 0;
}
