/*
 * Reads, writes, compares and filters a record of key and value texts kept in key order. There are
 * two readers: Parse scans the bytes once for the fixed " ;" form, and ParseWithSeparator splits
 * at a separator the caller names and counts what it skips. Both build a separate record and swap
 * it in, and both turn line-break markers back into line breaks, which AppendTo writes as markers
 * again. LoadFile and SaveFile use the same machinery with one entry per line.
 */
#include "foundation/QVProperty.h"

#include <sys/stat.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "foundation/QVBuffer.h"
#include "foundation/QVString.h"

namespace {

constexpr char kBlank = ' ';

// Both markers start with these bytes; most values hold neither, so they skip the replace.
constexpr char kMarkerStart[] = "<+";

std::string DecodeLineBreaks(std::string value) {
    if (value.find(kMarkerStart) == std::string::npos) return value;
    return ReplaceAll(ReplaceAll(value, QVCrlfMarker, "\r\n"), QVLfMarker, "\n");
}

// CR LF first, then every remaining LF; a lone CR stays as it is.
void AppendEncoded(QVBuffer& out, const std::string& value) {
    const char* data = value.data();
    const std::size_t n = value.size();
    // First byte not yet copied. Plain stretches are copied in one go when a line break or the end
    // is reached: "a\r\nb" gives "a", the CR LF marker, then "b".
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const bool crlf = data[i] == '\r' && i + 1 < n && data[i + 1] == '\n';
        if (!crlf && data[i] != '\n') continue;
        out.AppendBytes(data + runStart, i - runStart);
        out.AppendText(crlf ? QVCrlfMarker : QVLfMarker);
        // Steps over the LF of the pair, which would otherwise get a marker of its own on the next
        // pass.
        if (crlf) ++i;
        runStart = i + 1;
    }
    out.AppendBytes(data + runStart, n - runStart);
}

// One piece of the separator form: trimmed, split at the first "=", key trimmed and not
// empty. value may be null when only the check is wanted.
bool ReadSeparatedItem(const std::string& piece, std::string* key, std::string* value) {
    // key must not be null, and it may be overwritten even when the result is false, so callers
    // use it only after true.
    const std::string item = Trim(piece);
    if (item.empty()) return false;
    const std::size_t equal = item.find('=');
    if (equal == std::string::npos) return false;
    *key = Trim(item.substr(0, equal));
    if (key->empty()) return false;
    // Trim runs after decoding here, so it also sees the line breaks that the markers stood for;
    // Parse trims first and keeps them.
    if (value) *value = Trim(DecodeLineBreaks(item.substr(equal + 1)));
    return true;
}

std::vector<QVString> CommaList(const std::string& names) { return Split(names, ",", false); }

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

QVProperty::QVProperty(const std::string& text) { Parse(text); }

QVProperty::QVProperty(const std::string& text, const std::string& separator) {
    ParseWithSeparator(text, separator);
}

void QVProperty::Parse(const std::string& text) {
    // Built aside so that text may be one of this record's own values.
    QVProperty result;
    const std::size_t n = text.size();
    bool keyBegun = false;
    bool equalSeen = false;
    bool valueBegun = false;
    std::size_t keyStart = 0;
    std::size_t keyEnd = 0;
    std::size_t valueStart = 0;
    std::size_t lastNonBlank = 0;

    // Stores the item only when it has both a key and "="; text without "=" and items such as "=x"
    // vanish silently. A key met again takes the later value. The flags are reset either way, so
    // the positions left from this item are not used for the next.
    auto endItem = [&]() {
        if (keyBegun && equalSeen) {
            QVString key(text.substr(keyStart, keyEnd - keyStart + 1));
            std::string value;
            if (valueBegun) value = DecodeLineBreaks(text.substr(valueStart, lastNonBlank - valueStart + 1));
            result[std::move(key)] = std::move(value);
        }
        keyBegun = equalSeen = valueBegun = false;
    };

    // Trace of "a = b c ;d=e": the key is byte 0, "=" at 2 fixes keyEnd at 0, the value runs from
    // 4 to 6 as "b c", and the ";" at 8 ends the item because a blank precedes it. In "a=1;b=2" no
    // blank precedes the ";", so the whole "1;b=2" is the value of a. Only the space counts as
    // blank here; a tab is content.
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (!equalSeen && c == '=') {
            equalSeen = true;
            keyEnd = lastNonBlank;  // meaningful only when the key has begun
        } else if (c == ';' && i > 0 && text[i - 1] == kBlank) {
            endItem();
        } else if (c != kBlank) {
            lastNonBlank = i;
            if (!equalSeen && !keyBegun) {
                keyBegun = true;
                keyStart = i;
            } else if (equalSeen && !valueBegun) {
                valueBegun = true;
                valueStart = i;
            }
        }
    }
    // The last item has no " ;" after it and is stored here.
    endItem();
    swap(result);
}

int QVProperty::ParseWithSeparator(const std::string& text, const std::string& separator) {
    // On -1 the record keeps its old content, whereas any other result means it was replaced,
    // possibly by an empty one.
    if (text.empty() || separator.empty()) return -1;
    QVProperty result;
    int skipped = 0;
    std::string key;
    std::string value;
    for (const QVString& piece : Split(text, separator, false)) {
        if (ReadSeparatedItem(piece, &key, &value)) {
            result[QVString(key)] = value;
        } else {
            // For "a=1 ;b ;=2" with separator " ;" the record holds only a, and the result is 2:
            // one piece lacks "=", the other a key.
            ++skipped;
        }
    }
    swap(result);
    return skipped;
}

// Applies the same item test as ParseWithSeparator without storing anything, so both return the
// same number for the same arguments.
int CountInvalidItems(const std::string& text, const std::string& separator) {
    if (text.empty() || separator.empty()) return -1;
    int invalid = 0;
    std::string key;
    for (const QVString& piece : Split(text, separator, false)) {
        if (!ReadSeparatedItem(piece, &key, nullptr)) ++invalid;
    }
    return invalid;
}

bool QVProperty::LoadFile(const std::string& path, bool clearFirst) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    // Only a regular file has a length to read; a folder opens but cannot be read.
    struct stat info {};
    if (fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    if (!bytes.empty() && std::fread(&bytes[0], 1, bytes.size(), file.get()) != bytes.size()) return false;
    // The content counts only up to its first NUL byte.
    const std::size_t nul = bytes.find('\0');
    if (nul != std::string::npos) bytes.resize(nul);

    QVProperty loaded;
    // The result is ignored: an empty file gives -1 and an empty record, and the load still
    // succeeds. All failures return before this point, so the record changes only after a complete
    // read.
    loaded.ParseWithSeparator(bytes, "\r\n");
    if (clearFirst) clear();
    // Where both have a key, the value from the file wins.
    Merge(loaded);
    return true;
}

bool QVProperty::SaveFile(const std::string& path, bool plusMode) const {
    // Line breaks inside values are written as markers, so they cannot be mistaken for the CR LF
    // between entries that LoadFile splits at.
    const std::string text = ToString("\r\n", false, true);
    std::FILE* file = std::fopen(path.c_str(), plusMode ? "w+b" : "wb");
    if (!file) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Buffered bytes reach the file only on close, so its failure is a short write too.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

QVString QVProperty::ToString(const std::string& separator, bool trailingSeparator, bool withKeys) const {
    QVBuffer out(QVBuffer::kInitialSize, QVBuffer::kGrowSize);
    AppendTo(out, separator, trailingSeparator, withKeys);
    return out.ToString();
}

void QVProperty::AppendTo(QVBuffer& out, const std::string& separator, bool trailingSeparator,
                          bool withKeys) const {
    // The separator goes before every entry but the first. An empty record therefore writes
    // nothing, or just one separator when trailingSeparator is set.
    bool first = true;
    for (const auto& entry : *this) {
        if (!first) out.AppendText(separator);
        first = false;
        if (withKeys) {
            out.AppendText(entry.first);
            out.AppendByte('=');
        }
        AppendEncoded(out, entry.second);
    }
    if (trailingSeparator) out.AppendText(separator);
}

QVString QVProperty::Get(const std::string& key) const {
    const auto it = find(key);
    return it == end() ? QVString() : it->second;
}

void QVProperty::Set(const std::string& key, const std::string& value) { (*this)[key] = value; }

bool QVProperty::Has(const std::string& key) const { return find(key) != end(); }

QVString QVProperty::GetNoCase(const std::string& key) const {
    const std::string wanted = ToLower(key);
    for (const auto& entry : *this) {
        // Comparing lengths first saves the lowercase copy for most mismatches. With both "ID" and
        // "id" present, "ID" is found, since uppercase letters sort first.
        if (entry.first.size() == wanted.size() && ToLower(entry.first) == wanted) return entry.second;
    }
    return QVString();
}

QVString QVProperty::FindKeyByValue(const std::string& value) const {
    for (const auto& entry : *this) {
        if (entry.second == value) return entry.first;
    }
    return QVString();
}

void QVProperty::Merge(const QVProperty& other) {
    if (&other == this) return;
    for (const auto& entry : other) (*this)[entry.first] = entry.second;
}

// True when every entry of other is here with an equal value; extra entries here do not matter,
// and an empty other is always contained.
bool QVProperty::Contains(const QVProperty& other) const {
    for (const auto& entry : other) {
        const auto it = find(entry.first);
        if (it == end() || it->second != entry.second) return false;
    }
    return true;
}

bool QVProperty::HasAll(const std::vector<QVString>& keys) const {
    for (const QVString& key : keys) {
        if (!Has(key)) return false;
    }
    return true;
}

// Stricter than HasAll, since a key with an empty value fails too. An empty list passes both.
bool QVProperty::HasValues(const std::vector<QVString>& keys) const {
    for (const QVString& key : keys) {
        const auto it = find(key);
        if (it == end() || it->second.empty()) return false;
    }
    return true;
}

bool QVProperty::HasValues(const std::string& keys) const { return HasValues(CommaList(keys)); }

void QVProperty::TrimValues() {
    for (auto& entry : *this) entry.second = Trim(entry.second);
}

void QVProperty::TrimKeys() {
    QVProperty result;
    // Map keys cannot be changed in place, hence the second record. When two keys become equal,
    // the later in key order wins: of " a" and "a", the value of "a" stays.
    for (const auto& entry : *this) result[Trim(entry.first)] = entry.second;
    swap(result);
}

void QVProperty::TrimAll() {
    TrimValues();
    TrimKeys();
}

void QVProperty::ReplaceInValues(const std::string& from, const std::string& to) {
    for (auto& entry : *this) entry.second = ReplaceAll(entry.second, from, to);
}

void QVProperty::KeepKeysOf(const QVProperty& other) {
    if (&other == this) return;
    for (auto it = begin(); it != end();) {
        // erase returns the entry after the removed one, which keeps the walk valid.
        it = other.Has(it->first) ? std::next(it) : erase(it);
    }
}

void QVProperty::KeepKeys(const std::string& names) {
    QVProperty wanted;
    // Only the keys of wanted matter, so the values are left empty. If names yields no key, every
    // entry is removed.
    for (const QVString& name : CommaList(names)) wanted.Set(name, "");
    KeepKeysOf(wanted);
}

QVProperty QVProperty::ToUpperKeys() const {
    QVProperty result;
    // Keys differing only in case collapse into one with the last value in key order: for "ID" and
    // "id" that of "id", the opposite choice to GetNoCase.
    for (const auto& entry : *this) result[ToUpper(entry.first)] = entry.second;
    return result;
}

int QVProperty::CompareByKeys(const std::vector<QVString>& keys, const std::vector<int>& descending,
                              const QVProperty& other) const {
    // 3 means not comparable. All keys are checked in both records before any value is compared,
    // so the find calls below cannot return end().
    if (keys.empty() || descending.size() != keys.size()) return 3;
    for (const QVString& key : keys) {
        if (!Has(key) || !other.Has(key)) return 3;
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // std::string::compare orders bytes as unsigned values, as the key order does.
        const int order = find(keys[i])->second.compare(other.find(keys[i])->second);
        // 2 means this record comes first in the requested direction, 0 that the other does, and 1
        // that all keys are equal. The first differing key decides. Values compare as text, so
        // "10" against "9" gives 2 ascending and 0 descending.
        if (order > 0) return descending[i] != 0 ? 2 : 0;
        if (order < 0) return descending[i] != 0 ? 0 : 2;
    }
    return 1;
}
