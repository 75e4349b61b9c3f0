/*
 * Fills a platform variant on construction and hands it to platform::ClearVariant on destruction.
 */
#include "foundation/QVVariant.h"

#include <cstdint>
#include <string>

#include "foundation/QVWString.h"
#include "platform/CodePage.h"

QVVariant::QVVariant(long value) {
    m_variant.kind = platform::VariantKind::Int32;
    m_variant.int32 = static_cast<std::int32_t>(value);
}

QVVariant::QVVariant(const char* text) {
    m_variant.kind = platform::VariantKind::String;
    // The kind is set already, so an empty text still counts as a string.
    if (text && *text) {
        m_variant.string = QVWString(std::string(text), platform::kCodePageAnsi).ToBstr();
    }
}

QVVariant::~QVVariant() { platform::ClearVariant(m_variant); }
