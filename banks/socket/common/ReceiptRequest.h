#pragma once
#include <string>

// Whether the request's control block BUSTYP equals one of the "|"-separated codes of the
// thread parameter DWLCOD exactly; such a request is a receipt answered without the bank.
bool IsReceiptRequest(const char* message);
