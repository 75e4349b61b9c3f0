#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

// Fills out with bytes from the operating system's CSPRNG (getrandom). Thread-safe.
// Answers false only when the kernel source fails, which leaves out unspecified.
bool SecureRandomBytes(void* out, std::size_t count);
// One 32-bit value from the same source; aborts the process if the source is broken,
// since no caller can go on safely without randomness.
std::uint32_t SecureRandom32();

}  // namespace platform
