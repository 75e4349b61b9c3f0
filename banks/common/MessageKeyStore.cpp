/*
 * Reads and writes one text per bank type in the shared records, under one lock.
 */
#include "banks/common/MessageKeyStore.h"

#include <mutex>

#include "foundation/ThreadContext.h"

std::string ReadMessageKey(const std::string& bankType) {
    std::lock_guard<std::recursive_mutex> lock(LibraryMutex());
    const CBankSharedInfo* info = BankSharedInfoMap::Find(bankType);
    // The copy is made while the lock is still held.
    return info ? info->sessionText : std::string();
}

void WriteMessageKey(const std::string& bankType, const std::string& key) {
    std::lock_guard<std::recursive_mutex> lock(LibraryMutex());
    BankSharedInfoMap::FindOrCreate(bankType)->sessionText = key;
}
