#pragma once
#include <string>
#include <vector>

#include "foundation/QVIniAncestor.h"
#include "foundation/QVProperty.h"
#include "foundation/QVPropertyVector.h"
#include "foundation/QVString.h"

// Sections that each hold a list of records: the message type of the back-end exchange and of
// the file-exchange connectors. Record indexes count from 0 within a section. Text form:
//   [name]\r\n
//   key=value ;key=value\r\n   (one line per record, line breaks in values as the markers)
// The XML form is in IniXml.h.
class QVIniPlus : public QVIniAncestor<QVPropertyVector> {
public:
    QVIniPlus() = default;
    QVIniPlus(const QVIniPlus&) = default;
    QVIniPlus(QVIniPlus&&) = default;
    QVIniPlus& operator=(const QVIniPlus&) = default;
    QVIniPlus& operator=(QVIniPlus&&) = default;
    ~QVIniPlus() override = default;

    // A section line is blanks and tabs, "[", the name, "]", then only blanks, tabs and CR to
    // the end of the line; the name runs to the last such "]". Text before the first section
    // line is ignored. Each body is read with QVPropertyVector::ParseFast; a repeated name
    // keeps its last occurrence.
    void Parse(const std::string& text) override;
    QVString ToString() const override;
    // A second reader over the QVIni line rules, one record per entry line; markers are undone
    // on whole lines. Records before the first section line go to the first section. It does
    // not clear the document: the sections it reads replace those of the same name.
    void ParseLines(const std::string& text);

    // Sets the key in record index; an index at or past the end appends a record holding
    // only this key, and a missing section is created with that one record.
    void SetValue(const std::string& section, const std::string& key, const std::string& value, unsigned index);
    // The empty text when the section, the record or the key is absent.
    QVString GetValue(const std::string& section, const std::string& key, int index) const;
    // False, out unchanged, when there is no such record; otherwise out becomes a copy of it.
    bool GetRecord(QVProperty& out, const std::string& section, unsigned index) const;
    // The record, or an empty one when absent.
    QVProperty GetRecord(const std::string& section, unsigned index) const;
    // False, out unchanged, when the section is absent; otherwise out becomes a copy of it.
    bool GetSection(QVPropertyVector& out, const std::string& section) const;
    // A copy of the section's records; empty when absent.
    QVPropertyVector GetSectionRecords(const std::string& section) const;
    // An empty section exists.
    bool HasSection(const std::string& section) const;
    // -1 when the section is absent.
    int GetRecordCount(const std::string& section) const;
    std::vector<QVString> GetSectionNames() const;
    // The keys of the section's first record; empty when there is none.
    std::vector<QVString> GetSectionKeys(const std::string& section) const;
    // Replaces record index when it exists, else appends; a missing section is created.
    void SetRecord(const std::string& section, const QVProperty& record, unsigned index);
    void SetSection(const std::string& section, const QVPropertyVector& records);
    // Appends copies of records, creating the section (also for an empty list).
    void AddRecords(const std::string& section, const QVPropertyVector& records);
    // AddRecords for every section of other, in key order.
    void AppendAll(const QVIniPlus& other);
    // Replaces the document by one section per value of key, holding the records with that
    // value in order; records without key are dropped.
    void GroupBy(const QVPropertyVector& records, const std::string& key);
};
