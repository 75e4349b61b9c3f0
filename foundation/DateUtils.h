#pragma once
#include <cstdint>
#include <string>

#include "foundation/QVDateTime.h"

// A broken-down local time as the host and the banks exchange it: 16-bit fields in this
// order, the day of the week 0 for Sunday. Values read from texts are cut to 16 bits.
struct SystemTime {
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t dayOfWeek = 0;
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t milliseconds = 0;
};

// Proleptic Gregorian: divisible by 4 and (not by 100, or by 400).
bool IsLeapYear(int year);
// 29 or 28 for February, 30 for April, June, September, November, 31 for any other value.
int DaysInMonth(int month, bool leap);
// 1 <= year <= 9999, 1 <= month <= 12, 1 <= day <= the month's length.
bool IsValidDate(int year, int month, int day);
// hour 0-23, minute and second 0-59.
bool IsValidTime(int hour, int minute, int second);
// Exactly 8 digits YYYYMMDD forming a valid date.
bool IsValidDate8(const std::string& text);
// Exactly 6 digits hhmmss forming a valid time.
bool IsValidTime6(const std::string& text);

// YYYY?MM?DD with the separator ('-' or '/') that a 10-byte sample has at position 4;
// date8 unchanged when either does not fit.
std::string FormatDateLike(const std::string& date8, const std::string& sample);
// hh:mm:ss when time6 has 6 bytes and the sample is 8 bytes with ':' at position 2; else time6.
std::string FormatTimeLike(const std::string& time6, const std::string& sample);

// The Sunday of the year whose count from 0 is n, at 00:00:01. When the year has fewer
// Sundays the result is invalid (all fields 0 except second 1); an invalid year gives
// year-01-01 00:00:01 unchanged; a negative n gives 31 December of the year before.
QVDateTime NthSundayOfYear(int year, int n);

// Reads YYYY-MM-DD hh:mm:ss.mmm as far as the text reaches; missing fields stay 0 and the
// bytes of a field are read as a number (non-numbers give 0). Never fails.
SystemTime ParseSystemTime(const std::string& text);

// Milliseconds from `from` to `to` (negative when to is earlier), both taken as local time
// with daylight saving as the zone has it; 0 when either is not a plausible date and time.
std::int64_t MillisecondsBetween(SystemTime from, SystemTime to);
