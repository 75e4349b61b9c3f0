#pragma once
#include <string>

// Whether the request's control block BUSTYP equals one of the "|"-separated codes of the
// thread parameter DWLCOD exactly; such a request is a receipt answered without the bank.
bool IsReceiptRequest(const char* message);

// Fetches the receipt archive zipName from the thread's ELEPTH into folder over the thread's
// file transfer and unpacks it into into. False with the transfer's text, the missing copy's
// or the unpacking's (that one also logged).
bool FetchReceiptArchive(const std::string& zipName, const std::string& folder, const std::string& into,
                         char* errBuf, int errLen);
