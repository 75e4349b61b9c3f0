/*
 * Holds the pieces of a split text and joins, searches or turns them into records. Splitting goes
 * through the free Split function, and the constructors reuse the member methods on an empty list.
 */
#include "foundation/QVStringVector.h"

#include <string>

#include "foundation/QVBuffer.h"
#include "foundation/QVProperty.h"
#include "foundation/QVPropertyVector.h"
#include "foundation/QVString.h"

QVStringVector::QVStringVector(const std::string& text, const std::string& delimiter, bool keepEmpty) {
    Split(text, delimiter, keepEmpty);
}

QVStringVector::QVStringVector(int count) { EnsureSize(count); }

void QVStringVector::Split(const std::string& text, const std::string& delimiter, bool keepEmpty) {
    if (text.empty() || delimiter.empty()) return;
    // The leading :: is needed because the member of the same name hides the free function.
    std::vector<QVString> pieces = ::Split(text, delimiter, keepEmpty);
    swap(pieces);
}

void QVStringVector::EnsureSize(int count) {
    // Testing count > 0 first keeps a negative count from turning into a huge size in the cast.
    if (count > 0 && size() < static_cast<std::size_t>(count)) resize(static_cast<std::size_t>(count));
}

QVString QVStringVector::Join(const std::string& separator, bool trailing) const {
    QVBuffer out(QVBuffer::kInitialSize, QVBuffer::kGrowSize);
    for (std::size_t i = 0; i < size(); ++i) {
        if (i > 0) out.AppendText(separator);
        out.AppendText((*this)[i]);
    }
    // On an empty list this still writes one separator.
    if (trailing) out.AppendText(separator);
    return out.ToString();
}

int QVStringVector::IndexOf(const std::string& text) const {
    for (std::size_t i = 0; i < size(); ++i) {
        if ((*this)[i] == text) return static_cast<int>(i);
    }
    return -1;
}

bool QVStringVector::Contains(const std::string& text) const { return IndexOf(text) >= 0; }

void QVStringVector::ToPropertyVector(QVPropertyVector& out, const std::string& key) const {
    // Tested before clear, so out keeps its records when there is no key.
    if (key.empty()) return;
    out.clear();
    out.reserve(size());
    for (const QVString& item : *this) {
        out.emplace_back();
        out.back().Set(key, item);
    }
}
