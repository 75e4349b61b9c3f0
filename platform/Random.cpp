/*
 * Draws random bytes from the kernel in a loop until the count is met and builds single values on
 * that.
 */
#include "platform/Random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

bool SecureRandomBytes(void* out, std::size_t count) {
    auto* p = static_cast<unsigned char*>(out);
    while (count > 0) {
        ssize_t got = getrandom(p, count, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // One call may deliver fewer bytes than asked.
        p += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

std::uint32_t SecureRandom32() {
    std::uint32_t value = 0;
    if (!SecureRandomBytes(&value, sizeof value)) std::abort();
    return value;
}

}  // namespace platform
