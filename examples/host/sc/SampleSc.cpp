// Sample host service library ("sc.so"): stands in for the host's own service library, so the
// bank library's binding runs against a real shared object loaded through dlopen. It is the
// host's code, not ours: plain C++ and the C library only.
//
// Entry points ordinal_1 .. ordinal_22 take the arguments the binding passes. Every text
// handed out is allocated here and must come back through ordinal_9; the sample counts both.
//
// Configuration file: the path in the environment variable NORVABANK_SAMPLE_SC_CONFIG, read
// when the start function (ordinal_13) runs and on sample_sc_reload(). One entry a line:
//   Section.Key=value            configuration value (ordinal_3 kind 6 reads, ordinal_4 kind 5 writes)
//   Value.<key>=value            value read by ordinal_3 with kind 10
//   Module.<name>=/path/lib.so   module handed out by ordinal_11 kind 9 (opened on first request)
//   Script.<name>=text           script text; "\n", "\r", "\t" and "\\" stand for LF, CR, TAB and "\"
//   ScriptFile.<name>=/path      script whose text is the whole named file
//   Ini.<name>=text              INI text for ordinal_19 kind 16, with the escapes of scripts
// The first "=" splits; blanks and tabs around the name are dropped, the value stays as written
// (only a CR ending the line goes). Empty lines, lines starting with "#" and lines without a
// name or "=" are skipped. Reading a configuration value that is not set but names a script
// gives the script's text. A load replaces everything the file can set, values written since
// the previous load included; counters and recorded calls stay.
//
// Values may be passwords: nothing here prints a value, and recorded calls of ordinal_4 keep
// the value's length only.
//
// Test hooks (extern "C", below): counters, reset, reload, direct configuration, the result of
// each int entry point, fixed answers of the text entry points, the last arguments per entry
// point (fields joined by "|", a null text as "(null)"; entry 0 is the exported CallFunc).
#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_set>
#include <vector>

#define SAMPLE_SC_EXPORT __attribute__((visibility("default")))

namespace {

constexpr int kKindReadConfig = 6;
constexpr int kKindWriteConfig = 5;
constexpr int kKindReadValue = 10;
constexpr int kKindModule = 9;
constexpr int kKindSaveIni = 15;
constexpr int kKindLoadIni = 16;
constexpr int kCallFuncEntry = 0;

struct Answer {
    bool present;
    std::string text;
};

// Everything is guarded by mutex. The configuration read and the free of a returned text, which
// a host's threads call all the time, take it shared and do their bookkeeping (calls, recorded
// arguments, texts handed out) under books, so that reading the configuration from many
// threads at once does not queue them one behind the other. Whoever holds mutex exclusively
// touches the bookkeeping without books.
// A reader-writer lock that lets a waiting writer in before new readers: glibc's default
// prefers readers, and threads reading the configuration without pause would starve a writer
// (a test replacing the configuration while threads read never finished).
class WriterFirstMutex {
public:
    WriterFirstMutex() {
        pthread_rwlockattr_t attr;
        pthread_rwlockattr_init(&attr);
        pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
        pthread_rwlock_init(&m_lock, &attr);
        pthread_rwlockattr_destroy(&attr);
    }
    ~WriterFirstMutex() { pthread_rwlock_destroy(&m_lock); }
    WriterFirstMutex(const WriterFirstMutex&) = delete;
    WriterFirstMutex& operator=(const WriterFirstMutex&) = delete;
    void lock() { pthread_rwlock_wrlock(&m_lock); }
    void unlock() { pthread_rwlock_unlock(&m_lock); }
    void lock_shared() { pthread_rwlock_rdlock(&m_lock); }
    void unlock_shared() { pthread_rwlock_unlock(&m_lock); }

private:
    pthread_rwlock_t m_lock;
};

struct State {
    WriterFirstMutex mutex;
    std::mutex books;
    std::map<std::string, std::string> config;
    std::map<std::string, std::string> values;
    std::map<std::string, std::string> modulePaths;
    std::map<std::string, std::string> scripts;
    std::map<std::string, std::string> inis;
    std::map<std::string, void*> openModules;  // by path; closed when this library unloads
    std::unordered_set<char*> live;
    int allocated = 0;
    int freed = 0;
    int invalidFrees = 0;
    int starts = 0;
    int stops = 0;
    std::map<int, std::string> lastArgs;
    std::map<int, int> calls;
    std::map<int, int> results;
    std::map<int, Answer> answers;

    ~State() {
        for (auto& module : openModules) dlclose(module.second);
        for (char* text : live) delete[] text;
    }
};

State& Shared() {
    static State state;
    return state;
}

std::string Text(const char* text) { return text ? std::string(text) : std::string("(null)"); }

std::string Text(const char* text, int length) {
    if (!text) return "(null)";
    return length < 0 ? std::string(text) : std::string(text, static_cast<std::size_t>(length));
}

std::string Join(const std::vector<std::string>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += '|';
        out += fields[i];
    }
    return out;
}

// Caller holds the lock.
void Record(State& s, int entry, const std::vector<std::string>& fields) {
    ++s.calls[entry];
    s.lastArgs[entry] = Join(fields);
}

int ResultOf(const State& s, int entry) {
    auto it = s.results.find(entry);
    return it == s.results.end() ? 0 : it->second;
}

// Caller holds the lock. The text is NUL-terminated beyond its length, as a C caller expects.
void HandOut(State& s, const std::string& text, char** out, int* outLen) {
    if (!out || !outLen) return;
    char* buffer = new char[text.size() + 1];
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    s.live.insert(buffer);
    ++s.allocated;
    *out = buffer;
    *outLen = static_cast<int>(text.size());
}

// A fixed answer set by a test wins over the entry point's own text.
void HandOutAnswer(State& s, int entry, const std::string& own, char** out, int* outLen) {
    auto it = s.answers.find(entry);
    if (it == s.answers.end()) {
        HandOut(s, own, out, outLen);
    } else if (it->second.present) {
        HandOut(s, it->second.text, out, outLen);
    }
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[i + 1];
            const char* mapped = next == 'n'    ? "\n"
                                 : next == 'r'  ? "\r"
                                 : next == 't'  ? "\t"
                                 : next == '\\' ? "\\"
                                                : nullptr;
            if (mapped) {
                out += mapped;
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string TrimBlanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool ReadWhole(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool StartsWith(const std::string& text, const std::string& prefix, std::string* rest) {
    if (text.compare(0, prefix.size(), prefix) != 0) return false;
    *rest = text.substr(prefix.size());
    return !rest->empty();
}

// Returns the entries read, 0 without a configured file, -1 when the file cannot be read.
// Caller holds the lock.
int LoadConfiguration(State& s) {
    s.config.clear();
    s.values.clear();
    s.modulePaths.clear();
    s.scripts.clear();
    s.inis.clear();
    const char* path = std::getenv("NORVABANK_SAMPLE_SC_CONFIG");
    if (!path || !*path) return 0;
    std::string text;
    if (!ReadWhole(path, &text)) return -1;
    int entries = 0;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = TrimBlanks(line.substr(0, eq));
        if (name.empty() || name[0] == '#') continue;
        const std::string value = line.substr(eq + 1);
        std::string rest;
        if (StartsWith(name, "Module.", &rest)) {
            s.modulePaths[rest] = value;
        } else if (StartsWith(name, "ScriptFile.", &rest)) {
            std::string script;
            if (!ReadWhole(value, &script)) continue;
            s.scripts[rest] = script;
        } else if (StartsWith(name, "Script.", &rest)) {
            s.scripts[rest] = Unescape(value);
        } else if (StartsWith(name, "Ini.", &rest)) {
            s.inis[rest] = Unescape(value);
        } else if (StartsWith(name, "Value.", &rest)) {
            s.values[rest] = value;
        } else {
            s.config[name] = value;
        }
        ++entries;
    }
    return entries;
}

// Opens outside the lock: a module's constructors may call back into this library.
void* OpenModuleNamed(const std::string& name) {
    State& s = Shared();
    std::string path;
    {
        std::lock_guard<WriterFirstMutex> lock(s.mutex);
        auto it = s.modulePaths.find(name);
        if (it == s.modulePaths.end()) return nullptr;
        path = it->second;
        auto open = s.openModules.find(path);
        if (open != s.openModules.end()) return open->second;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    std::lock_guard<WriterFirstMutex> lock(s.mutex);
    auto inserted = s.openModules.emplace(path, handle);
    if (!inserted.second) dlclose(handle);  // another thread opened it meanwhile; same handle
    return inserted.first->second;
}

std::string Quintet(int kind, const char* a, const char* b, const char* c, const char* d, const char* e) {
    return Join({std::to_string(kind), Text(a), Text(b), Text(c), Text(d), Text(e)});
}

}  // namespace

extern "C" {

SAMPLE_SC_EXPORT int ordinal_1(int id, char** out, int* outLen) {
    State& s = Shared();
    std::lock_guard<WriterFirstMutex> lock(s.mutex);
    Record(s, 1, {std::to_string(id)});
    HandOutAnswer(s, 1, "Call1:" + std::to_string(id), out, outLen);
    return ResultOf(s, 1);
}

SAMPLE_SC_EXPORT int ordinal_2(int id, char** out, int* outLen) {
    State& s = Shared();
    std::lock_guard<WriterFirstMutex> lock(s.mutex);
    Record(s, 2, {std::to_string(id)});
    HandOutAnswer(s, 2, "Call2:" + std::to_string(id), out, outLen);
    return ResultOf(s, 2);
}

SAMPLE_SC_EXPORT int ordinal_3(int kind, char** out, const char* key, int* outLen) {
    State& s = Shared();
    std::shared_lock<WriterFirstMutex> lock(s.mutex);
    // Looked up under the shared lock alone; only the short bookkeeping takes books.
    const std::string* found = nullptr;
    if (key) {
        const std::map<std::string, std::string>* table =
            kind == kKindReadConfig ? &s.config : kind == kKindReadValue ? &s.values : nullptr;
        if (table) {
            auto it = table->find(key);
            if (it != table->end()) {
                found = &it->second;
            } else if (kind == kKindReadConfig) {
                auto script = s.scripts.find(key);
                if (script != s.scripts.end()) found = &script->second;
            }
        }
    }
    std::lock_guard<std::mutex> books(s.books);
    Record(s, 3, {std::to_string(kind), Text(key)});
    if (found) HandOut(s, *found, out, outLen);
    return ResultOf(s, 3);
}

SAMPLE_SC_EXPORT int ordinal_4(int kind, const char* key, const char* value, int valueLen) {
    State& s = Shared();
    std::lock_guard<WriterFirstMutex> lock(s.mutex);
    Record(s, 4, {std::to_string(kind), Text(key), std::to_string(valueLen)});
    if (kind == kKindWriteConfig && key) {
        s.config[key] = value ? Text(value, valueLen) : std::string();
    }
    return ResultOf(s, 4);
}

SAMPLE_SC_EXPORT int ordinal_5(int kind, const char* a, const char* b, const char* c, int bLen) {
    State& s = Shared();
    std::lock_guard<WriterFirstMutex> lock(s.mutex);
    Record(s, 5, {std::to_string(kind), Text(a), Text(b, bLen), Text(c), std::to_string(bLen)});
    return ResultOf(s, 5);
}

SAMPLE_SC_EXPORT int ordinal_6(int a, int* value, const char* text) {
    State& s = Shared();
    std::lock_guard<WriterFirstMutex> lock(s.mutex);
    Record(s, 6, {std::to_string(a), value ? std::to_string(*value) : std::string("(null)"), Text(text)});
    if (value) *value = 0;
    return ResultOf(s, 6);
}

SAMPLE_SC_EXPORT int ordinal_7(int a, int b, const char* text) {
    State& s = Shared();
    std::lock_guard<WriterFirstMutex> lock(s.mutex);
    Record(s, 7, {std::to_string(a), std::to_string(b), Text(text)});
    return ResultOf(s, 7);
}

SAMPLE_SC_EXPORT int ordinal_8(int a, int b, int c, const char* text) {
    State& s = Shared();
    std::lock_guard<WriterFirstMutex> lock(s.mutex);
    Record(s, 8, {std::to_string(a), std::to_string(b), std::to_string(c), Text(text)});
    return ResultOf(s, 8);
}

// Frees a text this library handed out; anything else is counted and left alone.
SAMPLE_SC_EXPORT void ordinal_9(char* text) {
    if (!text) return;
    State& s = Shared();
    std::shared_lock<WriterFirstMutex> lock(s.mutex);
    std::lock_guard<std::mutex> books(s.books);
    ++s.calls[9];
    if (s.live.erase(text) == 0) {
        ++s.invalidFrees;
        return;
    }
    delete[] text;
    ++s.freed;
}

SAMPLE_SC_EXPORT int ordinal_10(int kind, int id, const char* text) {
    State& s = Shared();
    std::lock_guard<WriterFirstMutex> lock(s.mutex);
    Record(s, 10, {std::to_string(kind), std::to_string(id), Text(text)});
    return ResultOf(s, 10);
}

SAMPLE_SC_EXPORT void* ordinal_11(int kind, const char* name) {
    {
        State& s = Shared();
        std::lock_guard<WriterFirstMutex> lock(s.mutex);
        Record(s, 11, {std::to_string(kind), Text(name)});
    }
    if (kind != kKindModule || !name) return nullptr;
    return OpenModuleNamed(name);
}

SAMPLE_SC_EXPORT int ordinal_12(int kind, const char* text, int a) {
    State& s = Shared();
    std::lock_guard<WriterFirstMutex> lock(s.mutex);
    Record(s, 12, {std::to_string(kind), Text(text), std::to_string(a)});
    return ResultOf(s, 12);
}

SAMPLE_SC_EXPORT void ordinal_13() {
    State& s = Shared();
    std::lock_guard<WriterFirstMutex> lock(s.mutex);
    Record(s, 13, {});
    ++s.starts;
    LoadConfiguration(s);
}

SAMPLE_SC_EXPORT void ordinal_14() {
    State& s = Shared();
    std::lock_guard<WriterFirstMutex> lock(s.mutex);
    Record(s, 14, {});
    ++s.stops;
}

SAMPLE_SC_EXPORT int ordinal_15(const char* name, int nameLen) {
    State& s = Shared();
    std::lock_guard<WriterFirstMutex> lock(s.mutex);
    const std::string wanted = Text(name, nameLen);
    Record(s, 15, {wanted, std::to_string(nameLen)});
    return name && s.scripts.count(wanted) ? 1 : 0;
}

SAMPLE_SC_EXPORT int ordinal_16(int kind, const char* name, const char* text) {
    State& s = Shared();
    std::lock_guard<WriterFirstMutex> lock(s.mutex);
    Record(s, 16, {std::to_string(kind), Text(name), Text(text)});
    if (kind == kKindSaveIni && name) s.inis[name] = text ? text : "";
    return ResultOf(s, 16);
}

SAMPLE_SC_EXPORT int ordinal_17(int kind, const char* a, const char* b, const char* c, const char* d, char** out,
                                int* outLen) {
    State& s = Shared();
    std::lock_guard<WriterFirstMutex> lock(s.mutex);
    Record(s, 17, {std::to_string(kind), Text(a), Text(b), Text(c), Text(d)});
    HandOutAnswer(s, 17,
                  "A=" + Text(a) + " ;B=" + Text(b) + " ;C=" + Text(c) + " ;D=" + Text(d) +
                      " ;KIND=" + std::to_string(kind),
                  out, outLen);
    return ResultOf(s, 17);
}

SAMPLE_SC_EXPORT int ordinal_18(int kind, const char* a, const char* b, char** out, int* outLen) {
    State& s = Shared();
    std::lock_guard<WriterFirstMutex> lock(s.mutex);
    Record(s, 18, {std::to_string(kind), Text(a), Text(b)});
    HandOutAnswer(s, 18, "A=" + Text(a) + " ;KIND=" + std::to_string(kind) + "\r\nB=" + Text(b) + "\r\n", out,
                  outLen);
    return ResultOf(s, 18);
}

SAMPLE_SC_EXPORT int ordinal_19(int kind, const char* name, char** out, int* outLen) {
    State& s = Shared();
    std::lock_guard<WriterFirstMutex> lock(s.mutex);
    Record(s, 19, {std::to_string(kind), Text(name)});
    if (kind == kKindLoadIni && name) {
        auto it = s.inis.find(name);
        if (it != s.inis.end()) HandOut(s, it->second, out, outLen);
    }
    return ResultOf(s, 19);
}

SAMPLE_SC_EXPORT int ordinal_20(int kind, const char* a, const char* b, const char* c, const char* d, const char* e,
                                char** out, int* outLen) {
    State& s = Shared();
    std::lock_guard<WriterFirstMutex> lock(s.mutex);
    const std::string args = Quintet(kind, a, b, c, d, e);
    Record(s, 20, {args});
    HandOutAnswer(s, 20, args, out, outLen);
    return ResultOf(s, 20);
}

SAMPLE_SC_EXPORT int ordinal_21(int kind, const char* a, const char* b, const char* c, const char* d, const char* e,
                                char** out, int* outLen) {
    State& s = Shared();
    std::lock_guard<WriterFirstMutex> lock(s.mutex);
    const std::string args = Quintet(kind, a, b, c, d, e);
    Record(s, 21, {args});
    HandOutAnswer(s, 21, args, out, outLen);
    return ResultOf(s, 21);
}

#ifndef SAMPLE_SC_WITHOUT_ORDINAL_22
SAMPLE_SC_EXPORT void ordinal_22() {
    State& s = Shared();
    std::lock_guard<WriterFirstMutex> lock(s.mutex);
    Record(s, 22, {});
}
#endif

// A named export, so the library can also serve as a module that a caller looks up by name.
SAMPLE_SC_EXPORT int CallFunc(const char* a, const char* b) {
    State& s = Shared();
    std::lock_guard<WriterFirstMutex> lock(s.mutex);
    Record(s, kCallFuncEntry, {Text(a), Text(b)});
    return ResultOf(s, kCallFuncEntry);
}

// Any pointer may be null.
SAMPLE_SC_EXPORT void sample_sc_counters(int* allocated, int* freed, int* starts, int* stops, int* invalidFrees) {
    State& s = Shared();
    std::lock_guard<WriterFirstMutex> lock(s.mutex);
    if (allocated) *allocated = s.allocated;
    if (freed) *freed = s.freed;
    if (starts) *starts = s.starts;
    if (stops) *stops = s.stops;
    if (invalidFrees) *invalidFrees = s.invalidFrees;
}

// Forgets configuration, counters, recorded calls, results and answers, and releases the texts
// still handed out (freeing one later counts as invalid). Opened modules stay open.
SAMPLE_SC_EXPORT void sample_sc_reset() {
    State& s = Shared();
    std::lock_guard<WriterFirstMutex> lock(s.mutex);
    s.config.clear();
    s.values.clear();
    s.modulePaths.clear();
    s.scripts.clear();
    s.inis.clear();
    s.allocated = s.freed = s.invalidFrees = s.starts = s.stops = 0;
    s.lastArgs.clear();
    s.calls.clear();
    s.results.clear();
    s.answers.clear();
    for (char* text : s.live) delete[] text;
    s.live.clear();
}

// Reads the configuration file again: the number of entries, 0 when no file is configured,
// -1 when it cannot be read (the tables are empty then).
SAMPLE_SC_EXPORT int sample_sc_reload() {
    State& s = Shared();
    std::lock_guard<WriterFirstMutex> lock(s.mutex);
    return LoadConfiguration(s);
}

// Sets a configuration value of valueLen bytes (NUL bytes allowed); a negative length removes it.
SAMPLE_SC_EXPORT void sample_sc_set_config(const char* key, const char* value, int valueLen) {
    if (!key) return;
    State& s = Shared();
    std::lock_guard<WriterFirstMutex> lock(s.mutex);
    if (valueLen < 0 || !value) {
        s.config.erase(key);
    } else {
        s.config[key] = std::string(value, static_cast<std::size_t>(valueLen));
    }
}

// What an int entry point (or CallFunc, entry 0) returns from now on; 0 until set.
SAMPLE_SC_EXPORT void sample_sc_set_result(int entry, int result) {
    State& s = Shared();
    std::lock_guard<WriterFirstMutex> lock(s.mutex);
    s.results[entry] = result;
}

// The text that entry point 1, 2, 17, 18, 20 or 21 hands out from now on, length bytes;
// a negative length makes it hand out none.
SAMPLE_SC_EXPORT void sample_sc_set_answer(int entry, const char* text, int length) {
    State& s = Shared();
    std::lock_guard<WriterFirstMutex> lock(s.mutex);
    if (length < 0 || !text) {
        s.answers[entry] = Answer{false, std::string()};
    } else {
        s.answers[entry] = Answer{true, std::string(text, static_cast<std::size_t>(length))};
    }
}

// Copies the last arguments of an entry point into buf, cut to fit and NUL-terminated, and
// returns their full length; -1 when it was not called since the last reset.
SAMPLE_SC_EXPORT int sample_sc_last_args(int entry, char* buf, int bufLen) {
    State& s = Shared();
    std::lock_guard<WriterFirstMutex> lock(s.mutex);
    auto it = s.lastArgs.find(entry);
    if (it == s.lastArgs.end()) return -1;
    if (buf && bufLen > 0) {
        const std::size_t n = std::min(it->second.size(), static_cast<std::size_t>(bufLen - 1));
        std::memcpy(buf, it->second.data(), n);
        buf[n] = '\0';
    }
    return static_cast<int>(it->second.size());
}

// How often an entry point was called since the last reset (ordinal_9 only for non-null texts).
SAMPLE_SC_EXPORT int sample_sc_calls(int entry) {
    State& s = Shared();
    std::lock_guard<WriterFirstMutex> lock(s.mutex);
    auto it = s.calls.find(entry);
    return it == s.calls.end() ? 0 : it->second;
}

}  // extern "C"
