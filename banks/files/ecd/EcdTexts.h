#pragma once
#include <mutex>
#include <string>

// What the notice handler on the listening thread hands to the access-point login waiting on
// another thread. One lock guards the three texts; it is never held while sleeping, sending or
// talking to the back end.
struct EcdHandOver {
    std::mutex lock;
    std::string EcdAccessPointStatus;            // "0" done, "1" failed, anything else: no verdict
    char EcdAccessPointMessage[256] = "成功";   // the reason of a "1"
    std::string EcdMsg053Status;                 // RETCOD of the last ECDSMSG053 answer
};

// Process-wide, never destroyed.
EcdHandOver& EcdTexts();

// Bytes of ERRMSG kept for the waiting login.
constexpr std::size_t kEcdAccessPointMessageLimit = 206;
