/*
 * Turns a port text into a checked number, or the default when it is empty.
 */
#include "channels/TransferPort.h"

#include <cstdlib>

bool ReadPort(const std::string& text, unsigned short defaultPort, unsigned short* port) {
    if (text.empty()) {
        *port = defaultPort;
        return true;
    }
    // Five digits cannot overflow a long; the digit test stops signs and blanks that strtol would
    // accept.
    if (text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < 1 || value > 65535) return false;
    *port = static_cast<unsigned short>(value);
    return true;
}
