#pragma once
#include <string>

#include <json/value.h>

// JSON texts of a Json::Value, written by us rather than by jsoncpp's writers: those read the
// bytes of a string as UTF-8 and turn GBK text into wrong \u escapes. Strings keep every byte
// from 0x80 as it is; '"', '\' and the bytes below 0x20 are escaped as jsoncpp escapes them.
// Object members come in ascending byte order of their names. Real numbers keep up to 15
// significant digits, so 0.1 and 12.34 stay as written.

// One line, jsoncpp's FastWriter layout, ended by a line end.
std::string JsonWriteCompact(const Json::Value& value);
// jsoncpp's StyledWriter layout: one member per line, three blanks a level, " : " between name
// and value, a nested object or array opening on its member's line, short arrays of plain
// values on one line, a line end after the last character.
std::string JsonWriteStyled(const Json::Value& value);

// Parses text with jsoncpp's CharReaderBuilder (comments not kept); false with the reader's
// reason in *error (when given) and *out untouched.
bool JsonParse(const std::string& text, Json::Value* out, std::string* error = nullptr);
