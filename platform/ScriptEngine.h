#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// An interpreter for the small VBScript subset that the host's scripts use: literals, the
// string functions, conditions, loops, and text files through Scripting.FileSystemObject.
// Texts are ANSI code-page bytes; the string functions count a double-byte character of the
// code page in force (GBK, or Big5 under 950) as one. A script reaches only the files it is
// granted, and no environment, process, folder or network.

// What a script may do with one granted path; combine with |.
enum ScriptFileRight : unsigned {
    kScriptRead = 1,     // OpenTextFile for reading, FileExists
    kScriptWrite = 2,    // CreateTextFile, OpenTextFile for writing (creating or emptying it)
    kScriptAppend = 4,   // OpenTextFile for appending
    kScriptDelete = 8,   // DeleteFile
    kScriptAllRights = 15,
};

struct ScriptGrant {
    std::string path;  // compared byte for byte with the path the script names
    unsigned rights = 0;
};

struct ScriptLimits {
    std::int64_t maxSteps = 10000000;               // statements executed and loop turns
    std::int64_t maxMillis = 10000;                 // wall time, read through the clock seam
    std::size_t maxStringBytes = 256u << 20;        // per string value, and per array Split makes
    std::size_t maxFileBytes = 256u << 20;          // per file written
};

struct ScriptOutcome {
    bool completed = false;
    int line = 0;            // the line the run stopped at; 0 when completed
    std::string reason;      // why it stopped: a parse error, a runtime error or a bound
    // "completed", or "stopped at line N because <reason>".
    std::string Describe() const;
};

// Parses and runs text. Every file the script opened is closed before this returns. Never
// throws on content; thread-safe (each call has its own state).
ScriptOutcome RunScript(const std::string& text, const std::vector<ScriptGrant>& grants,
                        const ScriptLimits& limits = ScriptLimits());

// Parses text without running it: completed, or the parse error.
ScriptOutcome CheckScriptSyntax(const std::string& text);

// The tokens of a script as the parser sees them, for checking how a text will be read.
struct ScriptToken {
    enum Kind { kName, kNumber, kString, kSymbol, kLineEnd };
    Kind kind;
    std::string text;  // a name in lower case, a number's digits, a string's value, a symbol
    int line;
};
// False with the reason and line when the text cannot be split into tokens.
bool ScanScriptTokens(const std::string& text, std::vector<ScriptToken>* tokens, ScriptOutcome* error);

}  // namespace platform
