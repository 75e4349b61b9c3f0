#pragma once
// The pieces an adapter puts into a request URL: values it inserts are percent-encoded, path
// pieces and query texts from the host are refused when they would change the URL's shape.
#include <string>

namespace httpframe {

// Every byte but A-Z a-z 0-9 "-_.~" as "%XX" (upper-case hex); a blank is "%20".
std::string EncodeQueryValue(const std::string& value);
// Throws TException "请求报文中" + name + "含有非法字符" when piece holds "?", "#", "%", "\",
// a blank, a control byte or a ".." segment (between "/" or the ends).
void CheckPathPiece(const std::string& name, const std::string& piece);
// The same for a query text the host wrote, which goes as written: a blank, "#" or a control
// byte is refused.
void CheckQueryText(const std::string& name, const std::string& text);
// url with the value of every "name=" item in its query replaced by "******", for log lines
// and failure texts.
std::string MaskUrlValue(const std::string& url, const std::string& name);

}  // namespace httpframe
