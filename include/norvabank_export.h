#pragma once

// Marks what libnorvabank.so exports; everything else is built hidden.
#define NORVABANK_EXPORT __attribute__((visibility("default")))
