#pragma once

// Marks what leaves libnorvabank.so; everything else is built hidden.
#define NORVABANK_EXPORT __attribute__((visibility("default")))
