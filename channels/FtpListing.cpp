/*
 * Turns the text of an FTP directory listing into entries with a name and a folder mark.
 * ReadFtpListing cuts the text into lines and offers each to ReadUnix, then to ReadDos; both
 * recognise their format by the shape of the fields and fill the entry just when the line fits.
 * Names that are not plain file names are held back, and refused lines or reasons go to the
 * caller's optional list.
 */
#include "channels/FtpListing.h"

#include <cctype>
#include <cstring>

#include "foundation/FileUtils.h"

namespace {

bool AllDigits(const std::string& text) {
    // Empty text must not pass as a number: a clock such as "12:" would otherwise be accepted.
    if (text.empty()) return false;
    for (unsigned char c : text) {
        if (!std::isdigit(c)) return false;
    }
    return true;
}

// A field: its text and where the text after it begins.
struct Field {
    std::string text;
    // Lets a caller take the rest of the line unsplit, as a file name may itself contain blanks.
    std::size_t end = 0;
};

// The fields of line from pos up to count of them, split at runs of blanks.
std::vector<Field> Fields(const std::string& line, std::size_t count) {
    std::vector<Field> fields;
    std::size_t pos = 0;
    while (fields.size() < count) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        if (pos >= line.size()) break;
        const std::size_t begin = pos;
        while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
        fields.push_back({line.substr(begin, pos - begin), pos});
    }
    return fields;
}

bool IsMonth(const std::string& text) {
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    if (text.size() != 3) return false;
    std::string lower;
    for (unsigned char c : text) lower += static_cast<char>(std::tolower(c));
    for (const char* month : kMonths) {
        if (lower == month) return true;
    }
    return false;
}

bool IsClockOrYear(const std::string& text) {
    if (text.size() == 4) return AllDigits(text);
    const std::size_t colon = text.find(':');
    return colon != std::string::npos && AllDigits(text.substr(0, colon)) && AllDigits(text.substr(colon + 1));
}

// Looks at the first ten characters; a longer field, for example with a trailing "+", still
// passes.
bool IsPermissions(const std::string& text) {
    if (text.size() < 10 || !std::strchr("-dlbcps", text[0])) return false;
    for (std::size_t i = 1; i < 10; ++i) {
        if (!std::strchr("rwxsStTl-", text[i])) return false;
    }
    return true;
}

// The text after the field that ends at end, less the one blank that separates it.
std::string NameAfter(const std::string& line, std::size_t end) {
    if (end >= line.size()) return "";
    // Removes exactly one character, so further leading blanks stay part of the name.
    return line.substr(end + 1);
}

bool ReadUnix(const std::string& line, FtpListEntry* entry) {
    // Nine fields cover permissions, link count, owner, group, size, a three-part date and the
    // start of the name.
    const std::vector<Field> fields = Fields(line, 9);
    if (fields.size() < 5 || !IsPermissions(fields[0].text)) return false;
    // Owner and group may be missing: find the date by its shape.
    for (std::size_t i = 2; i + 2 < fields.size(); ++i) {
        // For "-rw-r--r-- 1 ftp 42 Jan 5 12:30 a b.txt" the date is found at i = 4, the size is
        // field 3, and the text after "12:30" gives "a b.txt".
        if (!IsMonth(fields[i].text) || !AllDigits(fields[i + 1].text) || !IsClockOrYear(fields[i + 2].text)) continue;
        if (!AllDigits(fields[i - 1].text)) return false;  // the size
        std::string name = NameAfter(line, fields[i + 2].end);
        if (fields[0].text[0] == 'l') {
            // Drops the link's target: "a -> /b/c" becomes "a".
            const std::size_t arrow = name.find(" -> ");
            if (arrow != std::string::npos) name.erase(arrow);
        }
        if (name.empty()) return false;
        entry->name = name;
        entry->folder = fields[0].text[0] == 'd';
        return true;
    }
    return false;
}

bool IsDosDate(const std::string& text) {
    // The length test comes first and keeps the indexing below within the text.
    return (text.size() == 8 || text.size() == 10) && std::isdigit(static_cast<unsigned char>(text[0])) &&
           std::isdigit(static_cast<unsigned char>(text[1])) && (text[2] == '-' || text[2] == '/') &&
           AllDigits(text.substr(3, 2)) && text[5] == text[2] && AllDigits(text.substr(6));
}

// Takes a copy because the suffix is cut off: "01:15PM" is tested as "01:15".
bool IsDosClock(std::string text) {
    if (text.size() > 2) {
        const std::string tail = text.substr(text.size() - 2);
        if (tail == "AM" || tail == "PM" || tail == "am" || tail == "pm") text.erase(text.size() - 2);
    }
    // IsClockOrYear also accepts a bare four-digit year; the length test rules that out.
    return IsClockOrYear(text) && text.size() != 4;
}

bool ReadDos(const std::string& line, FtpListEntry* entry) {
    const std::vector<Field> fields = Fields(line, 3);
    if (fields.size() < 3 || !IsDosDate(fields[0].text) || !IsDosClock(fields[1].text)) return false;
    const bool folder = fields[2].text == "<DIR>";
    // The third field is either the folder mark or a size in digits.
    if (!folder && !AllDigits(fields[2].text)) return false;
    std::size_t pos = fields[2].end;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size()) return false;
    // Runs to the end of the line, so blanks inside the name survive; those before it are skipped
    // as column filling.
    entry->name = line.substr(pos);
    entry->folder = folder;
    return true;
}

}  // namespace

std::vector<FtpListEntry> ReadFtpListing(const std::string& text, std::vector<std::string>* skipped) {
    std::vector<FtpListEntry> entries;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        // With no final newline, end is text.size(), so begin passes the end and the loop stops.
        begin = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        FtpListEntry entry;
        if (!ReadUnix(line, &entry) && !ReadDos(line, &entry)) {
            // A heading such as "total 12" fits neither format and lands here.
            if (skipped) skipped->push_back(line);
            continue;
        }
        // The folder's own and parent entries are expected, so they are dropped without a note in
        // skipped.
        if (entry.name == "." || entry.name == "..") continue;
        std::string why;
        if (!IsPlainFileName(entry.name, &why)) {
            // Here the list receives the reason, not the line.
            if (skipped) skipped->push_back(why);
            continue;
        }
        entries.push_back(entry);
    }
    return entries;
}
