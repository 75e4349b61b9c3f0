/*
 * Masks a copy, so the caller's parameters keep their real values; an empty secret stays visibly
 * empty.
 */
#include "core/InitTextMask.h"

#include "foundation/QVProperty.h"

namespace {

const char* const kMaskedValue = "******";

}  // namespace

std::string MaskedInitText(const QVProperty& params) {
    QVProperty masked(params);
    for (auto& item : masked) {
        if (!item.second.empty() && IsSecretInitKey(item.first)) item.second = kMaskedValue;
    }
    return masked.ToString(QVItemSeparator, false, true);
}
