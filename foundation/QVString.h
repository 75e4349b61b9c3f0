#pragma once
#include <string>
#include <vector>

// The library's text type: a standard string of ANSI (GBK) bytes with text helpers. It adds
// no data, so it converts to and from std::string freely. Members never change the object;
// each returns a new text. Lengths, positions and widths count bytes.
class QVString : public std::string {
public:
    QVString() = default;
    QVString(const char* text) : std::string(text ? text : "") {}
    QVString(const std::string& text) : std::string(text) {}
    QVString(std::string&& text) : std::string(std::move(text)) {}
    QVString(const char* text, int length) : std::string(text ? text : "", text && length > 0 ? length : 0) {}

    QVString Replace(const std::string& from, const std::string& to) const;
    QVString Trim() const;
    QVString TrimLeft() const;
    QVString TrimRight() const;
    QVString TrimLeftChar(char c) const;
    QVString TrimRightChar(char c) const;
    // side 0: start, 1: end, 2: both (start first); any other side leaves the text.
    QVString TrimTokens(const std::vector<QVString>& tokens, int side) const;
    QVString ToUpper() const;
    QVString ToLower() const;
    QVString Pad(int width, char fill, bool atRight) const;
    QVString PadTo(int width, char fill, bool atRight) const;
    QVString Repeat(int width, const std::string& unit, bool atEnd) const;
    std::vector<QVString> Split(const std::string& delimiter, bool keepEmpty) const;
    // The standard substring; a pos beyond the length throws std::out_of_range.
    QVString Substr(int pos, int len) const;
    QVString GetStringBetween(const std::string& startTag, const std::string& endTag, bool keepTags) const;
    int FindMultiByte(const std::string& sub) const;
    int SafeCutLength(int n) const;
    int CountRun(char c, bool fromLeft) const;
    bool IsDigits() const;
    bool IsAlnum() const;
    bool LengthBetween(int min, int max) const;
    QVString SumBytes() const;
    long ToLong() const;
    int ToInt() const;
    double ToDouble() const;
    // The text read in the ANSI code page; the result ends with the terminating NUL.
    std::wstring ToWide() const;
};

// Free twins of the members, with the same rules.
std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to);
// Every "\r\n" of text taken out in one pass: a pair that the taking out joins stays.
std::string WithoutLineBreaks(const std::string& text);
// Every "\r\n" of text taken out until none is left, also those the taking out joins.
std::string WithoutAnyLineBreak(const std::string& text);
std::string Trim(const std::string& text);
std::string TrimLeft(const std::string& text);
std::string TrimRight(const std::string& text);
std::string TrimLeftChar(const std::string& text, char c);
std::string TrimRightChar(const std::string& text, char c);
std::string ToUpper(const std::string& text);
std::string ToLower(const std::string& text);
std::string PadString(const std::string& text, int width, char fill, bool atRight);
std::vector<QVString> Split(const std::string& text, const std::string& delimiter, bool keepEmpty);
// Cuts text into lines at LF (a CR right before it dropped) and appends them to out.
void SplitLines(const std::string& text, std::vector<QVString>& out, bool keepEmpty);
std::string GetStringBetween(const std::string& text, const std::string& startTag, const std::string& endTag,
                             bool keepTags);
// The text between the first "<tag>" and the first "</tag>" anywhere in text, as
// GetStringBetween reads it (empty when either is missing or the end tag comes first). Unlike
// KpxField it looks for no KPXDATA block.
std::string TagText(const std::string& text, const std::string& tag);
int FindMultiByte(const std::string& text, const std::string& sub);
int SafeCutLength(const std::string& text, int n);
int CountRun(const std::string& text, char c, bool fromLeft);
bool IsDigits(const std::string& text);
bool IsAlnum(const std::string& text);
bool LengthBetween(const std::string& text, int min, int max);
std::string SumBytes(const std::string& text);
long StrToLong(const std::string& text);
int StrToInt(const std::string& text);
double StrToDouble(const std::string& text);

QVString IntToString(int value);
QVString DoubleToString(double value, int decimals);
