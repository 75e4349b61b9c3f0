/*
 * Fills a map from section name to QVProperty record out of INI text, writes it back as text and
 * answers lookups; the object is itself that map. Parse gathers items in one record and stores it
 * when the next header or the end of the text comes, while ToString walks the map and puts markers
 * in place of line breaks in values. Lookups never create a missing section; SetValue and
 * SetSection do.
 */
#include "foundation/QVIni.h"

#include <cstddef>
#include <string>
#include <vector>

#include "foundation/QVProperty.h"
#include "foundation/QVString.h"

namespace {

bool IsSectionLine(const std::string& line) {
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// CR LF first, then every remaining LF, so that a value stays on its line; the reader turns
// the markers back.
void AppendValue(std::string& out, const std::string& value, const std::string& crlfMarker,
                 const std::string& lfMarker) {
    const std::size_t n = value.size();
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // A CR with no LF after it is copied unchanged. The value "a\r\nb\nc" comes out as a,
        // crlfMarker, b, lfMarker, c.
        const bool crlf = value[i] == '\r' && i + 1 < n && value[i + 1] == '\n';
        if (!crlf && value[i] != '\n') continue;
        out.append(value, runStart, i - runStart);
        out += crlf ? crlfMarker : lfMarker;
        // Steps over the LF of the pair, which would otherwise get a marker of its own.
        if (crlf) ++i;
        runStart = i + 1;
    }
    out.append(value, runStart, n - runStart);
}

}  // namespace

void QVIni::Parse(const std::string& text) {
    clear();
    QVString name;
    QVProperty current;
    for (const QVString& line : ::Split(text, m_lineSeparator, false)) {
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (IsSectionLine(line)) {
            // While there is no name, current is not cleared, so items ahead of the first header
            // join the first named section. Storing replaces an earlier record of the same name.
            if (!name.empty()) {
                (*this)[name] = std::move(current);
                current.clear();
            }
            name = line.substr(1, line.size() - 2);
            continue;
        }
        QVProperty items;
        items.ParseWithSeparator(line, m_itemSeparator);
        current.Merge(items);
    }
    // No header follows the last section, so it is stored here, and only when it has items.
    if (!name.empty() && !current.empty()) (*this)[name] = std::move(current);
}

QVString QVIni::ToString() const {
    std::string out;
    for (const auto& section : *this) {
        out += '[';
        out += section.first;
        out += ']';
        out += m_lineSeparator;
        for (const auto& entry : section.second) {
            out += entry.first;
            out += '=';
            AppendValue(out, entry.second, m_crlfMarker, m_lfMarker);
            out += m_lineSeparator;
        }
    }
    return out;
}

QVString QVIni::GetValue(const std::string& section, const std::string& key) const {
    const auto it = find(section);
    return it == end() ? QVString() : it->second.Get(key);
}

void QVIni::SetValue(const std::string& section, const std::string& key, const std::string& value) {
    (*this)[section].Set(key, value);
}

bool QVIni::GetSection(QVProperty& out, const std::string& section) const {
    const auto it = find(section);
    // On a missing section out keeps its old content.
    if (it == end()) return false;
    out = it->second;
    return true;
}

// Replaces the whole record, where SetValue sets a single key.
void QVIni::SetSection(const std::string& section, const QVProperty& record) { (*this)[section] = record; }

// The empty name gives false even if SetValue stored a section under it.
bool QVIni::HasSection(const std::string& section) const { return !section.empty() && count(section) != 0; }

std::vector<QVString> QVIni::GetSectionNames() const {
    std::vector<QVString> names;
    names.reserve(size());
    for (const auto& section : *this) names.push_back(section.first);
    return names;
}

std::vector<QVString> QVIni::GetKeys(const std::string& section) const {
    std::vector<QVString> keys;
    const auto it = find(section);
    if (it == end()) return keys;
    keys.reserve(it->second.size());
    for (const auto& entry : it->second) keys.push_back(entry.first);
    return keys;
}

QVString QVIni::GetKeyByValue(const std::string& section, const std::string& value) const {
    const auto it = find(section);
    return it == end() ? QVString() : it->second.FindKeyByValue(value);
}
