#pragma once
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/QVString.h"

class QVPropertyVector;

// A list of texts cut from one text at a delimiter; the base of the record and INI text forms.
class QVStringVector : public std::vector<QVString> {
public:
    QVStringVector() = default;
    // As Split, on an empty list.
    QVStringVector(const std::string& text, const std::string& delimiter, bool keepEmpty);
    // count empty texts (none for a count below 1).
    explicit QVStringVector(int count);
    QVStringVector(std::initializer_list<QVString> items) : std::vector<QVString>(items) {}

    // Replaces the content by the pieces of QVString::Split; an empty text or delimiter leaves
    // the content as it is.
    void Split(const std::string& text, const std::string& delimiter, bool keepEmpty);
    // Appends empty texts until there are at least count; never shrinks.
    void EnsureSize(int count);
    // The items with separator between each two, and once more at the end when trailing.
    QVString Join(const std::string& separator, bool trailing) const;
    // Position of the first item equal to text, -1 when none.
    int IndexOf(const std::string& text) const;
    bool Contains(const std::string& text) const;
    // out becomes one record per item holding key = item; an empty key leaves out as it is.
    void ToPropertyVector(QVPropertyVector& out, const std::string& key) const;
};
