#pragma once
// The C interface of libnorvabank.so. Texts are NUL-terminated byte strings in the system's
// ANSI code page (GBK). errBuf/errLen is the caller's buffer for a failure text and its size
// in bytes; the text is cut to fit and NUL-terminated. Each thread calls Init first and Release
// last; a buffer handed out through out goes back through FreeBuffer on the same thread before
// its Release.

#include "norvabank_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// The thread's initialisation text (KEY=value ;KEY=value) and the module handle (what dlopen
// returned) of the host service library. 0 success, 1 failure.
NORVABANK_EXPORT int Init(const char* initText, void* hostServiceDll, int hostValue1, int hostValue2, char* errBuf,
                          int errLen);
// 0 success, 1 failure.
NORVABANK_EXPORT int Login(const char* loginText, char* errBuf, int errLen);
// 0 success.
NORVABANK_EXPORT int Logout(char* errBuf, int errLen);
// 0 with the answer (a <KPXDATA> text) in *out; 1, or the channel's own non-zero result, on
// failure.
NORVABANK_EXPORT int Request(const char* header, const char* message, char** out, char* errBuf, int errLen);
// 0 success (*out left null when there is nothing new), -8 the bank has no notices, another
// value failure.
NORVABANK_EXPORT int GetNewNotice(const char* paramText, char** out, char* errBuf, int errLen);
// 1 the next query in *out, -1 nothing or failure, 2 queryCount above the limit.
NORVABANK_EXPORT int BeContinue(const char* paramText, const char* scriptKey, const char* fileKey,
                                const char* header, const char* requestText, const char* responseText, char** out,
                                int queryCount, char* errBuf, int errLen);
// Gives back a buffer that Request, GetNewNotice or BeContinue handed out; null does nothing.
NORVABANK_EXPORT void FreeBuffer(void* buffer);
// Ends the thread's work: its adapter releases its resources and is deleted.
NORVABANK_EXPORT void Release(void);

#ifdef __cplusplus
}
#endif
