#pragma once
#include <cstddef>

// The C shapes of the FDEP router library "mrapi.dll" (mrapi.so), found by name. The fake
// router of the tests includes this header and checks its exports against it.

namespace FDEP {

// Connection record given to Mr2Init: the server address as a zero-terminated text in the
// first 16 bytes, the port as 16 bits in the machine's byte order at offset 16.
constexpr std::size_t kConnectionSize = 18;
constexpr std::size_t kConnectionPortOffset = 16;
constexpr std::size_t kMaxServerLength = 15;

// Message-property block handed to Mr2Send and Mr2Receive1; the router owns its layout, the
// connector reads and writes these fields only (texts zero-terminated).
constexpr std::size_t kPropertySize = 780;
constexpr std::size_t kSourceUserOffset = 0;
constexpr std::size_t kSourceAppOffset = 32;
constexpr std::size_t kDestUserOffset = 64;
constexpr std::size_t kDestAppOffset = 96;
constexpr std::size_t kIdFieldSize = 32;
constexpr std::size_t kMaxIdLength = 31;
constexpr std::size_t kPackageIdOffset = 128;   // Mr2Send writes the id it gave the package
constexpr std::size_t kPackageIdSize = 64;
constexpr std::size_t kCorrelationOffset = 192;  // the request whose answers are awaited
constexpr std::size_t kKindOffset = 768;         // the value 4
constexpr std::size_t kBusinessTypeOffset = 769;

}  // namespace FDEP

using MrInitFunc = void* (*)(const char* appId, const char* password, void* reserved,
                             const unsigned char* connection, int connectionCount, void* reserved2);
using MrSendFunc = int (*)(void* handle, const char* data, int length, unsigned char* properties, int timeoutMs);
using MrReceive1Func = int (*)(void* handle, char** buffer, int* length, unsigned char* properties, int timeoutMs);
using MrReceive1FreeBufFunc = void (*)(char* buffer);
using MrIsLinkOKFunc = int (*)(void* handle);
using MrGetPeerUserStatFunc = int (*)(void* handle, const char* userId, int* status);
using MrDestroyFunc = void (*)(void* handle);
// Mr2Init2, Mr2CreatePkgID, Mr2Receive2, Mr2Receive3, Mr2GetVersion, Mr2RegRecvCondition and
// Mr2MultiDestSend must be there but are never called.
