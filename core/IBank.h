#pragma once

// What the bank manager drives every adapter through. The host's texts are NUL-terminated
// byte strings; errBuf/errLen is the caller's buffer for a failure text, cut to fit.
class IBank {
public:
    // Gives back a buffer this library handed to the host; null does nothing.
    virtual void FreeBuffer(void* buffer) = 0;
    // 0 with *out set (or left null when nothing is new), -8 when the adapter has no notices.
    virtual int GetNewNotice(const char* paramText, char** out, char* errBuf, int errLen) = 0;
    // hostServiceDll is the module handle of the host service library.
    virtual int Init(const char* initText, void* hostServiceDll, int hostValue1, int hostValue2, char* errBuf,
                     int errLen) = 0;
    virtual int Login(const char* loginText, char* errBuf, int errLen) = 0;
    virtual int Logout(char* errBuf, int errLen) = 0;
    // 0 with the answer text in *out, else non-zero with the reason in errBuf.
    virtual int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) = 0;
    // 1 with the next query in *out, -1 nothing or failure, 2 queryCount above the limit.
    virtual int BeContinue(const char* paramText, const char* scriptKey, const char* fileKey, const char* header,
                           const char* requestText, const char* responseText, char** out, int queryCount,
                           char* errBuf, int errLen) = 0;
    // Lets the adapter release its resources and deletes the calling thread's context.
    virtual void Release() = 0;
    virtual ~IBank() = default;
};
