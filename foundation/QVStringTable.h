#pragma once
#include <string>
#include <vector>

#include "foundation/QVString.h"
#include "foundation/QVStringVector.h"

class QVPropertyVector;

// A table of records (rows) and fields, cut from a delimited text whose first line may name
// the columns. Rows need not have equal lengths.
//
// A column-name table holds alias groups, one per row: the canonical name of a column first,
// then other names under which the same column may appear. Its text form is 'A|B,C'.
class QVStringTable : public std::vector<QVStringVector> {
public:
    QVStringTable() = default;
    // As Parse.
    QVStringTable(const std::string& text, const std::string& fieldSeparator, const std::string& recordSeparator);
    // As ParseKeepEmpty.
    QVStringTable(const std::string& text, const std::string& fieldSeparator, const std::string& recordSeparator,
                  bool keepEmptyFields);
    // As FromRecords.
    QVStringTable(const QVPropertyVector& records, const std::string& fields, const std::string& separator);
    // As FromRecordsByAliases.
    QVStringTable(const QVPropertyVector& records, const QVStringTable& columns);

    // Replaces the content: one row per non-empty record, holding its non-empty fields.
    void Parse(const std::string& text, const std::string& fieldSeparator, const std::string& recordSeparator);
    // As Parse, keeping empty fields when asked; an empty text or field separator leaves the
    // table as it is.
    void ParseKeepEmpty(const std::string& text, const std::string& fieldSeparator,
                        const std::string& recordSeparator, bool keepEmptyFields);
    // A first line beginning with "#" gives the column names in header (the "#" dropped, or
    // kept when the text is that line alone); the rest is read as Parse does.
    void ParseWithHeader(const std::string& text, std::vector<QVString>& header, const std::string& fieldSeparator,
                         const std::string& recordSeparator);

    // Every row followed by recordSeparator, the last one too.
    QVString Join(const std::string& fieldSeparator, const std::string& recordSeparator) const;
    // recordSeparator between rows only.
    QVString ToString(const std::string& fieldSeparator, const std::string& recordSeparator) const;

    // Appends a row of the field names listed in fields, then one row of their values per record.
    void FromRecords(const QVPropertyVector& records, const std::string& fields, const std::string& separator);
    // Appends a title row (each group's second name, or its first when alone), then per record
    // and group the value of the first name the record holds with a non-empty value.
    void FromRecordsByAliases(const QVPropertyVector& records, const QVStringTable& columns);

    // Whether row names columns: not a blank or "#" line, and, when names has groups, one of
    // its fields is one of the names.
    static bool IsHeaderRow(const QVStringVector& row, QVStringTable names);

    // Appends one record per row after the first header row (rows before it are skipped),
    // keys from the header and values from the row, both trimmed, empty ones left out; then
    // fills each group's canonical name from its aliases. headerNames is the text form.
    void ToPropertyVector(QVPropertyVector& out, const std::string& headerNames) const;
    void ToPropertyVector(QVPropertyVector& out, const QVStringTable& names) const;
};
