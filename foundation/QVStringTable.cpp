/*
 * Cuts delimited text into rows of fields, writes such rows back as text, and converts between
 * tables and property records. Text is split first at the record separator, then each record is
 * split by Fields, which the alias-group text and field lists also go through. Parsing builds its
 * rows aside and swaps them in, while the conversions from records append to whatever the table
 * holds. Converting to records pairs fields with titles by position, so the header row has to come
 * before its data.
 */
#include "foundation/QVStringTable.h"

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/QVBuffer.h"
#include "foundation/QVProperty.h"
#include "foundation/QVPropertyVector.h"
#include "foundation/QVString.h"
#include "foundation/QVStringVector.h"

namespace {

// An empty record or separator makes Split return early, which here means a row with no fields,
// since row starts out empty.
QVStringVector Fields(const std::string& record, const std::string& fieldSeparator, bool keepEmpty) {
    QVStringVector row;
    row.Split(record, fieldSeparator, keepEmpty);
    return row;
}

void AppendRow(QVBuffer& out, const QVStringVector& row, const std::string& fieldSeparator) {
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) out.AppendText(fieldSeparator);
        out.AppendText(row[i]);
    }
}

}  // namespace

QVStringTable::QVStringTable(const std::string& text, const std::string& fieldSeparator,
                             const std::string& recordSeparator) {
    Parse(text, fieldSeparator, recordSeparator);
}

// With text or fieldSeparator empty, the new table simply stays empty.
QVStringTable::QVStringTable(const std::string& text, const std::string& fieldSeparator,
                             const std::string& recordSeparator, bool keepEmptyFields) {
    ParseKeepEmpty(text, fieldSeparator, recordSeparator, keepEmptyFields);
}

QVStringTable::QVStringTable(const QVPropertyVector& records, const std::string& fields,
                             const std::string& separator) {
    FromRecords(records, fields, separator);
}

QVStringTable::QVStringTable(const QVPropertyVector& records, const QVStringTable& columns) {
    FromRecordsByAliases(records, columns);
}

void QVStringTable::Parse(const std::string& text, const std::string& fieldSeparator,
                          const std::string& recordSeparator) {
    QVStringTable result;
    // With empty fields dropped, later ones move left: "1||3" cut at "|" gives two fields, with
    // "3" at index 1. Where position matters, ParseKeepEmpty with keepEmptyFields set holds it at
    // index 2.
    for (const QVString& record : Split(text, recordSeparator, false)) {
        result.push_back(Fields(record, fieldSeparator, false));
    }
    // Swapping last lets text refer to a field of this very table, and leaves the old rows in
    // place if a split throws.
    swap(result);
}

void QVStringTable::ParseKeepEmpty(const std::string& text, const std::string& fieldSeparator,
                                   const std::string& recordSeparator, bool keepEmptyFields) {
    // Parse has no such early return and swaps in whatever it built.
    if (text.empty() || fieldSeparator.empty()) return;
    QVStringTable result;
    for (const QVString& record : Split(text, recordSeparator, false)) {
        result.push_back(Fields(record, fieldSeparator, keepEmptyFields));
    }
    swap(result);
}

void QVStringTable::ParseWithHeader(const std::string& text, std::vector<QVString>& header,
                                    const std::string& fieldSeparator, const std::string& recordSeparator) {
    std::vector<QVString> names;
    std::string body = text;
    if (!text.empty() && text[0] == '#') {
        // The search starts at 1 to step over the "#". An empty separator is ruled out first,
        // because find would match it at 1 and cut the header down to nothing.
        const std::size_t cut = recordSeparator.empty() ? std::string::npos : text.find(recordSeparator, 1);
        if (cut == std::string::npos) {
            names = Fields(text, fieldSeparator, false);
            body.clear();
        } else {
            // For "#A|B;1|2" with ";" as record separator, cut is 4: the three characters from 1
            // give "A|B", and the body starts at 5 with "1|2".
            names = Fields(text.substr(1, cut - 1), fieldSeparator, false);
            body = text.substr(cut + recordSeparator.size());
        }
    }
    Parse(body, fieldSeparator, recordSeparator);
    // Runs even without a "#" line, so names from an earlier call are then replaced by an empty
    // list.
    header.swap(names);
}

QVString QVStringTable::Join(const std::string& fieldSeparator, const std::string& recordSeparator) const {
    QVBuffer out(QVBuffer::kInitialSize, QVBuffer::kGrowSize);
    for (const QVStringVector& row : *this) {
        AppendRow(out, row, fieldSeparator);
        out.AppendText(recordSeparator);
    }
    return out.ToString();
}

QVString QVStringTable::ToString(const std::string& fieldSeparator, const std::string& recordSeparator) const {
    QVBuffer out(QVBuffer::kInitialSize, QVBuffer::kGrowSize);
    for (std::size_t i = 0; i < size(); ++i) {
        if (i > 0) out.AppendText(recordSeparator);
        AppendRow(out, (*this)[i], fieldSeparator);
    }
    return out.ToString();
}

// Nothing is cleared first, so a second call on the same table adds another title row below the
// existing rows.
void QVStringTable::FromRecords(const QVPropertyVector& records, const std::string& fields,
                                const std::string& separator) {
    const QVStringVector names = Fields(fields, separator, false);
    push_back(names);
    for (const QVProperty& record : records) {
        QVStringVector row;
        row.reserve(names.size());
        for (const QVString& name : names) row.push_back(record.Get(name));
        push_back(std::move(row));
    }
}

void QVStringTable::FromRecordsByAliases(const QVPropertyVector& records, const QVStringTable& columns) {
    // A group without names still takes its place, as an empty title and empty values, so
    // that the later columns stay under their titles.
    QVStringVector titles;
    for (const QVStringVector& group : columns) {
        // The group "A|B" is titled B and the group "C" is titled C, though the lookup below still
        // tries A before B.
        titles.push_back(group.size() >= 2 ? group[1] : group.empty() ? QVString() : group[0]);
    }
    push_back(std::move(titles));
    for (const QVProperty& record : records) {
        QVStringVector row;
        for (const QVStringVector& group : columns) {
            QVString value;
            for (const QVString& name : group) {
                value = record.Get(name);
                // The order of names in a group is their priority; if none has a value, the cell
                // stays empty and still holds its column.
                if (!value.empty()) break;
            }
            row.push_back(std::move(value));
        }
        push_back(std::move(row));
    }
}

bool QVStringTable::IsHeaderRow(const QVStringVector& row, QVStringTable names) {
    if (row.empty()) return false;
    const std::string first = Trim(row[0]);
    // Only a first field that is exactly "#" after trimming is refused here; "#A" goes on to the
    // name test.
    if (first.empty() || first == "#") return false;
    // Without names to look for, the first row that gets this far counts as the header.
    if (names.empty()) return true;
    for (const QVStringVector& group : names) {
        for (const QVString& name : group) {
            if (row.Contains(name)) return true;
        }
    }
    return false;
}

void QVStringTable::ToPropertyVector(QVPropertyVector& out, const std::string& headerNames) const {
    // "A|B,C" becomes the groups {A, B} and {C}.
    ToPropertyVector(out, QVStringTable(headerNames, "|", ","));
}

void QVStringTable::ToPropertyVector(QVPropertyVector& out, const QVStringTable& names) const {
    const QVStringVector* header = nullptr;
    for (const QVStringVector& row : *this) {
        if (!header) {
            // The pointer stays valid because this method is const and leaves the rows alone. Once
            // it is set, later rows are not tested again, so a repeated title row is read as data.
            if (IsHeaderRow(row, names)) header = &row;
            continue;
        }
        QVProperty record;
        // Three titles over a row of two fields fill two keys; fields beyond the last title are
        // dropped.
        const std::size_t width = std::min(row.size(), header->size());
        for (std::size_t j = 0; j < width; ++j) {
            const std::string key = Trim((*header)[j]);
            const std::string value = Trim(row[j]);
            if (!key.empty() && !value.empty()) record.Set(key, value);
        }
        if (!record.empty()) out.push_back(std::move(record));
    }
    // Runs over the whole of out, including records it held before the call, and even when no
    // header row was found.
    for (const QVStringVector& group : names) {
        if (group.empty()) continue;
        out.FillFromAlternatives(group[0], std::vector<QVString>(group.begin() + 1, group.end()));
    }
}
