#include "foundation/LogMask.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "platform/HttpClient.h"

namespace {

// Secrets whose key does not end in "PWD" or "PW"; add new ones here.
const char* const kSecretInitKeys[] = {
    "LGNPWD", "ICCPWD", "PASSWD", "SENPWD", "SFTPPW", "TRSPWD", "SFTPCP", "PRIKEY", "USERPASSWORD",
};

// JSON members that hold a secret beyond the keys above.
const char* const kSecretJsonMembers[] = {"PASSWORD"};

// Secrets a bank handed out (AddLogSecret): the shortest taken, and how many are kept.
constexpr std::size_t kMinAddedSecret = 6;
constexpr std::size_t kMaxAddedSecrets = 64;

const char* const kMaskText = "******";
constexpr std::size_t kMaxMaskLength = 511;

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIgnoringCase(const char* a, const char* b, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    }
    return true;
}

// Whether text holds name at pos, without regard to ASCII letter case.
bool HasNameAt(const std::string& text, std::size_t pos, const std::string& name) {
    if (pos > text.size() || text.size() - pos < name.size()) return false;
    return SameIgnoringCase(text.data() + pos, name.data(), name.size());
}

// The key of length bytes at key; looked at for every "=" of a log text, so nothing is copied.
bool IsSecretKey(const char* key, std::size_t length) {
    for (const char* secret : kSecretInitKeys) {
        if (length == std::strlen(secret) && SameIgnoringCase(key, secret, length)) return true;
    }
    for (const char* suffix : {"PWD", "PW"}) {
        const std::size_t n = std::strlen(suffix);
        if (length >= n && SameIgnoringCase(key + length - n, suffix, n)) return true;
    }
    return false;
}

bool IsKeyChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool IsBlankOrControl(char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
}

// A key right after "?", "&" or "&amp;" is a query key: its value ends where a query value does.
bool IsQueryKey(const std::string& text, std::size_t keyBegin) {
    if (keyBegin == 0) return false;
    const char before = text[keyBegin - 1];
    return before == '?' || before == '&' || (keyBegin >= 5 && text.compare(keyBegin - 5, 5, "&amp;") == 0);
}

std::size_t QueryValueEnd(const std::string& text, std::size_t from) {
    std::size_t i = from;
    while (i < text.size() && !IsBlankOrControl(text[i]) && std::strchr("&#<\"'", text[i]) == nullptr) ++i;
    return i;
}

// A record value may hold blanks; it ends at the item separator, the line's end or an end tag.
std::size_t RecordValueEnd(const std::string& text, std::size_t from) {
    std::size_t i = from;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') break;
        if (c == ' ' && i + 1 < text.size() && text[i + 1] == ';') break;
        if (c == '<' && i + 1 < text.size() && text[i + 1] == '/') break;
    }
    return i;
}

std::size_t LineEnd(const std::string& text, std::size_t from) {
    const std::size_t end = text.find_first_of("\r\n", from);
    return end == std::string::npos ? text.size() : end;
}

std::vector<std::string> TagNames(const std::string& tags) {
    std::vector<std::string> names;
    for (const QVString& piece : Split(tags, "|", false)) {
        const std::string name = QVString(piece).Trim();
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

// The names of tags, split once per thread while the setting stays the same: every log entry
// passes here with the same setting.
const std::vector<std::string>& CachedTagNames(const std::string& tags) {
    struct Names {
        bool valid = false;
        std::string tags;
        std::vector<std::string> names;
    };
    thread_local Names last;
    if (!last.valid || last.tags != tags) {
        last.names = TagNames(tags);
        last.tags = tags;
        last.valid = true;
    }
    return last.names;
}

// Position of the end tag of name at or after from ("</" + name, blanks, ">"), and in *after
// the position just past it; npos when there is none.
std::size_t FindEndTag(const std::string& text, std::size_t from, const std::string& name, std::size_t* after) {
    for (std::size_t pos = text.find("</", from); pos != std::string::npos; pos = text.find("</", pos + 2)) {
        if (!HasNameAt(text, pos + 2, name)) continue;
        std::size_t i = pos + 2 + name.size();
        while (i < text.size() && IsBlankOrControl(text[i])) ++i;
        if (i < text.size() && text[i] == '>') {
            *after = i + 1;
            return pos;
        }
    }
    return std::string::npos;
}

// The index in names of the start tag at lt ("<" + name, then ">", "/" or a blank), or -1.
int StartTagName(const std::string& text, std::size_t lt, const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        if (!HasNameAt(text, lt + 1, name)) continue;
        const std::size_t next = lt + 1 + name.size();
        if (next < text.size() && (text[next] == '>' || text[next] == '/' || IsBlankOrControl(text[next]))) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Whether a start tag of names[index] begins in [from, to).
bool HasStartTagBetween(const std::string& text, std::size_t from, std::size_t to,
                        const std::vector<std::string>& names, int index) {
    for (std::size_t lt = text.find('<', from); lt < to; lt = text.find('<', lt + 1)) {
        if (StartTagName(text, lt, names) == index) return true;
    }
    return false;
}

std::string MaskPositions(const std::string& input, const std::string& positions, const std::string& logName,
                          const std::string& bankVersion) {
    std::string text = input;
    for (const QVString& entry : Split(positions, "|", false)) {
        const std::vector<QVString> fields = Split(entry, ",", false);
        if (fields.size() < 4) continue;
        if (fields[0] != logName.substr(0, 3) || fields[1] != bankVersion) continue;
        std::vector<QVString> lines;
        SplitLines(text, lines, false);
        if (lines.size() < 2) break;
        const int start = fields[2].ToInt();
        const int length = fields[3].ToInt();
        const std::string& line = lines[1];
        if (start < 0 || length <= 0 || static_cast<std::size_t>(start) >= line.size()) continue;
        const std::string piece = line.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
        const std::size_t blanks = static_cast<std::size_t>(length >= 6 ? length - 6 : 6 - length);
        std::string mask = kMaskText + std::string(blanks, ' ');
        if (mask.size() > kMaxMaskLength) mask.resize(kMaxMaskLength);
        text = ReplaceAll(text, piece, mask);
    }
    return text;
}

}  // namespace

bool IsSecretInitKey(const std::string& key) { return IsSecretKey(key.data(), key.size()); }

namespace {

// Appends to out what text holds from copied up to begin, then the mask for [begin, end).
void AppendMasked(const std::string& text, std::size_t& copied, std::size_t begin, std::size_t end,
                  std::string& out) {
    if (out.empty()) out.reserve(text.size());
    out.append(text, copied, begin - copied).append(kMaskText);
    copied = end;
}

// The end of a masking pass: false when nothing was masked, else out completed with the rest.
bool FinishMasked(const std::string& text, std::size_t copied, std::string& out) {
    if (copied == 0) return false;
    out.append(text, copied, std::string::npos);
    return true;
}

bool IsSecretJsonMember(const char* name, std::size_t length) {
    if (IsSecretKey(name, length)) return true;
    for (const char* secret : kSecretJsonMembers) {
        if (length == std::strlen(secret) && SameIgnoringCase(name, secret, length)) return true;
    }
    return false;
}

// Where the JSON value that starts at from ends: at the closing quote of a string (its
// escapes skipped; the line's end when it has none), or where a bare value ends.
std::size_t JsonValueEnd(const std::string& text, std::size_t from, bool quoted) {
    std::size_t i = from;
    if (quoted) {
        for (; i < text.size() && text[i] != '"' && text[i] != '\r' && text[i] != '\n'; ++i) {
            if (text[i] == '\\' && i + 1 < text.size()) ++i;
        }
        return i;
    }
    while (i < text.size() && !IsBlankOrControl(text[i]) && std::strchr(",}]\"", text[i]) == nullptr) ++i;
    return i;
}

// The masked text into out; false when nothing was masked (out then holds nothing of use).
bool MaskJsonMembersInto(const std::string& text, std::string& out) {
    if (text.find("\":") == std::string::npos && text.find("\" :") == std::string::npos) return false;
    out.clear();
    std::size_t copied = 0;
    for (std::size_t quote = text.find('"'); quote != std::string::npos; quote = text.find('"', quote + 1)) {
        if (quote < copied) continue;
        // A member name: "name" then blanks and ":".
        const std::size_t nameEnd = text.find('"', quote + 1);
        if (nameEnd == std::string::npos) break;
        std::size_t at = nameEnd + 1;
        while (at < text.size() && text[at] == ' ') ++at;
        if (at >= text.size() || text[at] != ':' ||
            !IsSecretJsonMember(text.data() + quote + 1, nameEnd - quote - 1)) {
            continue;
        }
        ++at;
        while (at < text.size() && text[at] == ' ') ++at;
        const bool quoted = at < text.size() && text[at] == '"';
        const std::size_t valueBegin = quoted ? at + 1 : at;
        const std::size_t valueEnd = JsonValueEnd(text, valueBegin, quoted);
        quote = valueEnd;
        if (valueBegin >= valueEnd || text.compare(valueBegin, valueEnd - valueBegin, kMaskText) == 0) continue;
        AppendMasked(text, copied, valueBegin, valueEnd, out);
    }
    return FinishMasked(text, copied, out);
}

struct AddedSecrets {
    std::mutex lock;
    std::shared_ptr<const std::vector<std::string>> texts = std::make_shared<std::vector<std::string>>();
    // Counts changes of texts (0: none added yet), so that every log entry of a thread reads
    // its own copy and takes the lock only after a change.
    std::atomic<std::uint64_t> version{0};
};

AddedSecrets& Added() {
    static AddedSecrets* added = new AddedSecrets;  // never destroyed: logging may outlive statics
    return *added;
}

// The masked text into out; false when nothing was masked (out then holds nothing of use).
bool MaskAddedSecretsInto(const std::string& text, std::string& out) {
    AddedSecrets& added = Added();
    const std::uint64_t version = added.version.load(std::memory_order_acquire);
    if (version == 0) return false;
    struct Copy {
        std::uint64_t version = 0;
        std::shared_ptr<const std::vector<std::string>> texts;
    };
    thread_local Copy copy;
    if (copy.version != version) {
        std::lock_guard<std::mutex> hold(added.lock);
        copy.texts = added.texts;
        copy.version = added.version.load(std::memory_order_relaxed);
    }
    bool masked = false;
    for (const std::string& secret : *copy.texts) {
        const std::string& current = masked ? out : text;
        if (current.find(secret) == std::string::npos) continue;
        std::string next = ReplaceAll(current, secret, kMaskText);
        out.swap(next);
        masked = true;
    }
    return masked;
}

// The masked text into out; false when nothing was masked (out then holds nothing of use).
bool MaskSecretValuesInto(const std::string& text, std::string& out) {
    std::size_t eq = text.find('=');
    if (eq == std::string::npos) return false;
    out.clear();
    std::size_t copied = 0;  // text before this is in out
    for (; eq != std::string::npos; eq = text.find('=', eq + 1)) {
        if (eq < copied) continue;
        std::size_t keyEnd = eq;
        while (keyEnd > copied && text[keyEnd - 1] == ' ') --keyEnd;
        std::size_t keyBegin = keyEnd;
        while (keyBegin > copied && IsKeyChar(text[keyBegin - 1])) --keyBegin;
        if (keyBegin == keyEnd || !IsSecretKey(text.data() + keyBegin, keyEnd - keyBegin)) continue;
        std::size_t valueBegin = eq + 1;
        std::size_t valueEnd;
        if (IsQueryKey(text, keyBegin)) {
            valueEnd = QueryValueEnd(text, valueBegin);
        } else {
            // Blanks before a record value are no part of it; the one before " ;" ends it.
            while (valueBegin < text.size() && text[valueBegin] == ' ' &&
                   !(valueBegin + 1 < text.size() && text[valueBegin + 1] == ';')) {
                ++valueBegin;
            }
            const char quote = valueBegin < text.size() ? text[valueBegin] : '\0';
            if (quote == '"' || quote == '\'') {
                ++valueBegin;
                valueEnd = text.find(quote, valueBegin);
                if (valueEnd == std::string::npos) valueEnd = LineEnd(text, valueBegin);
            } else {
                valueEnd = RecordValueEnd(text, valueBegin);
            }
        }
        if (valueBegin >= valueEnd || text[valueBegin] == '=') continue;
        AppendMasked(text, copied, valueBegin, valueEnd, out);
    }
    return FinishMasked(text, copied, out);
}

// The masked text into out; false when nothing was masked (out then holds nothing of use).
bool MaskTaggedElementsInto(const std::string& text, const std::vector<std::string>& names, std::string& out) {
    if (names.empty() || text.find('<') == std::string::npos) return false;
    out.clear();
    // The end tag found last for each name serves every start tag before it, and a name once
    // without an end tag has none further on either: the text is read about once.
    std::vector<std::size_t> endTags(names.size(), 0), afterEndTags(names.size(), 0);
    std::vector<bool> unclosed(names.size(), false);
    std::size_t copied = 0;
    std::size_t pos = 0;
    std::size_t gt = 0;  // the first ">" after the last start tag looked at
    for (std::size_t lt = text.find('<'); lt != std::string::npos; lt = text.find('<', pos)) {
        // A start tag left alone may hold the next one: go on right after its "<".
        pos = lt + 1;
        const int index = StartTagName(text, lt, names);
        if (index < 0 || unclosed[index]) continue;
        const std::string& name = names[index];
        // A ">" inside an attribute value would end the tag early; the secret after it is
        // still inside the masked content.
        if (gt <= lt) gt = text.find('>', lt + 1 + name.size());
        if (gt == std::string::npos) break;
        if (endTags[index] <= gt) {
            endTags[index] = FindEndTag(text, gt + 1, name, &afterEndTags[index]);
            if (endTags[index] == std::string::npos) {
                unclosed[index] = true;
                continue;
            }
        }
        const std::size_t endTag = endTags[index];
        const std::size_t afterEnd = afterEndTags[index];
        // An empty-element tag is left alone when the end tag belongs to a later element; in
        // a text that is not well-formed the "/" may be anything, so the content is masked.
        if (text[gt - 1] == '/' && HasStartTagBetween(text, lt + 1, endTag, names, index)) continue;
        if (out.empty()) out.reserve(text.size());
        out.append(text, copied, gt + 1 - copied).append(kMaskText);
        copied = endTag;
        pos = afterEnd;
    }
    if (copied == 0) return false;
    out.append(text, copied, std::string::npos);
    return true;
}

}  // namespace

std::string MaskSecretValues(const std::string& text) {
    std::string out;
    return MaskSecretValuesInto(text, out) ? out : text;
}

std::string MaskTaggedElements(const std::string& text, const std::string& tags) {
    if (tags.empty() || text.find('<') == std::string::npos) return text;
    std::string out;
    return MaskTaggedElementsInto(text, TagNames(tags), out) ? out : text;
}

void AddLogSecret(const std::string& secret) {
    if (secret.size() < kMinAddedSecret || secret.find('*') != std::string::npos) return;
    AddedSecrets& added = Added();
    std::lock_guard<std::mutex> hold(added.lock);
    for (const std::string& known : *added.texts) {
        if (known == secret) return;
    }
    auto texts = std::make_shared<std::vector<std::string>>(*added.texts);
    if (texts->size() == kMaxAddedSecrets) texts->erase(texts->begin());
    texts->push_back(secret);
    // Longer ones first, so that one secret holding another is masked whole.
    std::stable_sort(texts->begin(), texts->end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    added.texts = texts;
    added.version.fetch_add(1, std::memory_order_release);
}

std::string HiddenContentText(std::size_t bytes) { return "文件内容日志中不显示(" + std::to_string(bytes) + "字节)"; }

std::string HiddenLoginText(std::size_t bytes) { return "登录报文日志中不显示(" + std::to_string(bytes) + "字节)"; }

std::string MaskJsonMembers(const std::string& text) {
    std::string out;
    return MaskJsonMembersInto(text, out) ? out : text;
}

std::string MaskSecrets(const std::string& text) {
    // A value masked up to its "&" can leave a "scheme://...@" shape that the URL step masks,
    // so the steps run again until none finds more: a masked line masks to itself.
    std::string current = text;
    for (int round = 0; round < 4; ++round) {
        std::string next = MaskJsonMembers(MaskSecretValues(platform::MaskUrlUserInfo(current)));
        std::string added;
        if (MaskAddedSecretsInto(next, added)) next.swap(added);
        if (next == current) break;
        current.swap(next);
    }
    return current;
}

const std::string& MaskedLogText(const std::string& text, std::string& scratch, const std::string& tags,
                                 const std::string& positions, const std::string& logName,
                                 const std::string& bankVersion) {
    // Each step reads the text of the one before and writes only when it masks something.
    const std::string* current = &text;
    std::string out;
    auto take = [&](std::string& masked) {
        scratch.swap(masked);
        current = &scratch;
    };
    // The init line shows the record's values; its secrets are masked by key.
    if (!tags.empty() && text.find('<') != std::string::npos && text.find("[Init]:") == std::string::npos &&
        MaskTaggedElementsInto(*current, CachedTagNames(tags), out)) {
        take(out);
    }
    if (!positions.empty() && logName.size() >= 3 && current->find("[Request]:") != std::string::npos) {
        std::string masked = MaskPositions(*current, positions, logName, bankVersion);
        if (masked != *current) take(masked);
    }
    if (current->find("://") != std::string::npos) {
        std::string masked = platform::MaskUrlUserInfo(*current);
        if (masked != *current) take(masked);
    }
    if (MaskSecretValuesInto(*current, out)) take(out);
    if (MaskJsonMembersInto(*current, out)) take(out);
    if (MaskAddedSecretsInto(*current, out)) take(out);
    return *current;
}

std::string MaskLogText(const std::string& input, const std::string& tags, const std::string& positions,
                        const std::string& logName, const std::string& bankVersion) {
    std::string scratch;
    return MaskedLogText(input, scratch, tags, positions, logName, bankVersion);
}
