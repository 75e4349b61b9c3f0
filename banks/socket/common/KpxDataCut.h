#pragma once
#include <string>

// The adapter's control block of a host message: from the first "<KPXDATA>" through the first
// "</KPXDATA>", both tags included; empty when a tag is missing or the end comes first.
std::string KpxDataBlock(const std::string& message);
// message without its control block: every occurrence of exactly that block's text is removed,
// so a block repeated word for word goes entirely. Without a block the message is unchanged.
std::string CutKpxDataBlock(const std::string& message);
