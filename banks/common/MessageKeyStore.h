#pragma once
#include <string>

// The message key of a bank type: the text of its shared record, which a login check writes and
// every request of that bank type on any thread reads. Both go through the lock of the shared
// records, so a reader gets the old or the new key whole, never half of one.

// A copy of the key of bankType; empty before any successful login check.
std::string ReadMessageKey(const std::string& bankType);
// Replaces the key of bankType whole.
void WriteMessageKey(const std::string& bankType, const std::string& key);
