#pragma once

#include "platform/ComTypes.h"

// Owns one COM value: a 32-bit integer or a string made from an ANSI text. Not copyable,
// since the held string has one owner.
class QVVariant {
public:
    // The integer is kept in 32 bits, the width of the held value.
    explicit QVVariant(long value);
    explicit QVVariant(int value) : QVVariant(static_cast<long>(value)) {}
    // The text read in the ANSI code page; null or empty gives a null string.
    explicit QVVariant(const char* text);
    QVVariant(const QVVariant&) = delete;
    QVVariant& operator=(const QVVariant&) = delete;
    virtual ~QVVariant();

    // A bitwise copy; the holder keeps ownership of the string it refers to.
    platform::Variant GetVariant() const { return m_variant; }

private:
    platform::Variant m_variant;
};
