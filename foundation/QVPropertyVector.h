#pragma once
#include <string>
#include <vector>

#include "foundation/QVProperty.h"
#include "foundation/QVString.h"

class QVBuffer;

// A list of records in insertion order, duplicates allowed; its text form puts one record on
// a line. Records are addressed by index from 0; a key's value is what QVProperty::Get gives.
class QVPropertyVector : public std::vector<QVProperty> {
public:
    QVPropertyVector() = default;
    // ParseFast for " ;" and "\r\n" exactly, else ParseGeneral in line mode.
    QVPropertyVector(const std::string& text, const std::string& itemSeparator, const std::string& lineSeparator);

    // Reads " ;" items and CR LF lines. Lines whose first byte other than blank and tab is "#"
    // or ";" are comments; empty and one-byte lines give no record; any other line gives one,
    // empty or not. Returns 0.
    int ParseFast(const std::string& text);
    // Reads lines cut at lineSeparator (at each LF, a CR before it dropped, in line mode with
    // "\r\n" or "\n"), each trimmed: a blank line gives an empty record, a "#" line none, any
    // other one a record read with QVProperty::ParseWithSeparator. Returns the skipped items.
    int ParseGeneral(const std::string& text, const std::string& itemSeparator, const std::string& lineSeparator,
                     bool lineMode);
    // Each record followed by lineSeparator, the last one too.
    QVString ToString(const std::string& itemSeparator, const std::string& lineSeparator, bool withKeys) const;
    void AppendTo(QVBuffer& out, const std::string& itemSeparator, const std::string& lineSeparator,
                  bool withKeys) const;
    // Appends copies of other's records; returns their number.
    int Append(const QVPropertyVector& other);

    // Removes every record that holds key with exactly value.
    void RemoveWhere(const std::string& key, const std::string& value);
    // mode 1: removes the records that contain the whole pattern; mode 0: those that hold at
    // least one of its entries; any other mode removes nothing.
    void RemoveMatching(const QVProperty& pattern, int mode);
    // Removes the records lacking one of keys; removed, when given, is cleared and receives
    // them in order. Returns how many were removed.
    int RemoveMissingKeys(const std::vector<QVString>& keys, QVPropertyVector* removed);
    void RemoveKey(const std::string& key);
    void RemoveKeys(const std::vector<QVString>& keys);

    // Index of the first record whose values of the keys listed in keyList (separated by ",")
    // equal record's; -1 when none, or when the list, record or key list is empty.
    int FindByKeys(const std::string& keyList, const QVProperty& record) const;
    int Find(const std::string& key1, const std::string& value1, const std::string& key2,
             const std::string& value2) const;
    // From start on, the first record whose value of key equals value (exact) or contains it.
    int FindFrom(const std::string& key, const std::string& value, unsigned start, bool exact) const;
    // The records for which QVProperty::Contains(pattern) equals keepMatching, in order.
    QVPropertyVector Filter(const QVProperty& pattern, bool keepMatching) const;

    // Sorts in place by the keys, earlier keys first, a non-zero flag meaning descending for
    // its key; records lacking a key go to the end in their old order. Not stable.
    void SortByKeys(const std::vector<QVString>& keys, const std::vector<int>& descending);
    void SortByKeys(const std::vector<QVString>& keys, int descending);
    // flags holds one flag per key.
    void SortByKeys(const std::vector<QVString>& keys, const int* flags);
    void SortByKey(const std::string& key, int descending);

    // QVProperty::ReplaceInValues on every record; returns the number of records.
    int ReplaceInValues(const std::string& from, const std::string& to);
    // out[value of keyField] = value of valueField for each record in order; returns the count.
    int ToProperty(QVProperty& out, const std::string& keyField, const std::string& valueField) const;
    // Where target is empty, takes the value of the first alternative the record holds with a
    // non-empty value.
    void FillFromAlternatives(const std::string& target, const std::vector<QVString>& alternatives);
    // The same for several targets: 'T1|A1|A2,T2|B1' (target first in each group).
    void FillFromAlternatives(const std::string& groups);
    // Whether the list is not empty and every record has a non-empty value for every key.
    bool AllHaveValues(const std::vector<QVString>& keys) const;
    bool AllHaveValues(const std::string& keys) const;
    // Exchanges two records; false, with no change, for an index out of range or a == b.
    bool Swap(unsigned a, unsigned b);

    // "#" and the header record on a line of its own when the header is not empty, then the
    // records as ToString writes them.
    QVString ToStringWithHeader(const QVProperty& header, const std::string& itemSeparator,
                                const std::string& lineSeparator) const;
};

// Reader of ToStringWithHeader's form: a first line beginning with "#" is the header; the rest
// is read with QVPropertyVector::ParseGeneral in line mode. A "#" text without a line separator
// gives no header and no records.
void ParseRecordsWithHeader(const std::string& text, QVPropertyVector& records, QVProperty& header,
                            const std::string& itemSeparator, const std::string& lineSeparator);

// The number of items in a whole list text that the readers would skip; -1 when the text or
// a separator is empty.
int CountInvalidItemsInList(const std::string& text, const std::string& itemSeparator,
                            const std::string& lineSeparator);
