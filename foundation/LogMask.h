#pragma once
#include <cstddef>
#include <string>

// The one masking step of log texts: what a log line, or a line on standard error, may show of
// the host's and the banks' texts. Pure functions: the host's mask settings come in as
// arguments, so a caller may read them once and keep them. Only the log text is masked; what
// goes to a bank never passes through here.

// Whether key names a secret: the named keys of the one table in LogMask.cpp and every key
// ending in "PWD" or "PW", without regard to ASCII letter case.
bool IsSecretInitKey(const std::string& key);

// The value of every secret key (IsSecretInitKey) in text becomes "******":
//  - in a record text, "KEY=value" up to the item separator " ;", the end of the line or an
//    end tag ("</");
//  - in a URL query, "?KEY=value", "&KEY=value" or "&amp;KEY=value" up to the next "&", "#",
//    blank, quote or "<";
//  - a quoted value ("KEY=\"...\"", "KEY='...'") up to its closing quote.
// Values that begin with "=" (the padding of Base64 text) are left alone.
std::string MaskSecretValues(const std::string& text);

// The content of every element named in tags ("|" between names, blanks around a name and
// empty names dropped) becomes "******". A start tag may carry attributes or blanks
// (<PASSWD type="1">, <PASSWD >); names match without regard to ASCII letter case. An element
// without its end tag, and an empty-element tag (<PASSWD/>) followed by another element of the
// name, stay as they are.
std::string MaskTaggedElements(const std::string& text, const std::string& tags);

// What a log line shows in place of a file's or a receipt's content: "文件内容日志中不显示(N字节)".
std::string HiddenContentText(std::size_t bytes);
// What a log line shows in place of a login message or the bank's answer to it:
// "登录报文日志中不显示(N字节)".
std::string HiddenLoginText(std::size_t bytes);

// The value of every JSON member whose name is a secret key (IsSecretInitKey) or "password",
// without regard to ASCII letter case, becomes "******": a string's content up to its closing
// quote (the line's end when it has none), or a bare value up to ",", "}", "]" or a blank.
std::string MaskJsonMembers(const std::string& text);

// A text a bank handed out as a credential (a session id, a token): from now on every log line
// and every line on standard error shows it as "******", whatever surrounds it. Texts shorter
// than 6 bytes, or holding "*", are not taken (they would mask ordinary text, or mask their own
// mask again); the last 64 taken are kept. Thread-safe.
void AddLogSecret(const std::string& secret);

// What needs no settings: the user information of every "scheme://user:password@" becomes
// "***", then MaskSecretValues, MaskJsonMembers and the texts of AddLogSecret, repeated until
// none masks more (a masked text masks to itself).
std::string MaskSecrets(const std::string& text);

// What WriteLog does to a text before writing it:
//  1. tags ("PasswordLogXml"): MaskTaggedElements, except on the "[Init]:" line;
//  2. positions ("PasswordLogStr", entries "bank,version,start,length" between "|"): on a
//     request log line ("[Request]:") of the log name whose first three characters are the
//     entry's bank and of the thread's bankVersion, the piece of the second line at start with
//     that length, wherever it occurs in the text, becomes "******" padded with blanks
//     (length - 6 of them, or 6 - length when shorter);
//  3. the steps of MaskSecrets.
std::string MaskLogText(const std::string& text, const std::string& tags, const std::string& positions,
                        const std::string& logName, const std::string& bankVersion);

// As MaskLogText, but copies nothing when nothing is masked: answers text itself then, or else
// the masked text, kept in scratch (which the caller may reuse between calls).
const std::string& MaskedLogText(const std::string& text, std::string& scratch, const std::string& tags,
                                 const std::string& positions, const std::string& logName,
                                 const std::string& bankVersion);
