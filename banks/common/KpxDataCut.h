#pragma once
#include <string>

// The adapter's control block of a host message: from the first "<KPXDATA>" through the first
// "</KPXDATA>", both tags included; empty when a tag is missing or the end comes first.
std::string KpxDataBlock(const std::string& message);
// message without its control block: every occurrence of exactly that block's text is removed,
// so a block repeated word for word goes entirely. Without a block the message is unchanged.
std::string CutKpxDataBlock(const std::string& message);
// The same for callers that must know whether there was a block: true with wire = the cut
// message; false, wire untouched, when there is none.
bool CutKpxDataBlock(const std::string& message, std::string& wire);
