#pragma once
#include <string>
#include <utility>
#include <vector>

// A receipt or file answer to the host, each value with its "&", "<" and ">" as entities:
//   <?xml version="1.0" encoding="GBK"?>CR LF<ROOT><KPXDATA>
//   then CR LF TAB <name>value</name> per field, then CR LF</KPXDATA>CR LF</ROOT>
std::string BuildRootKpxAnswer(const std::vector<std::pair<std::string, std::string>>& fields);
