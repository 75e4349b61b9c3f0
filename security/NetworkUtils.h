#pragma once
#include <string>
#include <vector>

#include "foundation/QVString.h"

// Whether a TCP connection to host (a dotted IPv4 address, or a name when the text does not
// start with a digit) and port opens; it is closed again at once, nothing is sent. On false
// the reason goes into errBuf (cut to errLen); on true errBuf is not written. A dotted address
// must be exactly four parts of 0 to 255: anything else is refused, never read as another
// host. Thread-safe.
bool TestTcpConnect(const QVString& host, unsigned short port, char* errBuf, int errLen);

// Diagnostics that nothing in the library calls. Each appends to its outputs without clearing
// them (PingHost clears error first) and answers false with the reason in error.

// Every IPv4 address of host, as dotted text, in the resolver's order.
bool ResolveHostAddresses(const std::string& host, std::vector<std::string>& addresses, std::string& error);
// Five ICMP echoes of 64 bytes to the first address of host, one second each; one report line
// per reply. True only when all five came back.
bool PingHost(const std::string& host, std::string& report, std::string& error);
// One block of lines per network interface: name, type, description, hardware address,
// gateways, IPv4 addresses, DHCP and WINS.
bool ListNetworkAdapters(std::string& report, std::string& error);
// The first gateway of the first interface that has one.
bool GetDefaultGateway(std::string& gateway, std::string& error);
