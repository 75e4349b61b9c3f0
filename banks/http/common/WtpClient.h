#pragma once
// The bank's receipt client library "WtpClient.so" (a plug-in of the host): its one entry point
// fetches a remote receipt file into a local folder. Shared with the test library that fakes it.
#include <cstdint>

extern "C" {

// Filled by the library when it fails.
struct WtpErrorRecord {
    std::int32_t tp_errno;
    std::int32_t sys_errno;
    char errstr[1032];
};

// remote name (256, in), local file (256, out), local folder (256, in), transaction id (41,
// out), always 0, work buffer (64), the error record; 0 for success.
using WtpDownLoadFileFunc = int (*)(char* remoteName, char* localFile, char* localDir, char* transId, int flag,
                                    char* work, WtpErrorRecord* error);

}  // extern "C"
