/*
 * Finds and reorders entries in a file dialog filter by working on the pieces between "|". The two
 * searches by path look for "*." and the extension in an upper-cased copy of the filter.
 * MoveFilterEntryFirst then applies the position found there to the original text, so both must
 * have the same length.
 */
#include "foundation/FileFilter.h"

#include <cstddef>
#include <string>

#include "foundation/FileUtils.h"
#include "foundation/QVString.h"

namespace {

constexpr std::size_t kNotFound = std::string::npos;

// Whether the match at pos stands in a description: a "(" comes after the last "|" before it.
bool InDescription(const std::string& filter, std::size_t pos) {
    // At pos 0, pos - 1 would wrap round and search the whole text.
    const std::size_t paren = pos == 0 ? kNotFound : filter.rfind('(', pos - 1);
    const std::size_t bar = pos == 0 ? kNotFound : filter.rfind('|', pos - 1);
    // In "Text (*.txt)|*.txt" the match at 6 follows the "(" at 5 and is in the description; the
    // one at 13 follows the "|" at 12 and is not.
    return paren != kNotFound && (bar == kNotFound || paren > bar);
}

}  // namespace

std::string GetFilterExtension(const std::string& filter, int index) {
    if (filter.empty() || index < 1) return std::string();
    // The pattern of entry index is piece 2 * index - 1, counting the pieces between "|" from 0.
    const long long wanted = 2LL * index - 1;
    std::size_t start = 0;
    for (long long piece = 0; piece < wanted; ++piece) {
        start = filter.find('|', start);
        if (start == kNotFound) return std::string();
        ++start;
    }
    std::size_t end = filter.find('|', start);
    if (end == kNotFound) end = filter.size();
    const std::size_t dot = filter.find('.', start);
    // A dot at or past end belongs to a later piece.
    if (dot == kNotFound || dot >= end) return std::string();
    // Everything after the first dot stays, so "*.txt;*.log" gives "txt;*.log".
    return filter.substr(dot + 1, end - dot - 1);
}

std::string GetFilterExtension2(const std::string& filter, int index) { return GetFilterExtension(filter, index); }

int GetFilterIndex(const std::string& filter, const std::string& path) {
    const std::string ext = GetFileExtension(path);
    if (ext.empty()) return 1;
    const std::string needle = "*." + ext;
    const std::string upper = ToUpper(filter);
    int index = 1;
    std::size_t start = 0;
    // After the last piece start is size + 1, which ends the loop; start equal to size is the
    // empty piece behind a trailing "|".
    while (start <= upper.size()) {
        std::size_t end = upper.find('|', start);
        if (end == kNotFound) end = upper.size();
        const std::string piece = upper.substr(start, end - start);
        if (!piece.empty()) {
            if (piece.find(needle) != kNotFound) return index;
            if (piece.find('(') != kNotFound) ++index;
        }
        start = end + 1;
    }
    return 1;
}

int GetFilterIndex2(const std::string& filter, const std::string& path) { return GetFilterIndex(filter, path); }

std::string MoveFilterEntryFirst(const std::string& filter, const std::string& path) {
    const std::string ext = GetFileExtension(path);
    if (ext.empty()) return filter;
    const std::string needle = "*." + ext;
    const std::string upper = ToUpper(filter);
    std::size_t match = upper.find(needle);
    if (match == kNotFound) return filter;
    if (InDescription(upper, match)) {
        match = upper.find(needle, match + 1);
        if (match == kNotFound) return filter;
    }
    // The entry is the description and pattern pair around the match: pieces 2k and 2k + 1.
    std::size_t piece = 0;
    std::size_t pieceStart = 0;
    for (std::size_t bar = filter.find('|'); bar != kNotFound && bar < match; bar = filter.find('|', bar + 1)) {
        ++piece;
        pieceStart = bar + 1;
    }
    std::size_t entryStart = pieceStart;
    if (piece % 2 == 1) {
        // An odd piece is a pattern, so its entry starts one piece earlier. The "|" before the
        // pattern is at pieceStart - 1; searching from one byte before it finds the bar ahead of
        // the description.
        const std::size_t bar = filter.rfind('|', pieceStart - 2);
        entryStart = pieceStart < 2 || bar == kNotFound ? 0 : bar + 1;
    }
    // Past this test entryStart is at least 1, so entryStart - 1 below cannot wrap.
    if (entryStart == 0) return filter;
    std::size_t entryEnd = filter.find('|', match);
    // A match in a description ends at the bar before its own pattern, so the entry runs on to the
    // next bar.
    if (piece % 2 == 0 && entryEnd != kNotFound) entryEnd = filter.find('|', entryEnd + 1);
    std::string moved = filter.substr(entryStart, entryEnd == kNotFound ? kNotFound : entryEnd - entryStart);
    moved += '|';
    // Leaves out the bar before the moved entry, as one was just added behind it. Moving B in "A
    // (*.a)|*.a|B (*.b)|*.b|C (*.c)|*.c" gives "B (*.b)|*.b|A (*.a)|*.a", and the rest follows
    // with its own leading "|".
    moved.append(filter, 0, entryStart - 1);
    if (entryEnd != kNotFound) moved.append(filter, entryEnd, kNotFound);
    return moved;
}

std::string MoveFilterEntryFirst2(const std::string& filter, const std::string& path) {
    return MoveFilterEntryFirst(filter, path);
}
