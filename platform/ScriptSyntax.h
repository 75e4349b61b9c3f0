#pragma once
// Inside the script engine: values, the syntax tree and the parser. Not for callers outside
// platform/ScriptEngine.cpp and its tests.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ScriptEngine.h"

namespace platform {
namespace script {

class ScriptObject;

struct Value {
    enum Kind { kEmpty, kBool, kInt, kString, kArray, kObject };
    Kind kind = kEmpty;
    bool boolean = false;
    std::int64_t number = 0;
    std::string text;
    std::shared_ptr<std::vector<Value>> array;  // copied on write: arrays are values
    std::shared_ptr<ScriptObject> object;

    static Value Bool(bool b) {
        Value v;
        v.kind = kBool;
        v.boolean = b;
        return v;
    }
    static Value Int(std::int64_t n) {
        Value v;
        v.kind = kInt;
        v.number = n;
        return v;
    }
    static Value String(std::string s) {
        Value v;
        v.kind = kString;
        v.text = std::move(s);
        return v;
    }
};

// A parse or runtime error, or a bound reached; carries the line the run stopped at.
struct ScriptError {
    int line;
    std::string reason;
};

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
    enum Kind {
        kLiteral,  // literal
        kName,     // a variable: name
        kIndex,    // name(args): an element of an array variable
        kCall,     // name(args): a built-in function
        kMember,   // object.name [args]
        kUnary,    // op operand
        kBinary,   // left op right
    };
    Kind kind = kLiteral;
    int line = 0;
    int depth = 1;     // height of the tree below, bounded so evaluation cannot run out of stack
    Value literal;
    std::string name;  // lower case
    std::string op;    // "-", "not", "&", "+", "mod", "=", "and", ...
    ExprPtr left;      // the object of a member, the operand of a unary operator
    ExprPtr right;
    std::vector<ExprPtr> args;
};

struct Stmt;
using Block = std::vector<std::unique_ptr<Stmt>>;

struct Stmt {
    enum Kind { kAssign, kSet, kRelease, kCall, kIf, kFor, kForEach, kDo, kExitFor, kExitDo };
    Kind kind = kAssign;
    int line = 0;
    std::string name;               // assigned or loop variable
    std::vector<ExprPtr> index;     // kAssign/kSet/kRelease to an array element
    ExprPtr value;                  // assigned value (none for kRelease, "Set x = Nothing"), call
                                    // expression, For start, For Each array
    ExprPtr limit;                  // For: To
    ExprPtr step;                   // For: Step (may be null)
    // kIf: conditions[i] guards blocks[i]; a last block without a condition is Else.
    std::vector<ExprPtr> conditions;
    std::vector<Block> blocks;
    Block body;                     // loops
    // kDo (While ... Wend too): the condition, tested before or after each turn.
    ExprPtr condition;
    bool until = false;             // loop while the condition is false
    bool testFirst = true;
};

struct Program {
    bool optionExplicit = false;
    std::vector<std::string> declared;     // Dim names, lower case
    std::map<std::string, Value> constants;
    Block body;
};

// Tokens as in ScriptEngine.h; a failure throws ScriptError.
std::vector<ScriptToken> Scan(const std::string& text, std::size_t maxStringBytes);
// A failure throws ScriptError.
Program Parse(const std::string& text, std::size_t maxStringBytes);

// The built-in functions by lower-case name: minimum and maximum argument count.
struct FunctionInfo {
    const char* name;
    int minArgs;
    int maxArgs;
};
const FunctionInfo* FindFunction(const std::string& lowerName);
// Methods and properties of the script objects, by lower-case name.
bool IsKnownMember(const std::string& lowerName);

}  // namespace script
}  // namespace platform
