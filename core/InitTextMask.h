#pragma once
#include <string>

class QVProperty;

// Whether the value of an init-text key is a secret that the "[Init]:" log line hides: the
// named keys of the one table in InitTextMask.cpp, and every key ending in "PWD" or "PW".
bool IsSecretInitKey(const std::string& key);

// params in the record text form (" ;" between items, none at the end) with every non-empty
// secret value replaced by "******".
std::string MaskedInitText(const QVProperty& params);
