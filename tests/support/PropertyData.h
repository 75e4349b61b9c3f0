#pragma once
// Records, record lists and ini documents as plain vectors, so that a test writes one in a
// single literal and a comparison checks the order of keys, records and sections too.
#include <string>
#include <utility>
#include <vector>

#include "foundation/QVIni.h"
#include "foundation/QVIniPlus.h"
#include "foundation/QVProperty.h"
#include "foundation/QVPropertyVector.h"

namespace testsupport {

// One record's keys and values, in the record's own order.
using Entries = std::vector<std::pair<std::string, std::string>>;
// A record list, record by record.
using Records = std::vector<Entries>;
// A QVIni: one record a section.
using IniSections = std::vector<std::pair<std::string, Entries>>;
// A QVIniPlus: one record list a section.
using IniPlusSections = std::vector<std::pair<std::string, Records>>;

// The record holding entries (a later key replaces an earlier one).
inline QVProperty MakeRecord(const Entries& entries) {
    QVProperty record;
    for (const auto& entry : entries) record.Set(entry.first, entry.second);
    return record;
}

inline Entries EntriesOf(const QVProperty& record) {
    Entries out;
    for (const auto& entry : record) out.emplace_back(entry.first, entry.second);
    return out;
}

inline QVPropertyVector MakeList(const Records& records) {
    QVPropertyVector list;
    for (const Entries& entries : records) list.push_back(MakeRecord(entries));
    return list;
}

inline Records RecordsOf(const QVPropertyVector& list) {
    Records out;
    for (const QVProperty& record : list) out.push_back(EntriesOf(record));
    return out;
}

inline QVIni MakeIni(const IniSections& sections) {
    QVIni ini;
    for (const auto& section : sections) ini.SetSection(section.first, MakeRecord(section.second));
    return ini;
}

inline IniSections SectionsOf(const QVIni& ini) {
    IniSections out;
    for (const auto& section : ini) out.emplace_back(section.first, EntriesOf(section.second));
    return out;
}

inline QVIniPlus MakeIniPlus(const IniPlusSections& sections) {
    QVIniPlus document;
    for (const auto& section : sections) document.SetSection(section.first, MakeList(section.second));
    return document;
}

inline IniPlusSections SectionsOf(const QVIniPlus& document) {
    IniPlusSections out;
    for (const auto& section : document) out.emplace_back(section.first, RecordsOf(section.second));
    return out;
}

}  // namespace testsupport
