#pragma once
#include <string>

// The text between the first startTag and the first endTag inside the first <KPXDATA> block
// of a host message, with both tags when keepTags. Empty when there is no such block, a tag is
// missing or empty, or the end tag does not come after the start tag.
std::string GetKpxDataValue(const std::string& text, const std::string& startTag, const std::string& endTag,
                            bool keepTags);
// The content of element tag ("<tag>" .. "</tag>") in the message's KPXDATA block, the way
// GetKpxDataValue reads it without the tags.
std::string KpxField(const std::string& message, const std::string& tag);

// The host's answer envelope, one element per line ending in CR LF:
//   <KPXDATA>, <RETCOD>retCod</RETCOD>, <ERRMSG>errMsg</ERRMSG>, fields as given, </KPXDATA>
// retCod is "0" when the bank accepted the business and "1" when it refused it. errMsg and
// fields go in as given: escape outside texts before.
std::string BuildKpxAnswer(const std::string& retCod, const std::string& errMsg,
                           const std::string& fields = std::string());

// A copy of text with its terminating NUL in a new char[] that the host hands back through
// FreeBuffer (FreeHostBuffer); the thread's last buffer given back is used again when it is
// large enough. Throws std::bad_alloc when memory runs out.
char* CopyToHostBuffer(const std::string& text);
// Takes back a buffer of CopyToHostBuffer (null does nothing): the calling thread keeps one of
// up to 256 KiB for its next answer, others are deleted. delete[] stays a valid way to free one.
void FreeHostBuffer(void* buffer);
// Deletes the buffer the calling thread kept, as its Release gives back what it holds.
void ReleaseThreadHostBuffer();
