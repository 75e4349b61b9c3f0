#pragma once

// What the library does when it is loaded and unloaded. The shared library's constructor and
// destructor call these; tests call them directly. Neither waits on a lock that a calling
// thread may hold.

// Builds the bank manager (when it does not exist yet) and the named mutex "NorvabankDll".
void LibraryStart();

// In this order: deletes the enciphering binding, the host service binding (without calling
// the host's stop function), every per-thread context left, every per-bank-type record, and
// the bank manager. Adapters that threads did not release are left alone. A later Init binds
// the host service library again.
void LibraryTeardown();
