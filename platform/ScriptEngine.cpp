/*
 * Executes a parsed Basic-style script by walking its statement tree, with file access held to a
 * list of granted paths. RunScript parses the text and hands the program to an Interpreter, where
 * Exec drives the statements and Eval yields values; both share the variables, the step count, the
 * current line and the open streams. An error is thrown as a ScriptError carrying that line and
 * ends as a ScriptOutcome. Text is held as bytes of the ANSI code page, and Characters finds the
 * character boundaries in it.
 */
#include "platform/ScriptEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <unordered_map>

#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/ScriptSyntax.h"

namespace platform {
namespace script {

// The virtual destructor makes this base polymorphic, which the dynamic_cast in Member needs to
// tell the object kinds apart.
class ScriptObject {
public:
    virtual ~ScriptObject() = default;
};

namespace {

// A name from a script shown in an error: printable ASCII and double-byte text only, cut short.
std::string Shown(const std::string& name) {
    constexpr std::size_t kMax = 120;
    std::string out;
    for (std::size_t i = 0; i < name.size() && out.size() < kMax; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // Bytes from 0x80 pass unchanged because they may be halves of a double-byte character;
        // control bytes become "?" so that the error stays on one line.
        out += (c >= 0x20 && c != 0x7F) ? name[i] : '?';
    }
    if (name.size() > kMax) out += "...";
    return out;
}

// Holds no state: the type alone selects FileSystemMember, and the rights are looked up in the
// interpreter's grants at each method call.
class FileSystemObject : public ScriptObject {};

// Owns its FILE. A null m_file means closed, which StreamMember tests before it reads or writes.
class TextStream : public ScriptObject {
public:
    TextStream(std::FILE* file, int mode, std::size_t written) : m_file(file), m_mode(mode), m_written(written) {}
    ~TextStream() override { Close(); }
    bool Close() {
        // Closing twice succeeds, so the script, CloseAll and the destructor may each call this
        // without regard to order.
        if (!m_file) return true;
        // fclose writes out what stdio still buffers, so a full disk may show up here although
        // every fwrite before it succeeded.
        const bool ok = std::fclose(m_file) == 0;
        m_file = nullptr;
        return ok;
    }
    std::FILE* m_file;
    const int m_mode;          // 1 reading, 2 writing, 8 appending
    std::size_t m_written;     // bytes in the file so far when writing
};

// Double-byte characters of the ANSI code page in force.
class Characters {
public:
    explicit Characters(unsigned codePage) : m_codePage(codePage) {}

    // Bytes of the character that starts at i.
    std::size_t Width(const std::string& s, std::size_t i) const {
        const unsigned char lead = static_cast<unsigned char>(s[i]);
        // A lead byte with nothing behind it counts as one character, so a walk in steps of Width
        // ends exactly at the end of the text and never beyond it.
        if (lead < 0x81 || lead == 0xFF || i + 1 >= s.size()) return 1;
        const unsigned char trail = static_cast<unsigned char>(s[i + 1]);
        // For example, B0 A1 is one character of two bytes, while in B0 20 the second byte cannot
        // be a trail and B0 stands alone.
        if (m_codePage == kCodePageGbk) return trail >= 0x40 && trail != 0x7F && trail != 0xFF ? 2 : 1;
        if (m_codePage == kCodePageBig5) {
            return (trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail != 0xFF) ? 2 : 1;
        }
        return 1;
    }
    bool DoubleByte() const { return m_codePage == kCodePageGbk || m_codePage == kCodePageBig5; }

    std::int64_t Count(const std::string& s) const {
        std::int64_t n = 0;
        for (std::size_t i = 0; i < s.size(); i += Width(s, i)) ++n;
        return n;
    }
    // Byte offset after skipping count characters from byte offset from (or the end).
    std::size_t Skip(const std::string& s, std::size_t from, std::int64_t count) const {
        std::size_t i = from;
        // Stops quietly at the end of the text, which lets Mid pass the largest 64-bit count to
        // mean "the rest".
        while (count > 0 && i < s.size()) {
            i += Width(s, i);
            --count;
        }
        return i;
    }
    // First occurrence of what that starts and ends on character boundaries, searching from the
    // character start `from`; npos when none. *chars gets the character position (0-based) of
    // the match, counting charsBefore characters before `from`.
    std::size_t Find(const std::string& s, const std::string& what, std::size_t from, std::int64_t* chars,
                     std::int64_t charsBefore) const {
        // A plain byte search can hit the second half of a character. Searching 5C in the GBK
        // bytes B0 5C 5C first hits offset 1; the walk goes from 0 to 2, misses that hit and
        // searches again from 2, where the real match lies at character index 1. An empty search
        // text would match at once without moving on, so the callers deal with it before they get
        // here.
        std::size_t boundary = from;
        std::int64_t index = charsBefore;
        for (;;) {
            const std::size_t hit = s.find(what, boundary);
            if (hit == std::string::npos) return std::string::npos;
            while (boundary < hit) {
                boundary += Width(s, boundary);
                ++index;
            }
            if (boundary != hit) continue;
            // The match must also end on a boundary: B0 alone is found at the start of B0 A1, but
            // the walk ends at 2 instead of 1, so the hit is passed over.
            std::size_t end = hit;
            while (end < hit + what.size()) end += Width(s, end);
            if (end == hit + what.size()) {
                if (chars) *chars = index;
                return hit;
            }
            boundary += Width(s, boundary);
            ++index;
        }
    }

private:
    unsigned m_codePage;
};

// How a block ended. Exec hands the value up through the enclosing blocks until a loop of the
// matching kind consumes it, so Exit Do inside a For that stands in a Do leaves both loops.
enum class Flow { kNormal, kExitFor, kExitDo };

// Runs one program once. The program and the grants are held by reference and must outlive this
// object; the limits are copied.
class Interpreter {
public:
    Interpreter(const Program& program, const std::vector<ScriptGrant>& grants, const ScriptLimits& limits)
        : m_program(program), m_grants(grants), m_limits(limits), m_chars(AnsiCodePage()),
          m_start(Clock::Default().NowMillis()) {
        // Gives each declared name an empty slot, so that Variable finds it when undeclared names
        // are refused.
        for (const std::string& name : program.declared) m_vars[name];
        for (const auto& c : program.constants) {
            Slot& slot = m_vars[c.first];
            slot.value = c.second;
            // The only place that sets this flag; Variable checks it on each write.
            slot.constant = true;
        }
    }

    // Matters when an error unwinds the run. The results of closing are dropped here, since the
    // first error is already on its way to the caller.
    ~Interpreter() {
        for (auto& stream : m_streams) stream->Close();
    }

    void Run() {
        Exec(m_program.body);
        // Closing is part of the run: a write that fails only now still turns the outcome into an
        // error.
        CloseAll();
    }

    int Line() const { return m_line; }

private:
    struct Slot {
        Value value;
        bool constant = false;
    };

    // Attaches the current line, so m_line has to be right before anything that can fail is
    // evaluated.
    [[noreturn]] void Fail(const std::string& why) const { throw ScriptError{m_line, why}; }

    void CloseAll() {
        for (auto& s : m_streams) {
            // Only the first failure is remembered, and the loop goes on so that the remaining
            // files are closed before the error is raised.
            if (!s->Close() && m_pendingError.empty()) m_pendingError = "写入文件失败";
        }
        m_streams.clear();
        if (!m_pendingError.empty()) {
            const std::string why = m_pendingError;
            m_pendingError.clear();
            Fail(why);
        }
    }

    // Charged for each statement and again for loop passes and Split pieces, so that a loop with
    // an empty body runs into the limits too. With maxSteps at 1000, step 1000 passes and step
    // 1001 fails.
    void Step() {
        if (++m_steps > m_limits.maxSteps) Fail("超过执行步数上限");
        // Time is looked at only between steps; one long built-in call runs to its end first.
        if (Clock::Default().NowMillis() - m_start > m_limits.maxMillis) Fail("超过执行时间上限");
    }

    // Concatenation, Replace and Join call this with the size to come, before they build the text.
    void CheckSize(std::size_t bytes) const {
        if (bytes > m_limits.maxStringBytes) Fail("字符串超过长度上限");
    }

    // --- conversions ---
    static bool ReadWhole(const std::string& s, std::int64_t* out) {
        // Blanks around the number are ignored, but not inside it: " -12 " reads as -12, while "-
        // 12", "1.5" and an empty text are no numbers.
        std::size_t i = s.find_first_not_of(' ');
        if (i == std::string::npos) return false;
        std::size_t end = s.find_last_not_of(' ') + 1;
        bool negative = false;
        if (s[i] == '-' || s[i] == '+') {
            negative = s[i] == '-';
            ++i;
        }
        if (i >= end) return false;
        std::uint64_t magnitude = 0;
        // The negative range reaches one further than the positive one, so the sign decides the
        // largest magnitude allowed.
        const std::uint64_t limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
        for (; i < end; ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            const unsigned digit = static_cast<unsigned>(s[i] - '0');
            // Tests before multiplying, so the product cannot wrap. With 922337203685477580 read
            // so far and the positive limit, a next digit 7 gives (limit - 7) / 10 =
            // 922337203685477580 and is accepted, while 8 gives 922337203685477579 and is too big.
            if (magnitude > (limit - digit) / 10) {
                *out = 0;
                return true;  // a number, too big: the caller reports the overflow
            }
            magnitude = magnitude * 10 + digit;
        }
        *out = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
        return true;
    }
    // True when the text is a whole number that fits 64 bits. "000" has nothing but zeros and
    // passes; an overflowing number also comes back as 0 but contains another digit, which gives
    // it away.
    static bool FitsWhole(const std::string& s) {
        std::int64_t n = 0;
        if (!ReadWhole(s, &n)) return false;
        if (n != 0) return true;
        // ReadWhole reports an overflowing number as 0; tell it from a real zero.
        return s.find_first_not_of(" +-0") == std::string::npos;
    }

    std::int64_t ToNumber(const Value& v, const char* what) const {
        switch (v.kind) {
            case Value::kEmpty: return 0;
            // True is -1, all bits set, so that bitwise and, or and not agree with the logical
            // ones.
            case Value::kBool: return v.boolean ? -1 : 0;
            case Value::kInt: return v.number;
            case Value::kString: {
                std::int64_t n = 0;
                // The two checks keep the errors apart: text that is no number is a type mismatch,
                // a number beyond 64 bits an overflow.
                if (!ReadWhole(v.text, &n)) Fail(std::string("类型不匹配:") + what);
                if (!FitsWhole(v.text)) Fail("数值溢出");
                return n;
            }
            default: Fail(std::string("类型不匹配:") + what);
        }
    }
    // Empty becomes an empty text, so it vanishes in a concatenation; arrays and objects have no
    // text form and fail.
    std::string ToText(const Value& v, const char* what) const {
        switch (v.kind) {
            case Value::kEmpty: return std::string();
            case Value::kBool: return v.boolean ? "True" : "False";
            case Value::kInt: return std::to_string(v.number);
            case Value::kString: return v.text;
            default: Fail(std::string("类型不匹配:") + what);
        }
    }
    bool ToBool(const Value& v, const char* what) const {
        if (v.kind == Value::kBool) return v.boolean;
        if (v.kind == Value::kString) {
            // "true" and "false" are taken in any case. Other text has to be a number, so "2" is
            // true, "0" is false and "yes" is a type mismatch.
            std::string lower = v.text;
            for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            if (lower == "true") return true;
            if (lower == "false") return false;
        }
        return ToNumber(v, what) != 0;
    }
    // Empty counts as a number because ToNumber reads it as 0. IsNumeric answers with this, and
    // And and Or use it to choose between logical and bitwise work.
    static bool IsNumberLike(const Value& v) {
        return v.kind == Value::kInt || v.kind == Value::kBool || v.kind == Value::kEmpty ||
               (v.kind == Value::kString && FitsWhole(v.text));
    }

    // --- statements ---
    Flow Exec(const Block& block) {
        for (const auto& stmt : block) {
            const Flow flow = Exec(*stmt);
            // Ends the block at once and leaves it to the caller, a loop or an outer block, to act
            // on the exit.
            if (flow != Flow::kNormal) return flow;
        }
        return Flow::kNormal;
    }

    Flow Exec(const Stmt& s) {
        // Set before Step, so that a limit error names the statement that was about to run.
        m_line = s.line;
        Step();
        switch (s.kind) {
            case Stmt::kAssign:
            case Stmt::kSet:
            case Stmt::kRelease: Assign(s); return Flow::kNormal;
            case Stmt::kCall: Eval(*s.value); return Flow::kNormal;
            case Stmt::kExitFor: return Flow::kExitFor;
            case Stmt::kExitDo: return Flow::kExitDo;
            case Stmt::kIf:
                // Blocks and conditions pair up by index. With two conditions and three blocks,
                // the third block has no condition and is the Else; without an Else the loop may
                // run out and nothing is executed.
                for (std::size_t i = 0; i < s.blocks.size(); ++i) {
                    if (i < s.conditions.size()) {
                        m_line = s.line;
                        if (!ToBool(Eval(*s.conditions[i]), "If")) continue;
                    }
                    return Exec(s.blocks[i]);
                }
                return Flow::kNormal;
            case Stmt::kFor: return ExecFor(s);
            case Stmt::kForEach: return ExecForEach(s);
            case Stmt::kDo: return ExecDo(s);
        }
        return Flow::kNormal;
    }

    // Finds the slot of a name. Without Option Explicit a missing name is created empty, even when
    // only read. The reference stays valid while other variables are added, since an unordered_map
    // does not move its elements.
    Slot& Variable(const std::string& name, bool forWriting) {
        auto it = m_vars.find(name);
        if (it == m_vars.end()) {
            if (m_program.optionExplicit) Fail("变量未定义:" + name);
            it = m_vars.emplace(name, Slot()).first;
        }
        if (forWriting && it->second.constant) Fail("不能给常量赋值:" + name);
        return it->second;
    }

    void Store(const std::string& name, Value value) { Variable(name, true).value = std::move(value); }

    void Assign(const Stmt& s) {
        // The right side is evaluated before the subscript and before the target is looked up, so
        // an error there leaves the target as it was. A release stores an empty value in place of
        // the object.
        Value value = s.kind == Stmt::kRelease ? Value() : Eval(*s.value);
        // Objects go only through Set and other values only through plain assignment; each mix is
        // refused, so the two checks mirror each other.
        if (s.kind == Stmt::kSet && value.kind != Value::kObject) Fail("需要对象:" + s.name);
        if (s.kind == Stmt::kAssign && value.kind == Value::kObject) Fail("给对象赋值须用Set:" + s.name);
        if (s.index.empty()) return Store(s.name, std::move(value));
        // Arrays stay flat, so that no chain of nested arrays can grow with the steps.
        if (value.kind == Value::kArray) Fail("类型不匹配:数组的元素不能是数组:" + s.name);
        const std::int64_t index = ToNumber(Eval(*s.index[0]), "下标");
        Slot& slot = Variable(s.name, true);
        if (slot.value.kind != Value::kArray) Fail("类型不匹配:" + s.name);
        // Subscripts run from 0 to size - 1. The negative case is tested as well, because the cast
        // to size_t below would turn it into a huge offset.
        if (index < 0 || index >= static_cast<std::int64_t>(slot.value.array->size())) Fail("下标越界:" + s.name);
        // Copying a value shares its array, so an array with another holder is duplicated before
        // the write. After b = a, writing b(0) gives b its own copy and leaves a unchanged. For
        // Each relies on this too.
        if (slot.value.array.use_count() > 1) {
            slot.value.array = std::make_shared<std::vector<Value>>(*slot.value.array);
        }
        (*slot.value.array)[static_cast<std::size_t>(index)] = std::move(value);
    }

    Flow ExecFor(const Stmt& s) {
        std::int64_t current = ToNumber(Eval(*s.value), "For");
        // Limit and step are evaluated once, so changes the body makes to variables used in them
        // do not alter the loop.
        const std::int64_t limit = ToNumber(Eval(*s.limit), "For");
        const std::int64_t step = s.step ? ToNumber(Eval(*s.step), "Step") : 1;
        // Stored before the first test, so the variable receives the start value even when the
        // body does not run, as in For i = 5 To 1.
        Store(s.name, Value::Int(current));
        for (;;) {
            // A step of 0 counts as upward: such a loop goes on until the body changes the
            // variable, exits, or meets a limit.
            if (step >= 0 ? current > limit : current < limit) return Flow::kNormal;
            m_line = s.line;
            Step();
            const Flow flow = Exec(s.body);
            if (flow == Flow::kExitFor) return Flow::kNormal;
            // Exit Do is not meant for this loop and travels on to the enclosing one.
            if (flow == Flow::kExitDo) return flow;
            // The body has moved the line on; errors of the increment belong to the For line.
            m_line = s.line;
            // Reads the variable back, so the body may steer the loop: setting i to 10 under Step
            // 2 continues at 12. After a normal end the variable holds the first value past the
            // limit, 4 for 1 To 3.
            const std::int64_t now = ToNumber(Variable(s.name, false).value, "For");
            if (__builtin_add_overflow(now, step, &current)) Fail("数值溢出");
            Store(s.name, Value::Int(current));
        }
    }

    Flow ExecForEach(const Stmt& s) {
        // This copy keeps the array alive and raises its use count, so a write to the same array
        // inside the body goes to a duplicate, and the loop walks the elements as they were at its
        // start.
        const Value list = Eval(*s.value);
        if (list.kind != Value::kArray) Fail("For Each须用于数组");
        for (const Value& item : *list.array) {
            m_line = s.line;
            Step();
            // The variable receives a copy of the element and keeps the last one after the loop;
            // for an empty array it is not touched.
            Store(s.name, item);
            const Flow flow = Exec(s.body);
            if (flow == Flow::kExitFor) return Flow::kNormal;
            if (flow == Flow::kExitDo) return flow;
        }
        return Flow::kNormal;
    }

    Flow ExecDo(const Stmt& s) {
        for (bool first = true;; first = false) {
            m_line = s.line;
            // Exec has already charged the first pass when it reached the statement.
            if (!first) Step();
            // One comparison serves both forms: Until leaves when the condition is true, While,
            // with until false, leaves when it is false.
            if (s.testFirst && ToBool(Eval(*s.condition), "Do") == s.until) return Flow::kNormal;
            const Flow flow = Exec(s.body);
            if (flow == Flow::kExitDo) return Flow::kNormal;
            if (flow == Flow::kExitFor) return flow;
            m_line = s.line;
            // The test at the end lets the body run at least once.
            if (!s.testFirst && ToBool(Eval(*s.condition), "Loop") == s.until) return Flow::kNormal;
        }
    }

    // --- expressions ---
    Value Eval(const Expr& e) {
        switch (e.kind) {
            case Expr::kLiteral: return e.literal;
            // Reading an unknown name gives Empty without creating a slot, unlike Variable, or
            // fails under Option Explicit.
            case Expr::kName: {
                auto it = m_vars.find(e.name);
                if (it == m_vars.end()) {
                    if (m_program.optionExplicit) Fail("变量未定义:" + e.name);
                    return Value();
                }
                return it->second.value;
            }
            case Expr::kIndex: {
                // The reference is kept while the subscript is evaluated. That may add variables,
                // but it cannot assign any, so the slot still holds the same array afterwards.
                const Slot& slot = Variable(e.name, false);
                const std::int64_t index = ToNumber(Eval(*e.args[0]), "下标");
                if (slot.value.kind != Value::kArray) Fail("类型不匹配:" + e.name);
                if (index < 0 || index >= static_cast<std::int64_t>(slot.value.array->size())) {
                    Fail("下标越界:" + e.name);
                }
                return (*slot.value.array)[static_cast<std::size_t>(index)];
            }
            case Expr::kCall: {
                std::vector<Value> args;
                args.reserve(e.args.size());
                // Arguments are evaluated from left to right before the function is chosen.
                for (const ExprPtr& a : e.args) args.push_back(Eval(*a));
                return Call(e.name, args);
            }
            case Expr::kMember: {
                // A copy that holds a share of the object, which therefore lives until the method
                // has returned.
                const Value object = Eval(*e.left);
                std::vector<Value> args;
                for (const ExprPtr& a : e.args) args.push_back(Eval(*a));
                return Member(e, object, args);
            }
            case Expr::kUnary: {
                const Value v = Eval(*e.left);
                // Logical for booleans and for text such as "true", bitwise for the rest: Not 0 is
                // -1 and Not 5 is -6.
                if (e.op == "not") {
                    if (v.kind == Value::kBool) return Value::Bool(!v.boolean);
                    if (v.kind == Value::kString && !FitsWhole(v.text)) return Value::Bool(!ToBool(v, "Not"));
                    return Value::Int(~ToNumber(v, "Not"));
                }
                const std::int64_t n = ToNumber(v, e.op.c_str());
                if (e.op == "+") return Value::Int(n);
                // The smallest 64-bit number has no positive counterpart, so negating it would
                // overflow.
                if (n == std::numeric_limits<std::int64_t>::min()) Fail("数值溢出");
                return Value::Int(-n);
            }
            case Expr::kBinary: return Binary(e);
        }
        return Value();
    }

    Value Binary(const Expr& e) {
        const Value a = Eval(*e.left);
        const Value b = Eval(*e.right);
        const std::string& op = e.op;
        const char* what = op.c_str();
        if (op == "&") {
            std::string left = ToText(a, what);
            const std::string right = ToText(b, what);
            CheckSize(left.size() + right.size());
            return Value::String(left + right);
        }
        if (op == "+") {
            // Joins only when at least one side is a string and the other is a string or Empty.
            // Thus "1" + "2" is "12", "1" + 2 goes on to the arithmetic and gives 3, and Empty +
            // Empty gives 0.
            const bool textA = a.kind == Value::kString || a.kind == Value::kEmpty;
            const bool textB = b.kind == Value::kString || b.kind == Value::kEmpty;
            if (textA && textB && (a.kind == Value::kString || b.kind == Value::kString)) {
                CheckSize(a.text.size() + b.text.size());
                return Value::String(a.text + b.text);
            }
        }
        if (op == "+" || op == "-" || op == "*" || op == "\\" || op == "mod") {
            const std::int64_t x = ToNumber(a, what);
            const std::int64_t y = ToNumber(b, what);
            std::int64_t r = 0;
            bool overflow = false;
            if (op == "+") overflow = __builtin_add_overflow(x, y, &r);
            if (op == "-") overflow = __builtin_sub_overflow(x, y, &r);
            if (op == "*") overflow = __builtin_mul_overflow(x, y, &r);
            if (op == "\\" || op == "mod") {
                if (y == 0) Fail("除数为零");
                // This quotient does not fit 64 bits, and the C++ division would be undefined for
                // both operators; the remainder is 0 by arithmetic, so only the quotient fails.
                if (x == std::numeric_limits<std::int64_t>::min() && y == -1) {
                    if (op == "\\") Fail("数值溢出");
                    return Value::Int(0);
                }
                r = op == "\\" ? x / y : x % y;
            }
            if (overflow) Fail("数值溢出");
            return Value::Int(r);
        }
        if (op == "and" || op == "or") {
            // Two booleans, with Empty counting as one, give a boolean. So does a pair with a
            // string that is no number, which ToBool then accepts only as "true" or "false".
            // Everything else works on bits: 6 And 3 is 2, and True And 6 is 6, because True is
            // -1.
            const bool logical = (a.kind == Value::kBool || a.kind == Value::kEmpty) &&
                                 (b.kind == Value::kBool || b.kind == Value::kEmpty);
            if (logical || (!IsNumberLike(a) && a.kind == Value::kString) ||
                (!IsNumberLike(b) && b.kind == Value::kString)) {
                const bool x = ToBool(a, what);
                const bool y = ToBool(b, what);
                return Value::Bool(op == "and" ? x && y : x || y);
            }
            const std::int64_t x = ToNumber(a, what);
            const std::int64_t y = ToNumber(b, what);
            return Value::Int(op == "and" ? (x & y) : (x | y));
        }
        // Only comparisons are left here, and the last return stands for ">=", so a new operator
        // has to be handled above this point.
        const int order = Compare(a, b, what);
        if (op == "=") return Value::Bool(order == 0);
        if (op == "<>") return Value::Bool(order != 0);
        if (op == "<") return Value::Bool(order < 0);
        if (op == ">") return Value::Bool(order > 0);
        if (op == "<=") return Value::Bool(order <= 0);
        return Value::Bool(order >= 0);
    }

    // Strings compare byte by byte; a string that reads as a whole number compares as one
    // beside a number, any other string is greater than every number.
    int Compare(const Value& a, const Value& b, const char* what) const {
        const auto check = [&](const Value& v) {
            if (v.kind == Value::kArray || v.kind == Value::kObject) Fail(std::string("类型不匹配:") + what);
        };
        check(a);
        check(b);
        const bool numA = a.kind == Value::kInt || a.kind == Value::kBool;
        const bool numB = b.kind == Value::kInt || b.kind == Value::kBool;
        // Neither side is a number, so their texts decide: Empty equals "", and "10" sorts before
        // "9" because the bytes are compared.
        if (!numA && !numB) {
            const int c = a.text.compare(b.text);
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        if (numA != numB) {
            const Value& text = numA ? b : a;
            // Reached with exactly one number. Text that does not fit a 64-bit whole number is the
            // greater side, so 5 < "abc" holds, while "10" > 9 is settled as numbers below.
            if (text.kind == Value::kString && !FitsWhole(text.text)) return numA ? -1 : 1;
        }
        const std::int64_t x = ToNumber(a, what);
        const std::int64_t y = ToNumber(b, what);
        return x < y ? -1 : x > y ? 1 : 0;
    }

    // --- functions ---
    std::int64_t Arg(const std::vector<Value>& args, std::size_t i, const std::string& fn) const {
        return ToNumber(args[i], fn.c_str());
    }
    std::string Text(const std::vector<Value>& args, std::size_t i, const std::string& fn) const {
        return ToText(args[i], fn.c_str());
    }
    [[noreturn]] void BadArgument(const std::string& fn) const { Fail("无效的过程调用或参数:" + fn); }

    // Chooses a built-in by its lower-case name. Arguments are read by position without being
    // counted here, so the number of them has to be right already; the methods of objects are
    // checked by Arity instead.
    Value Call(const std::string& fn, const std::vector<Value>& args) {
        if (fn == "len") {
            // Avoids copying a string that is already there. Other values are measured by their
            // text, so Len(123) is 3.
            if (args[0].kind == Value::kString) return Value::Int(m_chars.Count(args[0].text));
            return Value::Int(m_chars.Count(Text(args, 0, fn)));
        }
        if (fn == "left" || fn == "right") {
            const std::string s = Text(args, 0, fn);
            const std::int64_t n = Arg(args, 1, fn);
            if (n < 0) BadArgument(fn);
            // Skip turns the character count into a byte offset, so a double-byte character is not
            // cut in half.
            if (fn == "left") return Value::String(s.substr(0, m_chars.Skip(s, 0, n)));
            const std::int64_t total = m_chars.Count(s);
            // Right is found from the left, since boundaries can be told only in that direction:
            // the last 2 of 5 characters start after skipping 3.
            return Value::String(n >= total ? s : s.substr(m_chars.Skip(s, 0, total - n)));
        }
        if (fn == "mid") {
            const std::string s = Text(args, 0, fn);
            const std::int64_t start = Arg(args, 1, fn);
            const std::int64_t length = args.size() > 2 ? Arg(args, 2, fn) : std::numeric_limits<std::int64_t>::max();
            if (start < 1 || length < 0) BadArgument(fn);
            // A start past the end lands on the end of the text, where substr gives an empty
            // string: Mid("abc", 5) is "".
            const std::size_t from = m_chars.Skip(s, 0, start - 1);
            return Value::String(s.substr(from, m_chars.Skip(s, from, length) - from));
        }
        if (fn == "instr") {
            std::int64_t start = 1;
            std::size_t i = 0;
            if (args.size() == 3) {
                // With three arguments the start comes first, and i moves the two texts back by
                // one place.
                start = Arg(args, 0, fn);
                i = 1;
                if (start < 1) BadArgument(fn);
            }
            const std::string s = Text(args, i, fn);
            const std::string what = Text(args, i + 1, fn);
            // The order decides the special cases: an empty text gives 0 even for an empty search
            // text, and an empty search text gives the start even when that lies past the end.
            if (s.empty()) return Value::Int(0);
            if (what.empty()) return Value::Int(start);
            if (start > m_chars.Count(s)) return Value::Int(0);
            const std::size_t from = m_chars.Skip(s, 0, start - 1);
            std::int64_t index = 0;
            // Passing start - 1 makes the position count from the beginning of the text. For
            // InStr(3, "abcabc", "b") the search begins at offset 2, finds index 4 and the answer
            // is 5.
            if (m_chars.Find(s, what, from, &index, start - 1) == std::string::npos) return Value::Int(0);
            return Value::Int(index + 1);
        }
        if (fn == "instrrev") {
            const std::string s = Text(args, 0, fn);
            const std::string what = Text(args, 1, fn);
            // -1 stands for the end of the text, and is the value used when the argument is left
            // out.
            const std::int64_t start = args.size() > 2 ? Arg(args, 2, fn) : -1;
            if (start == 0 || start < -1) BadArgument(fn);
            const std::int64_t total = m_chars.Count(s);
            const std::int64_t last = start == -1 ? total : start;
            if (last > total) return Value::Int(0);
            if (what.empty()) return Value::Int(last);
            const std::size_t end = m_chars.Skip(s, 0, last);  // the match must end by here
            std::int64_t found = 0;
            std::size_t from = 0;
            std::int64_t before = 0;
            // Searches forward and keeps the last hit that ends in time, because character
            // boundaries are known only from the left. Each search resumes one character after the
            // previous hit, so overlapping matches count: "aa" in "aaa" is found at 1 and then at
            // 2, and the answer is 2.
            for (;;) {
                std::int64_t index = 0;
                const std::size_t hit = m_chars.Find(s, what, from, &index, before);
                if (hit == std::string::npos || hit + what.size() > end) break;
                found = index + 1;
                from = hit + m_chars.Width(s, hit);
                before = index + 1;
            }
            return Value::Int(found);
        }
        if (fn == "replace") {
            const std::string s = Text(args, 0, fn);
            const std::string what = Text(args, 1, fn);
            const std::string with = Text(args, 2, fn);
            // An empty search text would match without advancing, so it is answered before the
            // loop.
            if (what.empty()) return Value::String(s);
            std::string out;
            std::size_t from = 0;
            for (;;) {
                const std::size_t hit = m_chars.Find(s, what, from, nullptr, 0);
                if (hit == std::string::npos) break;
                CheckSize(out.size() + (hit - from) + with.size());
                out.append(s, from, hit - from);
                out += with;
                // Continues behind the match in the source text. Inserted text is not searched
                // again, so replacing "a" with "aa" comes to an end.
                from = hit + what.size();
            }
            CheckSize(out.size() + (s.size() - from));
            out.append(s, from, std::string::npos);
            return Value::String(std::move(out));
        }
        if (fn == "ucase" || fn == "lcase") {
            std::string s = Text(args, 0, fn);
            const bool upper = fn == "ucase";
            for (std::size_t i = 0; i < s.size();) {
                const std::size_t w = m_chars.Width(s, i);
                char& c = s[i];
                // The second byte of a double-byte character may have the value of an ASCII
                // letter; changing it would make another character of it.
                if (w == 1) {
                    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                }
                i += w;
            }
            return Value::String(std::move(s));
        }
        if (fn == "trim" || fn == "ltrim" || fn == "rtrim") {
            const std::string s = Text(args, 0, fn);
            std::size_t first = 0;
            std::size_t end = s.size();
            if (fn != "rtrim") {
                // Only blanks are removed, not tabs or line ends; a text of nothing but blanks
                // becomes empty.
                first = s.find_first_not_of(' ');
                if (first == std::string::npos) return Value::String("");
            }
            if (fn != "ltrim") {
                const std::size_t last = s.find_last_not_of(' ');
                if (last == std::string::npos) return Value::String("");
                end = last + 1;
            }
            return Value::String(s.substr(first, end - first));
        }
        if (fn == "chr") {
            std::int64_t n = Arg(args, 0, fn);
            // Takes back the negative codes that Asc gives: -20319 + 65536 is 45217, or B0A1,
            // which is split into the bytes B0 and A1 below.
            if (n < 0 && n >= -32768 && m_chars.DoubleByte()) n += 65536;
            if (n >= 0 && n <= 255) return Value::String(std::string(1, static_cast<char>(n)));
            if (n > 255 && n <= 0xFFFF && m_chars.DoubleByte()) {
                const std::string pair{static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)};
                // The two bytes must form one character in the code page in force. 256 gives 01
                // 00, which does not, and ends as a bad argument.
                if (m_chars.Width(pair, 0) == 2) return Value::String(pair);
            }
            BadArgument(fn);
        }
        if (fn == "asc") {
            const std::string s = Text(args, 0, fn);
            if (s.empty()) BadArgument(fn);
            const unsigned lead = static_cast<unsigned char>(s[0]);
            // A width of 2 also guarantees that the second byte read below exists.
            if (m_chars.Width(s, 0) == 1) return Value::Int(lead);
            const unsigned code = (lead << 8) | static_cast<unsigned char>(s[1]);
            return Value::Int(static_cast<std::int64_t>(code) - 65536);  // a 16-bit signed code, as the platform gave
        }
        if (fn == "cstr") return Value::String(Text(args, 0, fn));
        if (fn == "cint" || fn == "clng") {
            // The limits are those of 16 and 32 bits, although the value itself stays a 64-bit
            // number.
            const std::int64_t n = Arg(args, 0, fn);
            const std::int64_t low = fn == "cint" ? -32768 : std::numeric_limits<std::int32_t>::min();
            const std::int64_t high = fn == "cint" ? 32767 : std::numeric_limits<std::int32_t>::max();
            if (n < low || n > high) Fail("数值溢出:" + fn);
            return Value::Int(n);
        }
        if (fn == "isnumeric") return Value::Bool(IsNumberLike(args[0]));
        if (fn == "isempty") return Value::Bool(args[0].kind == Value::kEmpty);
        if (fn == "split") {
            const std::string s = Text(args, 0, fn);
            const std::string delimiter = args.size() > 1 ? Text(args, 1, fn) : " ";
            Value list;
            list.kind = Value::kArray;
            list.array = std::make_shared<std::vector<Value>>();
            // An empty text gives an array without elements, for which UBound is -1.
            if (s.empty()) return list;
            if (delimiter.empty()) {
                list.array->push_back(Value::String(s));
                return list;
            }
            // Each piece is a step, and the array is held to the size of one string value: a
            // text of delimiters cannot take the memory in one call.
            std::size_t from = 0;
            std::size_t bytes = 0;
            for (;;) {
                Step();
                const std::size_t hit = m_chars.Find(s, delimiter, from, nullptr, 0);
                const std::size_t length = hit == std::string::npos ? s.size() - from : hit - from;
                // Counts the size of a Value for each piece as well, so that empty pieces use up
                // the allowance too.
                bytes += sizeof(Value) + length;
                if (bytes > m_limits.maxStringBytes) Fail("数组超过长度上限");
                list.array->push_back(Value::String(s.substr(from, length)));
                // The piece after the last delimiter is added before leaving, so "a,b," split at
                // "," has three pieces, the last of them empty.
                if (hit == std::string::npos) return list;
                from = hit + delimiter.size();
            }
        }
        if (fn == "join") {
            if (args[0].kind != Value::kArray) Fail("类型不匹配:join");
            const std::string delimiter = args.size() > 1 ? Text(args, 1, fn) : " ";
            std::string out;
            bool first = true;
            for (const Value& item : *args[0].array) {
                // Elements are converted as by CStr; an element that holds an object fails.
                const std::string piece = ToText(item, "join");
                CheckSize(out.size() + piece.size() + (first ? 0 : delimiter.size()));
                if (!first) out += delimiter;
                out += piece;
                first = false;
            }
            return Value::String(std::move(out));
        }
        if (fn == "ubound") {
            if (args[0].kind != Value::kArray) Fail("类型不匹配:ubound");
            // Arrays have one dimension, so only 1 is accepted as its number.
            if (args.size() > 1 && Arg(args, 1, fn) != 1) Fail("下标越界:ubound");
            // The last valid subscript; -1 for an empty array makes a loop from 0 To UBound run no
            // pass.
            return Value::Int(static_cast<std::int64_t>(args[0].array->size()) - 1);
        }
        if (fn == "createobject") {
            const std::string progId = Text(args, 0, fn);
            std::string lower = progId;
            for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            // The one class a script may create. Creating it opens no path; each of its methods
            // checks the grants.
            if (lower != "scripting.filesystemobject") Fail("不允许创建对象:" + Shown(progId));
            Value v;
            v.kind = Value::kObject;
            v.object = std::make_shared<FileSystemObject>();
            return v;
        }
        Fail("不支持的函数:" + fn);
    }

    // --- objects ---
    const ScriptGrant* Granted(const std::string& path, unsigned right) const {
        // Paths are compared byte by byte, with no resolving of "..", links or case. All the
        // requested rights must stand in one grant; those of two grants for the same path are not
        // added up.
        for (const ScriptGrant& g : m_grants) {
            if (g.path == path && (g.rights & right) == right) return &g;
        }
        Fail("未授权的路径:" + Shown(path));
    }

    static bool Exists(const std::string& path) {
        struct stat st;
        // Directories and devices count as absent, and so does a path that stat cannot examine. A
        // link to a regular file counts as present, as stat follows it.
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }

    Value Member(const Expr& e, const Value& object, const std::vector<Value>& args) {
        const std::string& m = e.name;
        if (object.kind != Value::kObject) {
            // The error names the variable when the object came from one, otherwise the method.
            const std::string owner = e.left->kind == Expr::kName || e.left->kind == Expr::kIndex ? e.left->name : m;
            Fail("需要对象:" + owner);
        }
        if (dynamic_cast<FileSystemObject*>(object.object.get())) return FileSystemMember(m, args);
        // The cast relies on there being just two kinds of object; a third one needs its own
        // dynamic_cast before this line.
        return StreamMember(static_cast<TextStream&>(*object.object), m, args);
    }

    void Arity(const std::string& m, const std::vector<Value>& args, std::size_t low, std::size_t high) const {
        if (args.size() < low || args.size() > high) Fail("参数个数错误:" + m);
    }

    Value FileSystemMember(const std::string& m, const std::vector<Value>& args) {
        if (m == "fileexists") {
            Arity(m, args, 1, 1);
            const std::string path = Text(args, 0, m);
            bool any = false;
            // A grant with any right is enough to ask. A path without one stops the script rather
            // than answering False.
            for (const ScriptGrant& g : m_grants) any = any || (g.path == path && g.rights != 0);
            if (!any) Fail("未授权的路径:" + Shown(path));
            return Value::Bool(Exists(path));
        }
        if (m == "deletefile") {
            Arity(m, args, 1, 1);
            const std::string path = Text(args, 0, m);
            // The grant is checked before the file is looked at, so the error for an ungranted
            // path does not depend on whether the file exists.
            Granted(path, kScriptDelete);
            if (!Exists(path)) Fail("文件不存在:" + Shown(path));
            if (::unlink(path.c_str()) != 0) Fail("删除文件失败:" + Shown(path));
            return Value();
        }
        if (m == "createtextfile") {
            Arity(m, args, 1, 2);
            const std::string path = Text(args, 0, m);
            // Overwriting is allowed unless the second argument says otherwise.
            const bool overwrite = args.size() > 1 ? ToBool(args[1], "createtextfile") : true;
            Granted(path, kScriptWrite);
            if (!overwrite && Exists(path)) Fail("文件已存在:" + Shown(path));
            return Open(path, 2, true);
        }
        if (m == "opentextfile") {
            Arity(m, args, 1, 3);
            const std::string path = Text(args, 0, m);
            const std::int64_t mode = args.size() > 1 ? Arg(args, 1, m) : 1;
            const bool create = args.size() > 2 ? ToBool(args[2], "opentextfile") : false;
            if (mode != 1 && mode != 2 && mode != 8) BadArgument(m);
            // Each mode needs its own right, so a grant for appending does not allow mode 2, which
            // empties the file.
            Granted(path, mode == 1 ? kScriptRead : mode == 2 ? kScriptWrite : kScriptAppend);
            if (!Exists(path)) {
                if (!create) Fail("文件不存在:" + Shown(path));
                // A read that creates its file changes the disk, so it needs the write right
                // besides the read right.
                if (mode == 1) Granted(path, kScriptWrite);  // reading a file the call creates
            }
            return Open(path, static_cast<int>(mode), create);
        }
        Fail("对象不支持此属性或方法:" + m);
    }

    // Opens the file and registers the stream. The grants are not checked here, so callers must
    // have done that first.
    Value Open(const std::string& path, int mode, bool create) {
        // With O_NOFOLLOW the open fails when the last part of the path is a symbolic link, even
        // though Exists accepted it.
        int flags = O_CLOEXEC | O_NOFOLLOW;
        if (mode == 1) flags |= O_RDONLY;
        // An existing file loses its content at this moment, before the first write.
        if (mode == 2) flags |= O_WRONLY | O_TRUNC;
        if (mode == 8) flags |= O_WRONLY | O_APPEND;
        if (create && mode != 1) flags |= O_CREAT;
        int fd = ::open(path.c_str(), flags, 0666);
        // The plain read-only open comes first, and only a missing file leads to the second one,
        // so an existing file needs no write permission from the system.
        if (fd < 0 && mode == 1 && create && errno == ENOENT) {
            // Reading a file that the call may create: an empty new file.
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        }
        if (fd < 0) Fail("打开文件失败:" + Shown(path));
        struct stat st;
        // Examines the opened descriptor rather than the path, so the answer is about the very
        // file that will be used.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            Fail("打开文件失败:" + Shown(path));
        }
        // Once fdopen succeeds, the FILE owns the descriptor and fclose closes it; after a failure
        // it still has to be closed by hand.
        std::FILE* file = ::fdopen(fd, mode == 1 ? "rb" : mode == 2 ? "wb" : "ab");
        if (!file) {
            ::close(fd);
            Fail("打开文件失败:" + Shown(path));
        }
        // Appending starts the count at the present size, so the file limit applies to the whole
        // file and not only to the new text.
        auto stream = std::make_shared<TextStream>(file, mode, mode == 8 ? static_cast<std::size_t>(st.st_size) : 0);
        // The list holds a share of its own, so releasing the script's variable does not close the
        // file; Close or the end of the run does.
        m_streams.push_back(stream);
        Value v;
        v.kind = Value::kObject;
        v.object = stream;
        return v;
    }

    Value StreamMember(TextStream& s, const std::string& m, const std::vector<Value>& args) {
        // Handled before the closed check, so closing a closed stream is no error.
        if (m == "close") {
            Arity(m, args, 0, 0);
            if (!s.Close()) Fail("写入文件失败");
            return Value();
        }
        if (!s.m_file) Fail("文件已关闭");
        if (m == "write" || m == "writeline") {
            Arity(m, args, m == "write" ? 1 : 0, 1);
            if (s.m_mode == 1) Fail("文件模式错误:" + m);
            std::string text = args.empty() ? std::string() : Text(args, 0, m);
            if (m == "writeline") text += "\r\n";
            // The minimum keeps the unsigned subtraction from wrapping. With a limit of 100 and an
            // appended file that already has 130 bytes, the room left is 0 and any text that is
            // not empty fails.
            if (text.size() > m_limits.maxFileBytes - std::min(s.m_written, m_limits.maxFileBytes)) {
                Fail("文件超过长度上限");
            }
            if (!text.empty() && std::fwrite(text.data(), 1, text.size(), s.m_file) != text.size()) {
                Fail("写入文件失败");
            }
            s.m_written += text.size();
            return Value();
        }
        if (s.m_mode != 1) Fail("文件模式错误:" + m);
        if (m == "atendofstream") {
            Arity(m, args, 0, 0);
            // Reads one byte ahead and puts it back, as stdio notices the end only by trying to
            // read.
            const int c = std::fgetc(s.m_file);
            if (c == EOF) return Value::Bool(true);
            std::ungetc(c, s.m_file);
            return Value::Bool(false);
        }
        if (m == "readline" || m == "readall") {
            Arity(m, args, 0, 0);
            std::string out;
            int c = std::fgetc(s.m_file);
            // Reading at the end is an error and not an empty text, so an empty line and the end
            // of the file cannot be mixed up.
            if (c == EOF) Fail("读取超出文件末尾");
            const bool line = m == "readline";
            char buffer[8192];
            // The byte read for the end check belongs to the result, so it goes back before either
            // way of reading starts.
            std::ungetc(c, s.m_file);
            for (;;) {
                if (line) {
                    c = std::fgetc(s.m_file);
                    if (c == EOF || c == '\n') break;
                    out += static_cast<char>(c);
                    // Checked for every byte, so a file without line ends cannot grow the text
                    // past the limit.
                    if (out.size() > m_limits.maxStringBytes) CheckSize(out.size());
                    continue;
                }
                const std::size_t n = std::fread(buffer, 1, sizeof buffer, s.m_file);
                if (n == 0) break;
                CheckSize(out.size() + n);
                out.append(buffer, n);
            }
            // Together with the line feed dropped above, this removes CR LF; a lone LF ends a line
            // as well. ReadAll keeps the line ends.
            if (line && !out.empty() && out.back() == '\r') out.pop_back();
            return Value::String(std::move(out));
        }
        Fail("对象不支持此属性或方法:" + m);
    }

    const Program& m_program;
    const std::vector<ScriptGrant>& m_grants;
    const ScriptLimits m_limits;
    const Characters m_chars;
    const std::int64_t m_start;
    std::int64_t m_steps = 0;
    // The line reported by Fail; loops set it again after their body has moved it on.
    int m_line = 0;
    std::unordered_map<std::string, Slot> m_vars;
    // Every stream opened in this run, closed ones included, until CloseAll empties the list.
    std::vector<std::shared_ptr<TextStream>> m_streams;
    std::string m_pendingError;
};

ScriptOutcome Stopped(const ScriptError& e) {
    ScriptOutcome outcome;
    outcome.line = e.line;
    outcome.reason = e.reason;
    return outcome;
}

}  // namespace
}  // namespace script

std::string ScriptOutcome::Describe() const {
    if (completed) return "completed";
    return "stopped at line " + std::to_string(line) + " because " + reason;
}

ScriptOutcome RunScript(const std::string& text, const std::vector<ScriptGrant>& grants, const ScriptLimits& limits) {
    using namespace script;
    // Kept outside the try block because bad_alloc carries no line and the interpreter is gone
    // once the outer handler runs; it stays 0 when memory runs out while parsing.
    int line = 0;
    try {
        const Program program = Parse(text, limits.maxStringBytes);
        // Declared after the program it refers to, so it is destroyed first. On an error that
        // destruction closes the open files before the outcome is returned.
        Interpreter interpreter(program, grants, limits);
        try {
            interpreter.Run();
        } catch (const std::bad_alloc&) {
            line = interpreter.Line();
            throw;
        }
    } catch (const ScriptError& e) {
        return Stopped(e);
    } catch (const std::bad_alloc&) {
        return Stopped(ScriptError{line, "内存不足"});
    } catch (const std::length_error&) {
        return Stopped(ScriptError{line, "字符串超过长度上限"});
    }
    ScriptOutcome done;
    done.completed = true;
    return done;
}

ScriptOutcome CheckScriptSyntax(const std::string& text) {
    try {
        // Parses with the default limits and runs nothing, so errors that depend on values, such
        // as a subscript out of range, do not show here.
        script::Parse(text, ScriptLimits().maxStringBytes);
    } catch (const script::ScriptError& e) {
        return script::Stopped(e);
    }
    ScriptOutcome done;
    done.completed = true;
    return done;
}

bool ScanScriptTokens(const std::string& text, std::vector<ScriptToken>* tokens, ScriptOutcome* error) {
    try {
        *tokens = script::Scan(text, ScriptLimits().maxStringBytes);
        // Reached only when the scan succeeded; on an error the assignment does not take place and
        // the caller's list keeps its content.
        return true;
    } catch (const script::ScriptError& e) {
        if (error) *error = script::Stopped(e);
        return false;
    }
}

}  // namespace platform
