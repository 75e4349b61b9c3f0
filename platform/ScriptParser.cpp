// Builds the syntax tree of the supported subset; whatever lies outside it is a parse error
// here, before anything runs.
#include <algorithm>
#include <set>

#include "platform/ScriptSyntax.h"

namespace platform {
namespace script {
namespace {

// Lower-case name, then the fewest and the most arguments, which ParseNameChain checks. An entry
// here also makes the name reserved through IsReserved, so a new function takes that name away
// from script variables.
const FunctionInfo kFunctions[] = {
    {"len", 1, 1},     {"left", 2, 2},     {"right", 2, 2},  {"mid", 2, 3},       {"instr", 2, 3},
    {"instrrev", 2, 3}, {"replace", 3, 3}, {"ucase", 1, 1},  {"lcase", 1, 1},     {"trim", 1, 1},
    {"ltrim", 1, 1},   {"rtrim", 1, 1},    {"chr", 1, 1},    {"asc", 1, 1},       {"cstr", 1, 1},
    {"cint", 1, 1},    {"clng", 1, 1},     {"isnumeric", 1, 1}, {"isempty", 1, 1}, {"split", 1, 2},
    {"join", 1, 2},    {"ubound", 1, 2},   {"createobject", 1, 1},
};

// Checked by name alone while parsing; neither the kind of object before the dot nor the number of
// arguments is looked at here.
const char* const kMembers[] = {"fileexists", "deletefile", "createtextfile", "opentextfile", "write",
                                "writeline",  "readline",   "readall",        "atendofstream", "close"};

// Words that are statements, operators, values or other VBScript features: never a variable.
const char* const kReserved[] = {
    "option", "explicit", "dim", "const", "set", "if", "then", "elseif", "else", "end", "for", "to",
    "step", "next", "each", "in", "do", "while", "until", "loop", "wend", "exit", "call", "mod", "and",
    "or", "not", "true", "false", "empty", "vbcrlf", "vbcr", "vblf", "vbtab", "vbnullstring", "rem",
    "nothing", "null", "is", "xor", "eqv", "imp", "sub", "function", "class", "select", "case", "with",
    "on", "error", "resume", "goto", "redim", "erase", "preserve", "execute", "executeglobal", "eval",
    "private", "public", "property", "get", "let", "new", "me", "stop", "randomize", "getref", "default",
};

// Counts the Depth guards alive at once, which bounds the parser's own recursion through blocks,
// parentheses, arguments and chains of Not or signs.
constexpr int kMaxNesting = 64;
// Bounds what kMaxNesting does not see: "a & a & a" is read in a loop without recursion, yet each
// operator makes the tree one level higher. A chain of 1000 names passes and the 1001st is
// refused.
constexpr int kMaxExpressionDepth = 1000;

// Built-in functions count as reserved, so "len = 3" is refused as a statement.
bool IsReserved(const std::string& name) {
    for (const char* r : kReserved) {
        if (name == r) return true;
    }
    return FindFunction(name) != nullptr;
}

// A recursive descent parser: each Parse method starts with m_pos on its first token and leaves it
// after its last. Errors are thrown as ScriptError, which abandons the whole parse, so the
// counters need no repair then. Run moves the results out, so a Parser is used once.
class Parser {
public:
    Parser(std::vector<ScriptToken> tokens) : m_tokens(std::move(tokens)) {}

    Program Run() {
        Program program;
        SkipLineEnds();
        // Option Explicit is accepted only here, before all other statements; later on "option" is
        // just a reserved word.
        if (IsName("option")) {
            ++m_pos;
            Expect("explicit");
            program.optionExplicit = true;
            EndOfStatement();
        }
        // With no enders, the top level ends only at the end of the text, and a stray Next or End
        // If is an error.
        program.body = ParseBlock({});
        if (!AtEnd()) Fail("多余的" + Current().text);
        // Whether name(x) is an array element or an unknown function is known only after the whole
        // text is read, as the name may be assigned further down. "y = foo(1)" passes if "foo =
        // Split(s)" stands anywhere, else it fails with the line of that use.
        for (const auto& use : m_indexUses) {
            if (!m_variables.count(use.first)) throw ScriptError{use.second, "语法错误:不支持的函数" + use.first};
        }
        program.declared.assign(m_dims.begin(), m_dims.end());
        program.constants = std::move(m_constants);
        return program;
    }

private:
    // --- tokens ---
    bool AtEnd() const { return m_pos >= m_tokens.size(); }
    // Needs AtEnd() to be false; callers test that first, often through IsName or IsSymbol.
    const ScriptToken& Current() const { return m_tokens[m_pos]; }
    int Line() const {
        if (m_tokens.empty()) return 1;
        return AtEnd() ? m_tokens.back().line : Current().line;
    }
    [[noreturn]] void Fail(const std::string& why) const { throw ScriptError{Line(), "语法错误:" + why}; }

    // Names arrive in lower case from the lexer, so an exact comparison ignores the script's case.
    // The kind is tested too, so that the string "then" is not read as the word.
    bool IsName(const char* name, std::size_t ahead = 0) const {
        return m_pos + ahead < m_tokens.size() && m_tokens[m_pos + ahead].kind == ScriptToken::kName &&
               m_tokens[m_pos + ahead].text == name;
    }
    bool IsSymbol(const char* symbol) const {
        return !AtEnd() && Current().kind == ScriptToken::kSymbol && Current().text == symbol;
    }
    // The end of the text counts as a line end, so the last statement needs no line break after
    // it.
    bool IsLineEnd() const { return AtEnd() || Current().kind == ScriptToken::kLineEnd; }
    // Unlike IsLineEnd this is false at a colon, which a one-line If must tell from the real end
    // of its line.
    bool IsNewLine() const { return AtEnd() || (Current().kind == ScriptToken::kLineEnd && Current().text == "\n"); }

    void Expect(const char* name) {
        if (!IsName(name)) Fail(std::string("缺少") + name);
        ++m_pos;
    }
    void ExpectSymbol(const char* symbol) {
        if (!IsSymbol(symbol)) Fail(std::string("缺少'") + symbol + "'");
        ++m_pos;
    }
    std::string ExpectVariable() {
        if (AtEnd() || Current().kind != ScriptToken::kName) Fail("缺少变量名");
        const std::string name = Current().text;
        if (IsReserved(name)) Fail("不能用作变量名:" + name);
        ++m_pos;
        return name;
    }
    void SkipLineEnds() {
        while (!AtEnd() && Current().kind == ScriptToken::kLineEnd) ++m_pos;
    }
    // Checks without consuming; the line end is left for SkipLineEnds in ParseBlock, or for
    // ParseIf's test after an inner statement.
    void EndOfStatement() {
        if (!IsLineEnd()) Fail("应为语句结束");
    }

    // Raises m_depth for the lifetime of a scope, on every way out. If the constructor throws, the
    // destructor does not run and the count stays raised, but the parse is over by then.
    struct Depth {
        explicit Depth(Parser& p) : m_p(p) {
            if (++m_p.m_depth > kMaxNesting) m_p.Fail("嵌套过深");
        }
        ~Depth() { --m_p.m_depth; }
        Parser& m_p;
    };

    // --- statements ---
    // Statements up to one of the words that end the block (not consumed).
    Block ParseBlock(const std::set<std::string>& enders) {
        Block block;
        for (;;) {
            SkipLineEnds();
            if (AtEnd()) return block;
            if (Current().kind == ScriptToken::kName) {
                const std::string& word = Current().text;
                const bool ends = word == "end" || word == "else" || word == "elseif" || word == "next" ||
                                  word == "loop" || word == "wend";
                // Each block names the words that may end it. In an If block inside a For, a Next
                // is refused here rather than closing the outer loop over a missing End If.
                if (ends) {
                    if (enders.count(word)) return block;
                    Fail("多余的" + word);
                }
            }
            ParseStatement(block);
            EndOfStatement();
        }
    }

    // Dim and Const put nothing into the block: they take effect while parsing and reach the
    // Program through m_dims and m_constants. Loops are dispatched only here, so a one-line If,
    // which calls ParseSimple directly, refuses them as unsupported statements.
    void ParseStatement(Block& block) {
        Depth depth(*this);
        if (AtEnd() || Current().kind != ScriptToken::kName) Fail("缺少语句");
        const std::string word = Current().text;
        if (word == "dim") return ParseDim();
        if (word == "const") return ParseConst();
        if (word == "if") return block.push_back(ParseIf());
        if (word == "for") return block.push_back(ParseFor());
        if (word == "do") return block.push_back(ParseDo());
        if (word == "while") return block.push_back(ParseWhile());
        block.push_back(ParseSimple());
    }

    // A statement that fits on one line: assignment, Set, a call, Exit, a one-line If.
    std::unique_ptr<Stmt> ParseSimple() {
        // Needed beside the guard in ParseStatement, because an If nested in a one-line If comes
        // back here without passing through that method.
        Depth depth(*this);
        if (AtEnd() || Current().kind != ScriptToken::kName) Fail("缺少语句");
        auto stmt = std::make_unique<Stmt>();
        stmt->line = Line();
        const std::string word = Current().text;
        if (word == "if") return ParseIf();
        if (word == "exit") {
            ++m_pos;
            if (IsName("for")) {
                // The count is above zero only while the body of a For or For Each is being
                // parsed, so an Exit For outside one is caught before the script runs.
                if (m_forDepth == 0) Fail("Exit For不在For循环内");
                stmt->kind = Stmt::kExitFor;
            } else if (IsName("do")) {
                if (m_doDepth == 0) Fail("Exit Do不在Do循环内");
                stmt->kind = Stmt::kExitDo;
            } else {
                Fail("不支持的Exit语句");
            }
            ++m_pos;
            return stmt;
        }
        if (word == "call") {
            ++m_pos;
            stmt->kind = Stmt::kCall;
            stmt->value = ParseCallTarget(true);
            return stmt;
        }
        bool isSet = false;
        if (word == "set") {
            ++m_pos;
            isSet = true;
        }
        if (AtEnd() || Current().kind != ScriptToken::kName) Fail("缺少语句");
        // A name followed by a dot starts a method call written without Call. This is tested
        // before the reserved words, which ParseNameChain checks for itself.
        if (!isSet && m_pos + 1 < m_tokens.size() && m_tokens[m_pos + 1].kind == ScriptToken::kSymbol &&
            m_tokens[m_pos + 1].text == ".") {
            stmt->kind = Stmt::kCall;
            stmt->value = ParseCallTarget(false);
            return stmt;
        }
        // Catches words with no statement form here, such as "on" or "sub", and built-in functions
        // used as statements.
        if (IsReserved(Current().text)) Fail("不支持的语句" + Current().text);
        stmt->kind = isSet ? Stmt::kSet : Stmt::kAssign;
        stmt->name = ExpectVariable();
        if (IsSymbol("(")) {
            ++m_pos;
            stmt->index = ParseArgs();
            ExpectSymbol(")");
            if (stmt->index.size() != 1) Fail("只支持一维数组");
            // Remembered with its line for the check at the end of Run.
            m_indexUses.emplace_back(stmt->name, stmt->line);
        }
        // Reports the statement's first line and name, so that a call such as "foo 1" is refused
        // by the name foo instead of as a missing sign.
        if (!IsSymbol("=")) throw ScriptError{stmt->line, "语法错误:不支持的语句" + stmt->name};
        ++m_pos;
        // "Set x = Nothing", which ends most hosts' scripts, only releases the name.
        if (isSet && IsName("nothing") &&
            (m_pos + 1 >= m_tokens.size() || m_tokens[m_pos + 1].kind == ScriptToken::kLineEnd)) {
            ++m_pos;
            stmt->kind = Stmt::kRelease;
            // A release counts as an assignment for the check in Run.
            m_variables.insert(stmt->name);
            return stmt;
        }
        stmt->value = ParseExpr();
        m_variables.insert(stmt->name);
        return stmt;
    }

    // Names go into one set for the whole script, whatever block the Dim stands in, so a second
    // Dim of a name in another block is a duplicate. A Dim after the name's first assignment is
    // accepted.
    void ParseDim() {
        ++m_pos;
        for (;;) {
            const std::string name = ExpectVariable();
            if (IsSymbol("(")) Fail("不支持数组声明");
            if (m_dims.count(name) || m_constants.count(name)) Fail("名称重复定义:" + name);
            m_dims.insert(name);
            m_variables.insert(name);
            if (!IsSymbol(",")) return;
            ++m_pos;
        }
    }

    void ParseConst() {
        ++m_pos;
        for (;;) {
            const std::string name = ExpectVariable();
            ExpectSymbol("=");
            if (m_dims.count(name) || m_constants.count(name)) Fail("名称重复定义:" + name);
            // The value itself is stored, not an expression, so a constant needs no step when the
            // script runs.
            m_constants[name] = ParseConstValue();
            if (!IsSymbol(",")) return;
            ++m_pos;
        }
    }

    Value ParseConstValue() {
        bool negative = false;
        if (IsSymbol("-")) {
            negative = true;
            ++m_pos;
        }
        // Reads one primary, not an expression. "Const a = 1 + 2" takes the 1 and then fails on
        // the plus sign, and the name of another constant fails because it is not a literal.
        ExprPtr e = ParsePrimary();
        if (e->kind != Expr::kLiteral) Fail("常量的值必须是常量");
        if (negative) {
            if (e->literal.kind != Value::kInt) Fail("常量的值必须是常量");
            // Cannot overflow: the lexer gives whole numbers from 0 to 9223372036854775807, and
            // each of these has a negative.
            e->literal.number = -e->literal.number;
        }
        return e->literal;
    }

    // conditions[i] guards blocks[i], and one block more than conditions means an Else. If, ElseIf
    // and Else together give two conditions and three blocks; without the Else both counts are
    // two.
    std::unique_ptr<Stmt> ParseIf() {
        auto stmt = std::make_unique<Stmt>();
        stmt->kind = Stmt::kIf;
        stmt->line = Line();
        ++m_pos;
        stmt->conditions.push_back(ParseExpr());
        Expect("then");
        // Anything after Then on the same line, even just a colon, makes this the one-line form,
        // which takes no End If.
        if (!IsLineEnd() || (!AtEnd() && Current().text == ":")) {
            if (!AtEnd() && Current().text == ":") ++m_pos;
            ParseOneLineIf(*stmt);
            return stmt;
        }
        stmt->blocks.push_back(ParseBlock({"elseif", "else", "end"}));
        while (IsName("elseif")) {
            ++m_pos;
            stmt->conditions.push_back(ParseExpr());
            Expect("then");
            stmt->blocks.push_back(ParseBlock({"elseif", "else", "end"}));
        }
        if (IsName("else")) {
            ++m_pos;
            stmt->blocks.push_back(ParseBlock({"end"}));
        }
        if (!IsName("end")) Fail("缺少End If");
        ++m_pos;
        // "End" alone ends the block, so the word after it is checked here: "End Sub" in this
        // place is an error.
        Expect("if");
        return stmt;
    }

    // If c Then s1 : s2 [Else s3 : s4], all on one line.
    void ParseOneLineIf(Stmt& stmt) {
        stmt.blocks.push_back(ParseInlineStatements());
        // In nested one-line Ifs the innermost takes the Else: in "If a Then If b Then x = 1 Else
        // y = 2" the Else belongs to b. The inner If then insists on the end of the line, so a
        // second Else for a is refused.
        if (IsName("else")) {
            ++m_pos;
            stmt.blocks.push_back(ParseInlineStatements());
        }
        if (!IsNewLine()) Fail("应为语句结束");
    }

    Block ParseInlineStatements() {
        Block block;
        for (;;) {
            block.push_back(ParseSimple());
            if (!AtEnd() && Current().kind == ScriptToken::kLineEnd && Current().text == ":") {
                ++m_pos;
                // A colon may close the list, as in "If c Then x = 1 : Else y = 2". Else is left
                // for ParseOneLineIf to consume.
                if (IsNewLine() || IsName("else")) return block;
                continue;
            }
            return block;
        }
    }

    std::unique_ptr<Stmt> ParseFor() {
        auto stmt = std::make_unique<Stmt>();
        stmt->line = Line();
        ++m_pos;
        if (IsName("each")) {
            ++m_pos;
            stmt->kind = Stmt::kForEach;
            stmt->name = ExpectVariable();
            Expect("in");
            stmt->value = ParseExpr();
        } else {
            stmt->kind = Stmt::kFor;
            stmt->name = ExpectVariable();
            ExpectSymbol("=");
            stmt->value = ParseExpr();
            Expect("to");
            stmt->limit = ParseExpr();
            // Without a Step, stmt->step is not set, and whoever runs the loop has to supply the
            // default.
            if (IsName("step")) {
                ++m_pos;
                stmt->step = ParseExpr();
            }
        }
        // The loop variable counts as assigned, so it may also be used with an index.
        m_variables.insert(stmt->name);
        EndOfStatement();
        // Raised only around the body, so the count is back to its old value for whatever follows
        // the loop.
        ++m_forDepth;
        stmt->body = ParseBlock({"next"});
        --m_forDepth;
        // Next takes no variable: a name after it is refused by the caller's EndOfStatement.
        Expect("next");
        return stmt;
    }

    // The condition must stand at exactly one end, after Do or after Loop. Both together are
    // refused, and so is neither, so a bare Do ... Loop left by Exit Do does not parse.
    std::unique_ptr<Stmt> ParseDo() {
        auto stmt = std::make_unique<Stmt>();
        stmt->kind = Stmt::kDo;
        stmt->line = Line();
        ++m_pos;
        bool hasCondition = false;
        if (IsName("while") || IsName("until")) {
            stmt->until = Current().text == "until";
            ++m_pos;
            stmt->condition = ParseExpr();
            hasCondition = true;
        }
        EndOfStatement();
        ++m_doDepth;
        stmt->body = ParseBlock({"loop"});
        --m_doDepth;
        Expect("loop");
        if (IsName("while") || IsName("until")) {
            if (hasCondition) Fail("Do和Loop不能都带条件");
            stmt->until = Current().text == "until";
            ++m_pos;
            stmt->condition = ParseExpr();
            // Marks a condition read after Loop, so the body runs once before the first test.
            stmt->testFirst = false;
            hasCondition = true;
        }
        if (!hasCondition) Fail("Do循环缺少While或Until条件");
        return stmt;
    }

    // Yields the same kDo statement as "Do While", but leaves m_doDepth alone: Exit Do in a While
    // body is accepted only if a Do loop surrounds it.
    std::unique_ptr<Stmt> ParseWhile() {
        auto stmt = std::make_unique<Stmt>();
        stmt->kind = Stmt::kDo;
        stmt->line = Line();
        ++m_pos;
        stmt->condition = ParseExpr();
        EndOfStatement();
        stmt->body = ParseBlock({"wend"});
        Expect("wend");
        return stmt;
    }

    // obj.member... with the last member's arguments: in parentheses after Call, else
    // separated by commas after a blank (a parenthesised first argument is an expression).
    ExprPtr ParseCallTarget(bool afterCall) {
        // Passing false lets the chain give back a parenthesis that turns out to begin an
        // expression.
        ExprPtr target = ParseNameChain(false);
        if (target->kind != Expr::kMember) Fail("只能调用对象的方法");
        if (afterCall) {
            if (IsSymbol("(")) {
                ++m_pos;
                if (!IsSymbol(")")) target->args = ParseArgs();
                ExpectSymbol(")");
            }
            return target;
        }
        // When the chain kept its "(...)" as arguments, a line end or Else follows, so they are
        // not overwritten here. The same test lets a method without arguments, such as "f.Close",
        // stand alone.
        if (!IsLineEnd() && !IsName("else")) target->args = ParseArgs();
        return target;
    }

    // Reads at least one expression; callers that allow an empty list test for the closing
    // parenthesis first.
    std::vector<ExprPtr> ParseArgs() {
        std::vector<ExprPtr> args;
        for (;;) {
            args.push_back(ParseExpr());
            if (!IsSymbol(",")) return args;
            ++m_pos;
        }
    }

    // --- expressions ---
    ExprPtr Binary(const std::string& op, ExprPtr left, ExprPtr right, int line) {
        auto e = std::make_unique<Expr>();
        e->kind = Expr::kBinary;
        e->op = op;
        e->line = line;
        e->left = std::move(left);
        e->right = std::move(right);
        return Finish(std::move(e));
    }

    // The height of the tree is bounded, so that evaluating and freeing it cannot run out of stack.
    static ExprPtr Finish(ExprPtr e) {
        // The children were finished before their parent, so their stored depths are enough and
        // the tree is not walked again. For names, "a & b & c" gives 1 for a, 2 for a & b and 3
        // for the whole.
        int height = 0;
        if (e->left) height = e->left->depth;
        if (e->right) height = std::max(height, e->right->depth);
        for (const ExprPtr& a : e->args) height = std::max(height, a->depth);
        e->depth = height + 1;
        if (e->depth > kMaxExpressionDepth) throw ScriptError{e->line, "语法错误:表达式过长"};
        return e;
    }

    // Entry to the precedence ladder, where each method reads its operands through the next
    // tighter one: Or, And, Not, comparison, &, + and -, Mod, \, *, sign, primary. So 1 + 2 * 3 &
    // "x" is read as (1 + (2 * 3)) & "x".
    ExprPtr ParseExpr() {
        Depth depth(*this);
        return ParseOr();
    }
    ExprPtr ParseOr() {
        ExprPtr left = ParseAnd();
        while (IsName("or")) {
            // Taken before the operator is consumed, so an error in a continued expression names
            // the line of the operator itself. The other binary levels do the same.
            const int line = Line();
            ++m_pos;
            left = Binary("or", std::move(left), ParseAnd(), line);
        }
        return left;
    }
    ExprPtr ParseAnd() {
        ExprPtr left = ParseNot();
        while (IsName("and")) {
            const int line = Line();
            ++m_pos;
            left = Binary("and", std::move(left), ParseNot(), line);
        }
        return left;
    }
    // Looser than a comparison, so "Not a = b" means Not (a = b). A run of Nots recurses without
    // going through ParseExpr and so needs its own guard.
    ExprPtr ParseNot() {
        if (IsName("not")) {
            Depth depth(*this);
            auto e = std::make_unique<Expr>();
            e->kind = Expr::kUnary;
            e->op = "not";
            e->line = Line();
            ++m_pos;
            e->left = ParseNot();
            return Finish(std::move(e));
        }
        return ParseCompare();
    }
    ExprPtr ParseCompare() {
        ExprPtr left = ParseConcat();
        for (;;) {
            const char* op = nullptr;
            // A symbol token is compared whole, so at most one of these matches. In "x = a = b"
            // ParseSimple has already taken the first sign as the assignment, and only the second
            // gets here.
            for (const char* c : {"=", "<>", "<", ">", "<=", ">="}) {
                if (IsSymbol(c)) op = c;
            }
            if (!op) return left;
            const int line = Line();
            ++m_pos;
            left = Binary(op, std::move(left), ParseConcat(), line);
        }
    }
    ExprPtr ParseConcat() {
        ExprPtr left = ParseAdd();
        while (IsSymbol("&")) {
            const int line = Line();
            ++m_pos;
            left = Binary("&", std::move(left), ParseAdd(), line);
        }
        return left;
    }
    // The loop makes equal operators group to the left: 10 - 3 - 2 becomes (10 - 3) - 2, which is
    // 5, not 9.
    ExprPtr ParseAdd() {
        ExprPtr left = ParseMod();
        while (IsSymbol("+") || IsSymbol("-")) {
            const std::string op = Current().text;
            const int line = Line();
            ++m_pos;
            left = Binary(op, std::move(left), ParseMod(), line);
        }
        return left;
    }
    ExprPtr ParseMod() {
        ExprPtr left = ParseIntDiv();
        while (IsName("mod")) {
            const int line = Line();
            ++m_pos;
            left = Binary("mod", std::move(left), ParseIntDiv(), line);
        }
        return left;
    }
    ExprPtr ParseIntDiv() {
        ExprPtr left = ParseMul();
        while (IsSymbol("\\")) {
            const int line = Line();
            ++m_pos;
            left = Binary("\\", std::move(left), ParseMul(), line);
        }
        return left;
    }
    ExprPtr ParseMul() {
        ExprPtr left = ParseUnary();
        while (IsSymbol("*")) {
            const int line = Line();
            ++m_pos;
            left = Binary("*", std::move(left), ParseUnary(), line);
        }
        return left;
    }
    // Tighter than every binary operator, so -2 * 3 is (-2) * 3. Since ParseMul reads its right
    // side here too, 2 * -3 needs no parentheses.
    ExprPtr ParseUnary() {
        if (IsSymbol("-") || IsSymbol("+")) {
            Depth depth(*this);
            auto e = std::make_unique<Expr>();
            e->kind = Expr::kUnary;
            e->op = Current().text;
            e->line = Line();
            ++m_pos;
            e->left = ParseUnary();
            return Finish(std::move(e));
        }
        return ParsePrimary();
    }

    ExprPtr Literal(Value v) {
        auto e = std::make_unique<Expr>();
        e->kind = Expr::kLiteral;
        e->line = Line();
        e->literal = std::move(v);
        ++m_pos;
        return e;
    }

    ExprPtr ParsePrimary() {
        if (AtEnd()) Fail("缺少表达式");
        const ScriptToken& t = Current();
        // stoll cannot go out of range, as the lexer has already refused larger numbers.
        if (t.kind == ScriptToken::kNumber) return Literal(Value::Int(std::stoll(t.text)));
        if (t.kind == ScriptToken::kString) return Literal(Value::String(t.text));
        if (t.kind == ScriptToken::kSymbol && t.text == "(") {
            // Each pair of parentheses costs two levels, this one and that of ParseExpr. With
            // three guards already held in a top-level assignment, 30 nested pairs reach 63 and a
            // 31st goes past 64. The pair itself leaves no node in the tree.
            Depth depth(*this);
            ++m_pos;
            ExprPtr inner = ParseExpr();
            ExpectSymbol(")");
            return inner;
        }
        if (t.kind != ScriptToken::kName) Fail("缺少表达式");
        if (t.text == "true") return Literal(Value::Bool(true));
        if (t.text == "false") return Literal(Value::Bool(false));
        if (t.text == "empty") return Literal(Value());
        // The built-in constants become literals while parsing, which is why "Const nl = vbCrLf"
        // is accepted.
        if (t.text == "vbnullstring") return Literal(Value::String(""));
        if (t.text == "vbcrlf") return Literal(Value::String("\r\n"));
        if (t.text == "vbcr") return Literal(Value::String("\r"));
        if (t.text == "vblf") return Literal(Value::String("\n"));
        if (t.text == "vbtab") return Literal(Value::String("\t"));
        return ParseNameChain(true);
    }

    // name, name(args), Function(args), then .member [ (args) ] any number of times.
    ExprPtr ParseNameChain(bool inExpression) {
        const std::string name = Current().text;
        auto e = std::make_unique<Expr>();
        e->line = Line();
        e->name = name;
        ++m_pos;
        if (const FunctionInfo* f = FindFunction(name)) {
            e->kind = Expr::kCall;
            // Functions need their parentheses even with one argument: "Len s" is refused. An
            // empty list parses but then fails the count, as every entry asks for at least one.
            ExpectSymbol("(");
            if (!IsSymbol(")")) e->args = ParseArgs();
            ExpectSymbol(")");
            const int n = static_cast<int>(e->args.size());
            if (n < f->minArgs || n > f->maxArgs) throw ScriptError{e->line, "语法错误:" + name + "的参数个数错误"};
        } else {
            if (IsReserved(name)) throw ScriptError{e->line, "语法错误:不支持的关键字" + name};
            e->kind = Expr::kName;
            if (IsSymbol("(")) {
                e->kind = Expr::kIndex;
                ++m_pos;
                // An array element needs an index, so name() can only be meant as a call, and it
                // is refused at once without waiting for the check in Run.
                if (IsSymbol(")")) throw ScriptError{e->line, "语法错误:不支持的函数" + name};
                e->args = ParseArgs();
                ExpectSymbol(")");
                if (e->args.size() != 1) Fail("只支持一维数组");
                m_indexUses.emplace_back(name, e->line);
            }
        }
        e = Finish(std::move(e));
        // Each turn wraps what was read so far as the left side of a new member node, so in
        // a.b(1).c the node for c is on top and a is at the bottom.
        while (IsSymbol(".")) {
            ++m_pos;
            if (AtEnd() || Current().kind != ScriptToken::kName) Fail("缺少方法名");
            const std::string member = Current().text;
            if (!IsKnownMember(member)) Fail("不支持的方法或属性" + member);
            auto m = std::make_unique<Expr>();
            m->kind = Expr::kMember;
            m->line = Line();
            m->name = member;
            m->left = std::move(e);
            ++m_pos;
            if (IsSymbol("(")) {
                // In a call statement the last member's "(...)" may be its first argument.
                const std::size_t open = m_pos;
                ++m_pos;
                if (!IsSymbol(")")) m->args = ParseArgs();
                ExpectSymbol(")");
                // For "f.Write (a) & b" the first try reads (a) as the arguments, then meets &. It
                // goes back to the parenthesis and drops them, and ParseCallTarget reads (a) & b
                // as one argument. "f.Write (a)" keeps them. Arguments are read with inExpression
                // true, so nothing is read more than twice.
                if (!inExpression && !IsSymbol(".") && !IsLineEnd() && !IsName("else")) {
                    m_pos = open;
                    m->args.clear();
                }
            }
            // Done after the arguments are settled, so that the depth counts those that were kept.
            e = Finish(std::move(m));
        }
        return e;
    }

    std::vector<ScriptToken> m_tokens;
    // Moves forward except for the one step back in ParseNameChain.
    std::size_t m_pos = 0;
    int m_depth = 0;
    int m_forDepth = 0;
    int m_doDepth = 0;
    std::set<std::string> m_dims;
    std::set<std::string> m_variables;  // every name that is declared or assigned
    std::map<std::string, Value> m_constants;
    // Name and line of each use with an index, in reading order; a step back in ParseNameChain may
    // enter a use twice, which does not change the check.
    std::vector<std::pair<std::string, int>> m_indexUses;
};

}  // namespace

// Expects lower case, as the lexer delivers names. The result points into a constant table and
// stays valid; null means the name is not a function.
const FunctionInfo* FindFunction(const std::string& lowerName) {
    for (const FunctionInfo& f : kFunctions) {
        if (lowerName == f.name) return &f;
    }
    return nullptr;
}

bool IsKnownMember(const std::string& lowerName) {
    for (const char* m : kMembers) {
        if (lowerName == m) return true;
    }
    return false;
}

// The whole text is split into tokens before any of it is parsed, so a bad character on the last
// line is reported ahead of a syntax error on the first.
Program Parse(const std::string& text, std::size_t maxStringBytes) {
    return Parser(Scan(text, maxStringBytes)).Run();
}

}  // namespace script
}  // namespace platform
