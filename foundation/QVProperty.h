#pragma once
#include <string>
#include <vector>

#include "foundation/QVMap.h"
#include "foundation/QVString.h"

class QVBuffer;

// Item separator of the record text form: a blank, then ";".
inline const std::string QVItemSeparator = " ;";
// Line separator of the record-list and INI text forms.
inline const std::string QVLineSeparator = "\r\n";
// Stand for CR LF and for a lone LF inside a written value, so a record stays on one line.
inline const QVString QVCrlfMarker = "<+Rx7Ytsc/>";
inline const QVString QVLfMarker = "<+Nx7Ytsc/>";

// A record of named text values, keys in ascending byte order. Its standard text form is
// 'KEY=value ;KEY=value' (see Parse and ToString). Readers never fail: what they cannot read
// they skip. A record may be read by several threads at once but changed by none meanwhile.
class QVProperty : public QVMap<QVString, QVString> {
public:
    QVProperty() = default;
    // As Parse.
    explicit QVProperty(const std::string& text);
    // As ParseWithSeparator.
    QVProperty(const std::string& text, const std::string& separator);
    QVProperty(const QVProperty&) = default;
    QVProperty(QVProperty&&) = default;
    QVProperty& operator=(const QVProperty&) = default;
    QVProperty& operator=(QVProperty&&) = default;
    ~QVProperty() override = default;

    // Replaces the content by the items of the standard text form. Only a ";" right after a
    // blank ends an item; the first "=" splits key and value; blanks around both are dropped;
    // items without a key or without "=" are skipped; markers in values become line breaks.
    void Parse(const std::string& text);
    // Replaces the content by the items found between occurrences of separator (at each LF,
    // a CR before it dropped, when separator is "\r\n" or "\n"). Returns how many items were
    // skipped, or -1, leaving the record as it was, when text or separator is empty.
    int ParseWithSeparator(const std::string& text, const std::string& separator);

    // One "key=value" line per entry, CR LF between lines. Both return false on any failure
    // (open, short read or write); a failed load leaves the record unchanged. The loaded text
    // ends at its first NUL byte.
    bool LoadFile(const std::string& path, bool clearFirst);
    bool SaveFile(const std::string& path, bool plusMode) const;

    // Entries in key order with separator between them (and once more at the end when
    // trailingSeparator); CR LF and LF in values are written as the markers. (" ;", false,
    // true) gives the standard text form.
    QVString ToString(const std::string& separator, bool trailingSeparator, bool withKeys) const;
    // Appends the same text as ToString to out.
    void AppendTo(QVBuffer& out, const std::string& separator, bool trailingSeparator, bool withKeys) const;

    // The value, or the empty text when the key is absent; never inserts.
    QVString Get(const std::string& key) const;
    void Set(const std::string& key, const std::string& value);
    bool Has(const std::string& key) const;
    // Value of the first entry in key order whose key equals key with ASCII case ignored.
    QVString GetNoCase(const std::string& key) const;
    // The first key in key order holding value; the empty text when none.
    QVString FindKeyByValue(const std::string& value) const;
    // Copies every entry of other here; other's values win on equal keys.
    void Merge(const QVProperty& other);
    // Whether every entry of other is here with an equal value.
    bool Contains(const QVProperty& other) const;
    bool HasAll(const std::vector<QVString>& keys) const;
    // Whether every key has a non-empty value; the text form lists the keys separated by ",".
    bool HasValues(const std::vector<QVString>& keys) const;
    bool HasValues(const std::string& keys) const;
    void TrimValues();
    // On keys that trim to the same text, the one later in the old key order wins.
    void TrimKeys();
    void TrimAll();
    void ReplaceInValues(const std::string& from, const std::string& to);
    // Removes every entry whose key other lacks.
    void KeepKeysOf(const QVProperty& other);
    // Keeps only the keys named in a text separated by ",".
    void KeepKeys(const std::string& names);
    // A copy with ASCII upper-case keys; on a collision the later key in the old order wins.
    QVProperty ToUpperKeys() const;

    // Orders this record against other by the values of keys, earlier keys first; a non-zero
    // flag means descending for its key. 0: this belongs behind other, 2: in front of it,
    // 1: equal on every key, 3: cannot compare (no keys, a key missing, flag count differs).
    int CompareByKeys(const std::vector<QVString>& keys, const std::vector<int>& descending,
                      const QVProperty& other) const;
};

// The number of items ParseWithSeparator would skip in text; -1 when text or separator is empty.
int CountInvalidItems(const std::string& text, const std::string& separator);
