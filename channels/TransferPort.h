#pragma once
#include <string>

// The port text of a transfer's server as a number from 1 to 65535, digits only; empty gives
// defaultPort. False, *port untouched, for any other text.
bool ReadPort(const std::string& text, unsigned short defaultPort, unsigned short* port);
