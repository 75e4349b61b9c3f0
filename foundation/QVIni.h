#pragma once
#include <string>
#include <vector>

#include "foundation/QVIniAncestor.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"

// The classic INI shape: one record per section. Text form:
//   [name]\r\n
//   key=value\r\n   (one line per entry, CR LF and LF in values written as the markers)
class QVIni : public QVIniAncestor<QVProperty> {
public:
    QVIni() = default;
    QVIni(const QVIni&) = default;
    QVIni(QVIni&&) = default;
    QVIni& operator=(const QVIni&) = default;
    QVIni& operator=(QVIni&&) = default;
    ~QVIni() override = default;

    // Lines cut at CR LF (or a lone LF), empty ones dropped. ";" or "#" first: a comment.
    // "[" first and "]" last: a section line naming the bytes between. Any other line is read
    // as " ;" items and merged into the current section. Entries before the first section line
    // join the first section; a section without entries is kept only when another section
    // line follows; a repeated section keeps only its last occurrence.
    void Parse(const std::string& text) override;
    QVString ToString() const override;

    // The value; the empty text when the section or the key is absent.
    QVString GetValue(const std::string& section, const std::string& key) const;
    // Creates the section when it is missing.
    void SetValue(const std::string& section, const std::string& key, const std::string& value);
    // False, out unchanged, when the section is absent; otherwise out becomes a copy of it.
    bool GetSection(QVProperty& out, const std::string& section) const;
    void SetSection(const std::string& section, const QVProperty& record);
    // False for the empty name.
    bool HasSection(const std::string& section) const;
    std::vector<QVString> GetSectionNames() const;
    // The section's keys in key order; empty when the section is absent.
    std::vector<QVString> GetKeys(const std::string& section) const;
    // The first key in key order of the section holding value; the empty text when none.
    QVString GetKeyByValue(const std::string& section, const std::string& value) const;
};
