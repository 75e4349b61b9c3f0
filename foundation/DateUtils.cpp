/*
 * Checks, formats and measures dates and times held as digit texts or SystemTime fields. The
 * digit-text checks settle length and digits first, then pass the numbers to the plain range
 * checks. ParseSystemTime fills its fields without judging them; MillisecondsBetween does the
 * judging before mktime turns both ends into seconds.
 */
#include "foundation/DateUtils.h"

#include <ctime>

#include "foundation/QVString.h"

namespace {

// An empty text passes, so callers test the size first.
bool AllDigits(const std::string& text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The caller must have checked the length and the digits; nothing is tested here.
int DigitsAt(const std::string& text, std::size_t pos, std::size_t len) {
    int value = 0;
    for (std::size_t i = pos; i < pos + len; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

// The field at [pos, pos + len) read as a number when the text reaches past it.
std::uint16_t FieldAt(const std::string& text, std::size_t pos, std::size_t len) {
    // A field cut short counts as missing: "2024-1" has 6 bytes, the month needs 7, so it reads 0.
    if (text.size() < pos + len) return 0;
    return static_cast<std::uint16_t>(StrToLong(text.substr(pos, len)));
}

// Day 31 passes in every month; mktime then carries 31 April over to 1 May. The fields are
// unsigned, so hour, minute and second need no lower bound.
bool IsPlausible(const SystemTime& t) {
    return t.year >= 1900 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour <= 23 &&
           t.minute <= 59 && t.second <= 59;
}

// Seconds since the epoch of t read as local time; false when the zone data cannot place it.
bool LocalSeconds(const SystemTime& t, std::int64_t& seconds) {
    std::tm local{};
    // tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2.
    local.tm_year = t.year - 1900;
    local.tm_mon = t.month - 1;
    local.tm_mday = t.day;
    local.tm_hour = t.hour;
    local.tm_min = t.minute;
    local.tm_sec = t.second;
    local.tm_isdst = -1;  // the zone decides on daylight saving
    local.tm_wday = -1;   // set by mktime only on success; -1 is also a valid result
    const std::time_t result = std::mktime(&local);
    if (local.tm_wday < 0) return false;
    seconds = static_cast<std::int64_t>(result);
    return true;
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int month, bool leap) {
    switch (month) {
        case 2:
            return leap ? 29 : 28;
        case 4:
        case 6:
        case 9:
        case 11:
            return 30;
        default:
            return 31;
    }
}

bool IsValidDate(int year, int month, int day) {
    // The month is tested before DaysInMonth, which would answer 31 for month 13.
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(month, IsLeapYear(year));
}

bool IsValidTime(int hour, int minute, int second) {
    // The cast turns a negative value into a huge one, so one comparison covers both bounds.
    return static_cast<unsigned>(hour) <= 23 && static_cast<unsigned>(minute) <= 59 &&
           static_cast<unsigned>(second) <= 59;
}

bool IsValidDate8(const std::string& text) {
    if (text.size() != 8 || !AllDigits(text)) return false;
    // "20230229" splits into 2023, 2 and 29 and fails, as February 2023 has 28 days.
    return IsValidDate(DigitsAt(text, 0, 4), DigitsAt(text, 4, 2), DigitsAt(text, 6, 2));
}

bool IsValidTime6(const std::string& text) {
    if (text.size() != 6 || !AllDigits(text)) return false;
    return IsValidTime(DigitsAt(text, 0, 2), DigitsAt(text, 2, 2), DigitsAt(text, 4, 2));
}

std::string FormatDateLike(const std::string& date8, const std::string& sample) {
    // Only the length of date8 counts here; its bytes are copied unchecked.
    if (date8.size() != 8 || sample.size() != 10) return date8;
    const char separator = sample[4];
    if (separator != '-' && separator != '/') return date8;
    return date8.substr(0, 4) + separator + date8.substr(4, 2) + separator + date8.substr(6, 2);
}

std::string FormatTimeLike(const std::string& time6, const std::string& sample) {
    if (time6.size() != 6 || sample.size() != 8 || sample[2] != ':') return time6;
    return time6.substr(0, 2) + ":" + time6.substr(2, 2) + ":" + time6.substr(4, 2);
}

QVDateTime NthSundayOfYear(int year, int n) {
    if (!IsValidDate(year, 1, 1)) return QVDateTime(year, 1, 1, 0, 0, 1);
    if (n < 0) return QVDateTime(year - 1, 12, 31, 0, 0, 1);
    const QVDateTime first(year, 1, 1, 0, 0, 1);
    // With Sunday as 0, Monday 1 January 2024 gives (7 - 1) % 7 = 6, so 7 January; the % 7 turns a
    // Sunday's 7 into 0.
    const long long firstSunday = (7 - first.GetWeekday()) % 7;  // days after 1 January
    // Computed in 64 bits so that a large n cannot overflow. In 2024, n = 51 gives 363, which is
    // 29 December; n = 52 gives 370, past the 366 days.
    const long long offset = firstSunday + 7LL * n;
    const long long daysInYear = IsLeapYear(year) ? 366 : 365;
    if (offset >= daysInYear) return QVDateTime(0, 0, 0, 0, 0, 1);
    return first.AddDays(static_cast<unsigned int>(offset));
}

SystemTime ParseSystemTime(const std::string& text) {
    // Separators are skipped unchecked, and dayOfWeek stays 0.
    SystemTime t;
    t.year = FieldAt(text, 0, 4);
    t.month = FieldAt(text, 5, 2);
    t.day = FieldAt(text, 8, 2);
    t.hour = FieldAt(text, 11, 2);
    t.minute = FieldAt(text, 14, 2);
    t.second = FieldAt(text, 17, 2);
    t.milliseconds = FieldAt(text, 20, 3);
    return t;
}

std::int64_t MillisecondsBetween(SystemTime from, SystemTime to) {
    if (!IsPlausible(from) || !IsPlausible(to)) return 0;
    std::int64_t fromSeconds = 0;
    std::int64_t toSeconds = 0;
    if (!LocalSeconds(from, fromSeconds) || !LocalSeconds(to, toSeconds)) return 0;
    // From 10:00:00.900 to 10:00:01.100 this is 1000 + 100 - 900 = 200.
    return (toSeconds - fromSeconds) * 1000 + static_cast<std::int64_t>(to.milliseconds) - from.milliseconds;
}
