// Sample host back-end communication library ("QVCom.so"): stands in for the host's own, so the
// bank library's back-end client runs against a real shared object loaded through dlopen. It is
// the host's code, not ours: plain C++, the C library and libcurl, nothing of the bank library.
//
// Entry points ordinal_1 .. ordinal_18 (no ordinal_10) take the arguments the client passes.
// Every buffer handed out is allocated here and must come back through ordinal_4; the sample
// counts both, and a pointer it does not hold (a second free) counts as invalid.
//
// Answers come from a script file, the path in NORVABANK_SAMPLE_QVCOM_SCRIPT, read on the first
// call after a reset or a reload, or when the variable names another file. Blocks of lines:
//   [CODE]         answer of a message exchange (ordinals 3, 5, 6, 7) with that request code
//   [ordinal_N]    answer of entry N; also for an exchange whose code has no block of its own
// A header that occurs several times gives its blocks in turn, the last one repeating. Lines
// of a block:
//   Section.Key=value     entry of record 0 of Section in the answer document
//   Section#2.Key=value   entry of record 2 (records are written in index order)
//   !section=Name         an empty section
//   !answer=bytes         the answer exactly as given instead of a document (an exchange, the
//                         file of 11, the first buffer of 8, the result text of 9, the text of 16,
//                         the answer of 15 with !result)
//   !second=bytes         the second buffer of 8
//   !noanswer             hand out no buffer at all
//   !fail=text            report failure with text in the error buffer, handing out no buffer
//                         unless !answer (or !second) names one; for 15 result 1 with the text
//                         as its answer
//   !result=N             15 returns N with !answer as its answer, without any HTTP
//   !delay=ms             wait before answering
// Values and bytes take the escapes \r \n \t \\ \0 and \xHH. The first "=" splits. Empty lines,
// lines starting with "#" and lines before the first header are skipped. The document built
// from the entries is the XML form of the host's INI documents: sections and keys in byte
// order, values escaped. Without a block an exchange fails with "no answer scripted for CODE";
// the other entries succeed with empty answers (16 with a fixed information text).
//
// Entry 15 carries out the HTTP request itself with libcurl: HTTP/1.1, method 0 POST with the
// body and the content type, any other method GET without a body; the path is sent as given
// (empty as "/"); no header beyond Host, Content-Type and Content-Length, and the header lines
// the content type carries after it (each after a CR LF, each "Name: value", a last CR LF
// allowed), which go out as they are on any method (a Host line in place of the own); no
// redirects. TLS peers and host names are always verified against the system store, plus the
// bundle in NORVABANK_CA_FILE when that is set. The proxy argument "PROXYAUTO" or empty connects
// directly, any other value is used as the proxy. The status code is not examined: any
// complete answer gives result 0 with its body; a transfer failure gives 1 with its reason.
//
// Test hooks (extern "C", below): counters, reset, reload, number of calls per entry, the last
// arguments per entry (fields joined by "|", a null text as "(null)") and the last document
// (the XML text of an exchange, the data of 9, the body of 15), and the list of every message
// exchange since the reset in order (its code, or "ordinal_N" for 13 and 18, and its document).
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#define SAMPLE_QVCOM_EXPORT __attribute__((visibility("default")))

namespace {

constexpr std::size_t kErrorBufferSize = 256;
constexpr std::size_t kResultBufferSize = 256;
constexpr std::size_t kInfoBufferSize = 1024;
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kTransferTimeoutSeconds = 180;
constexpr std::size_t kMaxAnswerBytes = 64u << 20;
const char kDefaultInfo[] = "COMVER= 1.0 ;SERVER= sample back end ";

struct Block {
    // section -> record index -> key -> value
    std::map<std::string, std::map<int, std::map<std::string, std::string>>> sections;
    bool hasAnswer = false;
    std::string answer;
    bool hasSecond = false;
    std::string second;
    bool noAnswer = false;
    bool fail = false;
    std::string failText;
    bool hasResult = false;
    int result = 0;
    int delayMs = 0;
};

struct State {
    std::mutex mutex;
    bool loaded = false;
    std::string loadedPath;
    std::map<std::string, std::vector<Block>> blocks;
    std::map<std::string, std::size_t> positions;
    std::unordered_set<char*> live;
    int allocated = 0;
    int freed = 0;
    int invalidFrees = 0;
    std::map<int, int> calls;
    std::map<int, std::string> lastArgs;
    std::map<int, std::string> lastDocuments;
    std::vector<std::pair<std::string, std::string>> exchanges;  // code and request document

    ~State() {
        for (char* buffer : live) delete[] buffer;
    }
};

State& Shared() {
    static State state;
    return state;
}

std::string Text(const char* text) { return text ? std::string(text) : std::string("(null)"); }

std::string Join(const std::vector<std::string>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += '|';
        out += fields[i];
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[i + 1];
        if (next == 'x' && i + 3 < text.size() && HexDigit(text[i + 2]) >= 0 && HexDigit(text[i + 3]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3]));
            i += 3;
            continue;
        }
        const char mapped = next == 'n'    ? '\n'
                            : next == 'r'  ? '\r'
                            : next == 't'  ? '\t'
                            : next == '0'  ? '\0'
                            : next == '\\' ? '\\'
                                           : 'x';
        if (mapped == 'x') {
            out += text[i];
            continue;
        }
        out += mapped;
        ++i;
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

// "Section.Key" or "Section#N.Key" into its parts; false when it is neither.
bool ReadEntryName(const std::string& name, std::string* section, int* index, std::string* key) {
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 >= name.size()) return false;
    std::string head = name.substr(0, dot);
    *key = name.substr(dot + 1);
    *index = 0;
    const std::size_t hash = head.find('#');
    if (hash != std::string::npos) {
        const std::string digits = head.substr(hash + 1);
        if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        *index = std::atoi(digits.c_str());
        head = head.substr(0, hash);
    }
    *section = head;
    return !head.empty();
}

void ReadDirective(const std::string& line, Block& block) {
    const std::size_t eq = line.find('=');
    const std::string name = TrimBlanks(line.substr(1, eq == std::string::npos ? std::string::npos : eq - 1));
    const std::string value = eq == std::string::npos ? std::string() : Unescape(line.substr(eq + 1));
    if (name == "section") {
        block.sections[value];
    } else if (name == "answer") {
        block.hasAnswer = true;
        block.answer = value;
    } else if (name == "second") {
        block.hasSecond = true;
        block.second = value;
    } else if (name == "noanswer") {
        block.noAnswer = true;
    } else if (name == "fail") {
        block.fail = true;
        block.failText = value;
    } else if (name == "result") {
        block.hasResult = true;
        block.result = std::atoi(value.c_str());
    } else if (name == "delay") {
        block.delayMs = std::max(0, std::atoi(value.c_str()));
    }
}

// Caller holds the lock.
void LoadScript(State& s, const std::string& path) {
    s.blocks.clear();
    s.positions.clear();
    s.loaded = true;
    s.loadedPath = path;
    std::string text;
    if (path.empty() || !ReadWhole(path, &text)) return;
    Block* current = nullptr;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string trimmed = TrimBlanks(line);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
            std::vector<Block>& list = s.blocks[trimmed.substr(1, trimmed.size() - 2)];
            list.emplace_back();
            current = &list.back();
            continue;
        }
        if (!current) continue;
        if (trimmed[0] == '!') {
            ReadDirective(trimmed, *current);
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string section;
        std::string key;
        int index = 0;
        if (!ReadEntryName(TrimBlanks(line.substr(0, eq)), &section, &index, &key)) continue;
        current->sections[section][index][key] = Unescape(line.substr(eq + 1));
    }
}

const char* ScriptPath() {
    const char* path = std::getenv("NORVABANK_SAMPLE_QVCOM_SCRIPT");
    return path ? path : "";
}

// The next block of the first of the names that has one; null when none has. Caller holds the
// lock.
const Block* NextBlock(State& s, const std::vector<std::string>& names) {
    const std::string path = ScriptPath();
    if (!s.loaded || path != s.loadedPath) LoadScript(s, path);
    for (const std::string& name : names) {
        auto it = s.blocks.find(name);
        if (it == s.blocks.end() || it->second.empty()) continue;
        std::size_t& position = s.positions[name];
        const Block* block = &it->second[std::min(position, it->second.size() - 1)];
        ++position;
        return block;
    }
    return nullptr;
}

std::string OrdinalBlock(int entry) { return "ordinal_" + std::to_string(entry); }

void Record(State& s, int entry, const std::string& args) {
    ++s.calls[entry];
    s.lastArgs[entry] = args;
}

// Caller holds the lock.
char* HandOut(State& s, const std::string& bytes) {
    char* buffer = new char[bytes.size() + 1];
    std::memcpy(buffer, bytes.data(), bytes.size());
    buffer[bytes.size()] = '\0';
    s.live.insert(buffer);
    ++s.allocated;
    return buffer;
}

void PutText(char* buffer, std::size_t size, const std::string& text) {
    if (!buffer) return;
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

void EscapeValue(const std::string& value, std::string& out) {
    for (char c : value) {
        switch (c) {
            case '\n': out += "&#xA;"; break;
            case '\r': out += "&#xD;"; break;
            case '"': out += "&quot;"; break;
            case '&': out += "&amp;"; break;
            case '\'': out += "&apos;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
}

std::string DocumentXml(const Block& block) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><elXmlIniPlus>";
    for (const auto& section : block.sections) {
        xml += "<Section SectionName=\"" + section.first + "\">";
        for (const auto& record : section.second) {
            xml += "<elXmlProperty>";
            for (const auto& entry : record.second) {
                xml += "<Attribute key=\"" + entry.first + "\" value=\"";
                EscapeValue(entry.second, xml);
                xml += "\"/>";
            }
            xml += "</elXmlProperty>";
        }
        xml += "</Section>";
    }
    return xml + "</elXmlIniPlus>";
}

void Pause(int delayMs) {
    if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
}

// The scripted answer of the message exchanges 3, 5, 6, 7, 13 and 18.
bool Exchange(int entry, const std::vector<std::string>& blockNames, const std::string& args, const char* xml,
              char** answer, int* answerLen, char* err) {
    State& s = Shared();
    Block block;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        Record(s, entry, args);
        s.lastDocuments[entry] = xml ? xml : "";
        s.exchanges.emplace_back(blockNames.front(), xml ? xml : "");
        if (const Block* next = NextBlock(s, blockNames)) {
            block = *next;
            found = true;
        }
    }
    Pause(block.delayMs);
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!found) {
        PutText(err, kErrorBufferSize, "no answer scripted for " + blockNames.front());
        return false;
    }
    if (!block.noAnswer && (!block.fail || block.hasAnswer) && answer && answerLen) {
        const std::string bytes = block.hasAnswer ? block.answer : DocumentXml(block);
        *answer = HandOut(s, bytes);
        *answerLen = static_cast<int>(bytes.size());
    }
    if (block.fail) {
        PutText(err, kErrorBufferSize, block.failText);
        return false;
    }
    return true;
}

// Entries that only succeed or fail as scripted.
bool Plain(int entry, const std::string& args, char* err) {
    State& s = Shared();
    Block block;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        Record(s, entry, args);
        if (const Block* next = NextBlock(s, {OrdinalBlock(entry)})) block = *next;
    }
    Pause(block.delayMs);
    if (block.fail) {
        PutText(err, kErrorBufferSize, block.failText);
        return false;
    }
    return true;
}

// ---- HTTP over libcurl for entry 15 ----

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};
CurlGlobal s_curlGlobal;

bool IsHostText(const std::string& server) {
    if (server.empty()) return false;
    if (server.front() == '[') {
        return server.back() == ']' && server.find_first_not_of("0123456789abcdefABCDEF:.[]") == std::string::npos;
    }
    return server.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_:") ==
           std::string::npos;
}

bool IsPortText(const std::string& port) {
    if (port.empty()) return true;
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    const long value = std::atol(port.c_str());
    return value >= 1 && value <= 65535;
}

// Bytes that would end the request line or a header line, or split the target.
bool HasControlOrBlank(const std::string& text, bool blankAllowed) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) return true;
        if (c == ' ' && !blankAllowed) return true;
    }
    return false;
}

// The content type, and the header lines that follow it after CR LF; false when a line is
// no "Name: value" or a piece holds a control byte.
bool SplitContentType(const std::string& text, std::string* type, std::vector<std::string>* lines) {
    std::vector<std::string> pieces;
    std::size_t pos = 0;
    while (true) {
        const std::size_t end = text.find("\r\n", pos);
        pieces.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) break;
        pos = end + 2;
    }
    if (pieces.size() > 1 && pieces.back().empty()) pieces.pop_back();
    *type = pieces.front();
    if (HasControlOrBlank(*type, true)) return false;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const std::string& line = pieces[i];
        const std::size_t colon = line.find(':');
        if (colon == 0 || colon == std::string::npos || HasControlOrBlank(line, true) ||
            HasControlOrBlank(line.substr(0, colon), false)) {
            return false;
        }
        // libcurl drops a header given as "Name:"; "Name;" sends it empty.
        const bool empty = line.find_first_not_of(' ', colon + 1) == std::string::npos;
        lines->push_back(empty ? line.substr(0, colon) + ";" : line);
    }
    return true;
}

struct Collected {
    std::string body;
    bool tooLong = false;
};

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
    Collected* collected = static_cast<Collected*>(user);
    const size_t n = size * count;
    if (collected->body.size() + n > kMaxAnswerBytes) {
        collected->tooLong = true;
        return 0;
    }
    collected->body.append(data, n);
    return n;
}

// 0 with the answer body, or 1 with the reason.
int PerformHttp(bool https, int method, const std::string& proxy, const std::string& server, const std::string& port,
                const std::string& path, const std::string& contentType, const char* body, int bodyLen,
                std::string* answer) {
    if (!IsHostText(server)) {
        *answer = "invalid server name";
        return 1;
    }
    if (!IsPortText(port)) {
        *answer = "invalid port";
        return 1;
    }
    if (HasControlOrBlank(path, false)) {
        *answer = "invalid path";
        return 1;
    }
    std::string type;
    std::vector<std::string> extraLines;
    if (!SplitContentType(contentType, &type, &extraLines) || HasControlOrBlank(proxy, false)) {
        *answer = "invalid header text";
        return 1;
    }
    const bool useProxy = !proxy.empty() && proxy != "PROXYAUTO";
    std::string host = server;
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    std::string base = (https ? "https://" : "http://") + host + (port.empty() ? "" : ":" + port);
    const std::string target = path.empty() ? "/" : path;

    CURL* curl = curl_easy_init();
    if (!curl) {
        *answer = "cannot start an HTTP transfer";
        return 1;
    }
    char errorText[CURL_ERROR_SIZE] = {};
    Collected collected;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Accept:");
    headers = curl_slist_append(headers, "Expect:");
    const bool post = method == 0;
    if (post) {
        // Without a type of its own libcurl would announce a form.
        headers = curl_slist_append(headers, type.empty() ? "Content-Type:" : ("Content-Type: " + type).c_str());
    }
    for (const std::string& line : extraLines) headers = curl_slist_append(headers, line.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    if (useProxy) {
        // Through a proxy the target goes in the URL; keep its dot segments as given.
        curl_easy_setopt(curl, CURLOPT_URL, (base + target).c_str());
        curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
    } else {
        curl_easy_setopt(curl, CURLOPT_URL, (base + "/").c_str());
        curl_easy_setopt(curl, CURLOPT_REQUEST_TARGET, target.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
    }
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTransferTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // An extra bundle replaces libcurl's default file; the system's hashed folder stays.
    const char* caFile = std::getenv("NORVABANK_CA_FILE");
    if (caFile && *caFile) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile);
        char* defaultPath = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_CAPATH, &defaultPath) != CURLE_OK || !defaultPath) {
            curl_easy_setopt(curl, CURLOPT_CAPATH, "/etc/ssl/certs");
        }
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (post) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(bodyLen > 0 ? bodyLen : 0));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body && bodyLen > 0 ? body : "");
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &collected);

    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    if (code == CURLE_OK) {
        *answer = collected.body;
        return 0;
    }
    if (collected.tooLong) {
        *answer = "HTTP answer too long";
    } else {
        *answer = std::string("HTTP request failed: ") + (errorText[0] ? errorText : curl_easy_strerror(code));
    }
    return 1;
}

}  // namespace

extern "C" {

SAMPLE_QVCOM_EXPORT bool ordinal_1(void* module, bool flag, const char* text, char* err) {
    char handle[32];
    std::snprintf(handle, sizeof handle, "%p", module);
    return Plain(1, Join({handle, flag ? "1" : "0", Text(text)}), err);
}

SAMPLE_QVCOM_EXPORT int ordinal_2() {
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    Record(s, 2, "");
    return 1;
}

SAMPLE_QVCOM_EXPORT void ordinal_4(char* buffer) {
    if (!buffer) return;
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.calls[4];
    auto it = s.live.find(buffer);
    if (it == s.live.end()) {
        ++s.invalidFrees;  // not ours, or freed before: leave it alone
        return;
    }
    s.live.erase(it);
    delete[] buffer;
    ++s.freed;
}

SAMPLE_QVCOM_EXPORT bool ordinal_3(const char* code, const char* xml, int timeout, char** answer, int* answerLen,
                                   char* err) {
    return Exchange(3, {Text(code), OrdinalBlock(3)}, Join({Text(code), std::to_string(timeout)}), xml, answer,
                    answerLen, err);
}

SAMPLE_QVCOM_EXPORT bool ordinal_5(const char* code, const char* xml, int timeout, char** answer, int* answerLen,
                                   char* err) {
    return Exchange(5, {Text(code), OrdinalBlock(5)}, Join({Text(code), std::to_string(timeout)}), xml, answer,
                    answerLen, err);
}

SAMPLE_QVCOM_EXPORT bool ordinal_6(const char* code, const char* xml, int timeout, char** answer, int* answerLen,
                                   char* err) {
    return Exchange(6, {Text(code), OrdinalBlock(6)}, Join({Text(code), std::to_string(timeout)}), xml, answer,
                    answerLen, err);
}

SAMPLE_QVCOM_EXPORT bool ordinal_7(const char* code, const char* xml, int timeout, char** answer, int* answerLen,
                                   char* err) {
    return Exchange(7, {Text(code), OrdinalBlock(7)}, Join({Text(code), std::to_string(timeout)}), xml, answer,
                    answerLen, err);
}

SAMPLE_QVCOM_EXPORT bool ordinal_8(const char* name, char** first, int* firstLen, char** second, int* secondLen,
                                   char* err) {
    State& s = Shared();
    Block block;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        Record(s, 8, Text(name));
        if (const Block* next = NextBlock(s, {OrdinalBlock(8)})) block = *next;
    }
    Pause(block.delayMs);
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!block.noAnswer && (!block.fail || block.hasAnswer || block.hasSecond)) {
        if (first && firstLen) {
            *first = HandOut(s, block.answer);
            *firstLen = static_cast<int>(block.answer.size());
        }
        if (second && secondLen) {
            *second = HandOut(s, block.second);
            *secondLen = static_cast<int>(block.second.size());
        }
    }
    if (block.fail) {
        PutText(err, kErrorBufferSize, block.failText);
        return false;
    }
    return true;
}

SAMPLE_QVCOM_EXPORT bool ordinal_9(const char* name, const char* data, int dataLen, char* result, char* err) {
    State& s = Shared();
    Block block;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        Record(s, 9, Join({Text(name), std::to_string(dataLen)}));
        s.lastDocuments[9] = data && dataLen > 0 ? std::string(data, static_cast<std::size_t>(dataLen)) : "";
        if (const Block* next = NextBlock(s, {OrdinalBlock(9)})) block = *next;
    }
    Pause(block.delayMs);
    PutText(result, kResultBufferSize, block.answer);
    if (block.fail) {
        PutText(err, kErrorBufferSize, block.failText);
        return false;
    }
    return true;
}

SAMPLE_QVCOM_EXPORT bool ordinal_11(const char* name, char** answer, int* answerLen, int zero, char* err) {
    State& s = Shared();
    Block block;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        Record(s, 11, Join({Text(name), std::to_string(zero)}));
        if (const Block* next = NextBlock(s, {OrdinalBlock(11)})) block = *next;
    }
    Pause(block.delayMs);
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!block.noAnswer && (!block.fail || block.hasAnswer) && answer && answerLen) {
        *answer = HandOut(s, block.answer);
        *answerLen = static_cast<int>(block.answer.size());
    }
    if (block.fail) {
        PutText(err, kErrorBufferSize, block.failText);
        return false;
    }
    return true;
}

SAMPLE_QVCOM_EXPORT bool ordinal_12(char* err) { return Plain(12, "", err); }

SAMPLE_QVCOM_EXPORT bool ordinal_13(const char* first, const char* second, int secondLen, const char* third,
                                    const char* xml, int timeout, char** answer, int* answerLen, char* err) {
    const std::string secondText =
        second && secondLen > 0 ? std::string(second, static_cast<std::size_t>(secondLen)) : Text(second);
    return Exchange(13, {OrdinalBlock(13)},
                    Join({Text(first), secondText, std::to_string(secondLen), Text(third), std::to_string(timeout)}),
                    xml, answer, answerLen, err);
}

SAMPLE_QVCOM_EXPORT bool ordinal_14(unsigned long threadId, char* err) {
    return Plain(14, std::to_string(threadId), err);
}

SAMPLE_QVCOM_EXPORT int ordinal_15(bool https, int method, const char* proxy, const char* server, const char* port,
                                   const char* path, const char* contentType, const char* body, int bodyLen,
                                   char** answer, int* answerLen) {
    State& s = Shared();
    Block block;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        Record(s, 15, Join({https ? "1" : "0", std::to_string(method), Text(proxy), Text(server), Text(port),
                            Text(path), Text(contentType), std::to_string(bodyLen)}));
        s.lastDocuments[15] = body && bodyLen > 0 ? std::string(body, static_cast<std::size_t>(bodyLen)) : "";
        if (const Block* next = NextBlock(s, {OrdinalBlock(15)})) {
            block = *next;
            found = true;
        }
    }
    Pause(block.delayMs);
    int result = 0;
    std::string reply;
    bool handOut = true;
    if (found && block.fail) {
        result = 1;
        reply = block.failText;
    } else if (found && block.hasResult) {
        result = block.result;
        reply = block.answer;
        handOut = !block.noAnswer;
    } else if (!server || !port || !path || !contentType || !proxy) {
        result = 1;
        reply = "missing argument";
    } else {
        result = PerformHttp(https, method, proxy, server, port, path, contentType, body, bodyLen, &reply);
    }
    if (handOut && answer && answerLen) {
        std::lock_guard<std::mutex> lock(s.mutex);
        *answer = HandOut(s, reply);
        *answerLen = static_cast<int>(reply.size());
    }
    return result;
}

SAMPLE_QVCOM_EXPORT int ordinal_16(char* info) {
    State& s = Shared();
    Block block;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        Record(s, 16, "");
        if (const Block* next = NextBlock(s, {OrdinalBlock(16)})) {
            block = *next;
            found = true;
        }
    }
    PutText(info, kInfoBufferSize, found && block.hasAnswer ? block.answer : std::string(kDefaultInfo));
    return found && block.fail ? 0 : 1;
}

SAMPLE_QVCOM_EXPORT bool ordinal_17(const char* text, int textLen, char* err) {
    return Plain(17, Join({Text(text), std::to_string(textLen)}), err);
}

#ifndef SAMPLE_QVCOM_WITHOUT_ORDINAL_18
SAMPLE_QVCOM_EXPORT bool ordinal_18(const char* third, const char* xml, int timeout, const char* first,
                                    const char* second, int secondLen, char** answer, int* answerLen, char* err) {
    const std::string secondText =
        second && secondLen > 0 ? std::string(second, static_cast<std::size_t>(secondLen)) : Text(second);
    return Exchange(18, {OrdinalBlock(18)},
                    Join({Text(third), std::to_string(timeout), Text(first), secondText, std::to_string(secondLen)}),
                    xml, answer, answerLen, err);
}
#endif

// Any pointer may be null.
SAMPLE_QVCOM_EXPORT void sample_qvcom_counters(int* allocated, int* freed, int* invalidFrees) {
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (allocated) *allocated = s.allocated;
    if (freed) *freed = s.freed;
    if (invalidFrees) *invalidFrees = s.invalidFrees;
}

// Forgets counters, recorded calls and the script (read again on the next call), and releases
// the buffers still handed out (freeing one later counts as invalid).
SAMPLE_QVCOM_EXPORT void sample_qvcom_reset() {
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.loaded = false;
    s.loadedPath.clear();
    s.blocks.clear();
    s.positions.clear();
    s.allocated = s.freed = s.invalidFrees = 0;
    s.calls.clear();
    s.lastArgs.clear();
    s.lastDocuments.clear();
    s.exchanges.clear();
    for (char* buffer : s.live) delete[] buffer;
    s.live.clear();
}

// Reads the script again now (answers start from their first block); the number of headers read.
SAMPLE_QVCOM_EXPORT int sample_qvcom_reload() {
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    LoadScript(s, ScriptPath());
    int headers = 0;
    for (const auto& name : s.blocks) headers += static_cast<int>(name.second.size());
    return headers;
}

// How often an entry point was called since the last reset (ordinal_4 only for non-null buffers).
SAMPLE_QVCOM_EXPORT int sample_qvcom_calls(int entry) {
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.calls.find(entry);
    return it == s.calls.end() ? 0 : it->second;
}

namespace {
int CopyOut(const std::map<int, std::string>& table, int entry, char* buf, int bufLen) {
    auto it = table.find(entry);
    if (it == table.end()) return -1;
    if (buf && bufLen > 0) {
        const std::size_t n = std::min(it->second.size(), static_cast<std::size_t>(bufLen - 1));
        std::memcpy(buf, it->second.data(), n);
        buf[n] = '\0';
    }
    return static_cast<int>(it->second.size());
}
}  // namespace

// Copies the last arguments of an entry point into buf, cut to fit and NUL-terminated, and
// returns their full length; -1 when it was not called since the last reset.
SAMPLE_QVCOM_EXPORT int sample_qvcom_last_args(int entry, char* buf, int bufLen) {
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    return CopyOut(s.lastArgs, entry, buf, bufLen);
}

// The number of message exchanges since the last reset.
SAMPLE_QVCOM_EXPORT int sample_qvcom_exchange_count() {
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.exchanges.size());
}

// Exchange index (0 the oldest): its code into code and its request document into doc, each
// cut to fit and NUL-terminated (either may be null); the document's full length, or -1 when
// there is no such exchange.
SAMPLE_QVCOM_EXPORT int sample_qvcom_exchange(int index, char* code, int codeLen, char* doc, int docLen) {
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= s.exchanges.size()) return -1;
    const auto& exchange = s.exchanges[static_cast<std::size_t>(index)];
    if (code && codeLen > 0) PutText(code, static_cast<std::size_t>(codeLen), exchange.first);
    if (doc && docLen > 0) PutText(doc, static_cast<std::size_t>(docLen), exchange.second);
    return static_cast<int>(exchange.second.size());
}

// As sample_qvcom_last_args for the last document an entry point received.
SAMPLE_QVCOM_EXPORT int sample_qvcom_last_document(int entry, char* buf, int bufLen) {
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    return CopyOut(s.lastDocuments, entry, buf, bufLen);
}

}  // extern "C"
