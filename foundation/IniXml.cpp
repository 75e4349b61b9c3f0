/*
 * Writes a QVIniPlus as one line of XML and reads such XML back with a byte scan. Writing checks
 * the section names first, then appends section by section to one string, escaping keys and values
 * on the way. Reading narrows step by step: the span of a section is found, then the records
 * inside it, then the attributes inside each record, and each level hands its end down as the
 * limit for the searches below. Both directions depend on the same tags and entities, so a change
 * to one side has to be made on the other too.
 */
#include "foundation/IniXml.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/QVIniPlus.h"
#include "foundation/QVProperty.h"
#include "foundation/QVPropertyVector.h"
#include "foundation/QVString.h"

namespace {

constexpr std::size_t kNotFound = std::string::npos;

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
constexpr std::string_view kRootStart = "<elXmlIniPlus>";
constexpr std::string_view kRootEnd = "</elXmlIniPlus>";
constexpr std::string_view kSectionStart = "<Section";
constexpr std::string_view kSectionEnd = "</Section>";
constexpr std::string_view kSectionNameAttribute = "SectionName=\"";
constexpr std::string_view kRecordStart = "<elXmlProperty>";
constexpr std::string_view kRecordEnd = "</elXmlProperty>";
constexpr std::string_view kAttributeStart = "<Attribute";
constexpr std::string_view kEmptyElementEnd = "/>";
constexpr std::string_view kKeyAttribute = "key=\"";
constexpr std::string_view kValueAttribute = "value=\"";
constexpr std::string_view kQuote = "\"";

// The entity of a byte that values must not carry as it is; null for any other byte.
const char* EntityOf(char c) {
    switch (c) {
        case '\n': return "&#xA;";
        case '\r': return "&#xD;";
        case '"': return "&quot;";
        case '&': return "&amp;";
        case '\'': return "&apos;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        default: return nullptr;
    }
}

// Copies plain bytes in runs and puts an entity in place of each byte that has one: "R&D" is
// appended as "R", "&amp;" and "D". Going byte by byte suits GBK, because the second byte of a GBK
// pair is 0x40 or higher and the escaped characters all lie below that. out must not be the same
// string as text.
void AppendEscaped(std::string& out, const std::string& text) {
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* entity = EntityOf(text[i]);
        if (!entity) continue;
        out.append(text, runStart, i - runStart);
        out += entity;
        runStart = i + 1;
    }
    out.append(text, runStart, text.size() - runStart);
}

bool NeedsEscape(const std::string& text) {
    for (const char c : text) {
        if (EntityOf(c)) return true;
    }
    return false;
}

// The first occurrence of needle at from or after that starts before limit; kNotFound when
// none. Bounding every search by the element it belongs to keeps the scan linear.
std::size_t FindBefore(std::string_view text, std::string_view needle, std::size_t from, std::size_t limit) {
    if (limit > text.size()) limit = text.size();
    if (from >= limit) return kNotFound;
    // A match has to start before limit but may run past it, hence the extra needle.size() - 1
    // bytes: with limit 10 and a needle of 2 bytes the search stops before byte 11, so the last
    // possible start is 9.
    const std::size_t end = std::min(text.size(), limit + needle.size() - 1);
    const std::size_t found = text.substr(from, end - from).find(needle);
    return found == std::string_view::npos ? kNotFound : from + found;
}

// The text of attribute (name, "=" and a quotation mark) in [from, limit), up to the next
// quotation mark before limit.
bool ReadQuoted(std::string_view text, std::string_view attribute, std::size_t from, std::size_t limit,
                std::string& out) {
    const std::size_t at = FindBefore(text, attribute, from, limit);
    if (at == kNotFound) return false;
    const std::size_t start = at + attribute.size();
    // A quotation mark right at start gives an empty text and true; a caller that needs a text has
    // to test for that itself.
    const std::size_t close = FindBefore(text, kQuote, start, limit);
    if (close == kNotFound) return false;
    out.assign(text.data() + start, close - start);
    return true;
}

// The Attribute elements of the record spanning [from, limit).
bool ReadRecord(std::string_view xml, std::size_t from, std::size_t limit, QVProperty& record) {
    std::string key;
    std::string value;
    std::size_t pos = from;
    for (;;) {
        const std::size_t a = FindBefore(xml, kAttributeStart, pos, limit);
        const std::size_t b = FindBefore(xml, kEmptyElementEnd, pos, limit);
        // Ends the record without an error when no complete attribute is left, or when the next
        // "/>" comes before the next Attribute; what was read up to here is kept.
        if (a == kNotFound || b == kNotFound || b <= a) return true;
        const std::size_t attributeEnd = b + kEmptyElementEnd.size();
        if (!ReadQuoted(xml, kKeyAttribute, a, attributeEnd, key) ||
            !ReadQuoted(xml, kValueAttribute, a, attributeEnd, value)) {
            return false;
        }
        // Decoding has to wait until the closing quotation mark is found: a "&quot;" turned back
        // earlier would end the text too soon.
        XmlValueUnescape(key);
        XmlValueUnescape(value);
        // QVProperty::Set, moving the texts in: a later attribute of the same key wins.
        record.insert_or_assign(QVString(std::move(key)), QVString(std::move(value)));
        pos = attributeEnd;
    }
}

// The elXmlProperty elements of the section spanning [from, limit).
bool ReadRecords(std::string_view xml, std::size_t from, std::size_t limit, QVPropertyVector& records) {
    std::size_t pos = from;
    for (;;) {
        const std::size_t p = FindBefore(xml, kRecordStart, pos, limit);
        const std::size_t q = FindBefore(xml, kRecordEnd, pos, limit);
        if (p == kNotFound || q == kNotFound || q <= p) return true;
        const std::size_t recordEnd = q + kRecordEnd.size();
        // Added before its attributes are read, so a record without attributes still counts as an
        // empty one. After a failure the caller drops the whole vector, half-read record included.
        records.emplace_back();
        if (!ReadRecord(xml, p, recordEnd, records.back())) return false;
        pos = recordEnd;
    }
}

}  // namespace

std::string IniPlusToXml(const QVIniPlus& document) {
    // All names are checked before anything is written, so the result is either the whole document
    // or empty, never a part.
    for (const auto& section : document) {
        if (section.first.empty() || NeedsEscape(section.first)) return std::string();
    }
    std::string out;
    out += kDeclaration;
    out += kRootStart;
    for (const auto& section : document) {
        out += "<Section SectionName=\"";
        out += section.first;
        out += "\">";
        for (const QVProperty& record : section.second) {
            out += kRecordStart;
            for (const auto& entry : record) {
                out += "<Attribute key=\"";
                AppendEscaped(out, entry.first);
                out += "\" value=\"";
                AppendEscaped(out, entry.second);
                out += "\"/>";
            }
            out += kRecordEnd;
        }
        out += kSectionEnd;
    }
    out += kRootEnd;
    return out;
}

bool XmlToIniPlus(const std::string& xml, QVIniPlus& document) {
    const std::string_view text(xml);
    std::size_t s = text.find(kSectionStart);
    std::size_t e = text.find(kSectionEnd);
    std::string name;
    while (s != kNotFound) {
        if (e == kNotFound || e <= s) return true;
        const std::size_t sectionEnd = e + kSectionEnd.size();
        // The name is taken as it stands, without unescaping, to match the writer, which refuses
        // names that would need it.
        if (!ReadQuoted(text, kSectionNameAttribute, s, sectionEnd, name) || name.empty()) return false;
        // Filled apart from document, so that a section failing halfway leaves none of its records
        // there.
        QVPropertyVector records;
        if (!ReadRecords(text, s, sectionEnd, records)) return false;
        // As QVIniPlus::AddRecords, moving instead of copying the records just read.
        QVPropertyVector& section = document[name];
        // A name that occurs again, in this text or from an earlier call, gets its records
        // appended in order: 2 present and 3 read make 5.
        if (section.empty()) {
            section.swap(records);
        } else {
            section.insert(section.end(), std::make_move_iterator(records.begin()),
                           std::make_move_iterator(records.end()));
        }
        s = text.find(kSectionStart, sectionEnd);
        e = text.find(kSectionEnd, sectionEnd);
    }
    return true;
}

void XmlValueEscape(std::string& text) {
    // Leaves early so that a text with nothing to escape, the cheap case, costs no second buffer.
    if (!NeedsEscape(text)) return;
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    AppendEscaped(out, text);
    text.swap(out);
}

// Reads on from after each decoded entity and never looks at its own output again, so "&amp;lt;"
// becomes "&lt;" and stops there. Replacing entity by entity over the whole text would decode it
// twice.
void XmlValueUnescape(std::string& text) {
    static const struct {
        std::string_view entity;
        char c;
    } kEntities[] = {{"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}, {"&lt;", '<'},
                     {"&gt;", '>'},  {"&#xD;", '\r'}, {"&#xA;", '\n'}};
    std::size_t amp = text.find('&');
    if (amp == std::string::npos) return;
    std::string out;
    // Enough for any input, since an entity of four or more bytes shrinks to one.
    out.reserve(text.size());
    out.append(text, 0, amp);
    const std::string_view in(text);
    std::size_t i = amp;
    while (i < in.size()) {
        bool decoded = false;
        if (in[i] == '&') {
            // Every entity ends at its only ";", so "up to the next ;" equals it exactly when
            // the text starts with it here.
            for (const auto& e : kEntities) {
                if (in.compare(i, e.entity.size(), e.entity) == 0) {
                    out += e.c;
                    i += e.entity.size();
                    decoded = true;
                    break;
                }
            }
        }
        // Also takes an "&" that starts no known entity, which moves the scan on by one byte.
        if (!decoded) out += in[i++];
    }
    text.swap(out);
}
