#pragma once
#include <string>

#include "core/CBaseBank.h"

// Adapter for a bank without an adapter of its own: its channel comes from the initialisation
// text. COMTYP "HTTP" takes the HTTP connector that NEWCOM names, "HESSIAN" the Hessian
// connector, anything else the socket connector with the receive strategy of SOKREV and REVPAM.
// Requests run through the base pipeline unchanged.
class CCfgBank : public CBaseBank {
public:
    explicit CCfgBank(const char* initText);

    // Installs the receive strategy of SOKREV and REVPAM on the socket connector. A bad setting
    // is reported as a message (log line and standard error) and leaves no strategy, so that
    // each request then fails in the connector.
    void SetSocketContext(const char* initText);

    // Exactly "true" or "TRUE".
    static bool IsTrueText(const std::string& text);
    // '[a,b,c,d,e,f]': the first and last characters dropped, the rest split at ",", empty parts
    // dropped; false unless exactly six numbers result, which go to out (room for six).
    static bool ParseIntList(const std::string& text, int* out);
};
