/*
 * Converts between byte texts, UTF-16 and platform strings, checking sizes before they are
 * narrowed to int or unsigned. Byte input passes through Assign, which the constructors call on an
 * empty text.
 */
#include "foundation/QVWString.h"

#include <climits>

#include "foundation/TException.h"
#include "platform/CodePage.h"

namespace {

const char kIntLoss[] = "loss of data while convert wstring::size_type to int";
const char kUintLoss[] = "loss of data while convert wstring::size_type to UINT";

}  // namespace

QVWString::QVWString(const char* text, int length, unsigned codePage) { Assign(text, length, codePage); }

QVWString::QVWString(const std::string& text, unsigned codePage) {
    // A size beyond int would have arrived as a negative length.
    if (text.size() > static_cast<std::size_t>(INT_MAX)) throw TException(kIntLoss);
    Assign(text.data(), static_cast<int>(text.size()), codePage);
}

QVWString::QVWString(const char16_t* text) : std::u16string(text ? text : u"") {}

// A null text forces the length to 0, since reading length characters from the u"" substitute
// would run past its end.
QVWString::QVWString(const char16_t* text, std::size_t length)
    : std::u16string(text ? text : u"", text ? length : 0) {}

void QVWString::Assign(const char* text, int length, unsigned codePage) {
    if (!text || length == 0) return;
    if (length < 0) throw TException(kIntLoss);
    std::u16string::operator=(platform::MultiByteToUtf16(text, static_cast<std::size_t>(length), codePage));
}

bool QVWString::AssignBstr(platform::Bstr text, bool free) {
    const unsigned length = platform::BstrLength(text);
    // On false the caller still owns text, and the content held before stays.
    if (length == 0) return false;
    std::u16string::assign(text, length);
    // Freed only after the characters have been copied out of it.
    if (free) platform::FreeBstr(text);
    return true;
}

std::string QVWString::ToString(unsigned codePage) const {
    if (empty()) return std::string();
    if (size() > static_cast<std::size_t>(INT_MAX)) throw TException(kIntLoss);
    return platform::Utf16ToMultiByte(data(), size(), codePage);
}

platform::Bstr QVWString::ToBstr() const {
    if (empty()) return nullptr;
    // AllocBstr takes an unsigned length, so a larger size would wrap in the cast below.
    if (size() > static_cast<std::size_t>(UINT_MAX)) throw TException(kUintLoss);
    platform::Bstr copy = platform::AllocBstr(data(), static_cast<unsigned>(size()));
    // The size is above 0 here, so a copy of any other length counts as failed.
    if (platform::BstrLength(copy) != size()) {
        platform::FreeBstr(copy);
        return nullptr;
    }
    return copy;
}
