/*
 * Holds a local date and time as six plain fields, reads and prints fixed-width text forms, and
 * does calendar arithmetic. The constructors store values without a range check, so the weekday
 * and year-day queries ask IsValid first, while moving, comparing and printing work on the raw
 * fields. Weekday and day of the year are cached: -1 until FillCalendarFields computes both, or
 * set at once from the clock. Moves return a new object; long moves and day differences go through
 * day numbers counted from 1970-01-01.
 */
#include "foundation/QVDateTime.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "foundation/DateUtils.h"
#include "platform/Clock.h"

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date; a month outside 1-12 rolls into the
// neighbouring years and the day counts on from day 1, so any field values are accepted.
std::int64_t DayNumber(std::int64_t year, std::int64_t month, std::int64_t day) {
    // Brings the month into 0-11 first, dividing with rounding down for negatives: month 0 gives
    // m0 -1, so the year drops by one and m0 becomes 11, December.
    std::int64_t m0 = month - 1;
    year += (m0 >= 0 ? m0 : m0 - 11) / 12;
    m0 -= ((m0 >= 0 ? m0 : m0 - 11) / 12) * 12;
    const std::int64_t m = m0 + 1;
    // Years are counted from 1 March, which puts a leap day at the very end, so the month offsets
    // need no leap-year case. 1970-01-01 becomes year 1969 with era 4, yoe 369, doy 306 and doe
    // 135080; 584388 + 135080 - 719468 gives 0.
    const std::int64_t y = m <= 2 ? year - 1 : year;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5;  // from 1 March, day 1 -> 0
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + (day - 1);
}

// Undoes DayNumber for real calendar dates. Day 0 gives doe 135080, yoe 369, doy 306 and mp 10,
// hence 1 January; the year then rises from 1969 to 1970 because January and February close the
// March-based year.
void DateFromDayNumber(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365; the last term keeps day 146096, the era's
    // closing leap day, in year 399 instead of 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// A real calendar day in any year; only such dates may be moved by day-number arithmetic
// and still match stepping one day at a time.
bool IsCalendarDay(int year, int month, int day) {
    return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(month, IsLeapYear(year));
}

// Digits at [pos, pos + len) of text, which the caller has checked.
int DigitsAt(const std::string& text, std::size_t pos, std::size_t len) {
    int value = 0;
    for (std::size_t i = pos; i < pos + len; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

}  // namespace

QVDateTime::QVDateTime() {
    const std::int64_t ms = platform::Clock::Default().UnixMillis();
    // Rounds down for times before 1970 too: -1 ms gives second -1, where plain division would
    // give 0.
    const std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000));
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return;  // stays the invalid all-zero date
    m_year = local.tm_year + 1900;
    m_month = local.tm_mon + 1;
    m_day = local.tm_mday;
    m_hour = local.tm_hour;
    m_minute = local.tm_min;
    m_second = local.tm_sec;
    m_weekday = local.tm_wday;
    m_yearday = local.tm_yday + 1;  // 1 January is day 1, as when computed
}

QVDateTime::QVDateTime(int year, int month, int day, int hour, int minute, int second)
    : m_year(year), m_month(month), m_day(day), m_hour(hour), m_minute(minute), m_second(second) {}

QVDateTime::QVDateTime(const std::string& text, bool withSeparators, bool dateOnly) {
    std::string digits;
    if (dateOnly) {
        if (text.size() != 8) return;
        digits = text;
    } else if (withSeparators) {
        if (text.size() != 19) return;
        digits = text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2) + text.substr(11, 2) +
                 text.substr(14, 2) + text.substr(17, 2);
    } else {
        if (text.size() != 14) return;
        digits = text;
    }
    // Every digit is checked before a field is written, so a rejected text leaves all fields at
    // their initial 0, never a half-read date.
    for (char c : digits) {
        if (c < '0' || c > '9') return;
    }
    m_year = DigitsAt(digits, 0, 4);
    m_month = DigitsAt(digits, 4, 2);
    m_day = DigitsAt(digits, 6, 2);
    if (!dateOnly) {
        m_hour = DigitsAt(digits, 8, 2);
        m_minute = DigitsAt(digits, 10, 2);
        m_second = DigitsAt(digits, 12, 2);
    }
}

bool QVDateTime::AssignIfValid(const QVDateTime& other) {
    if (!other.IsValid()) return false;
    *this = other;
    return true;
}

bool QVDateTime::IsValid() const {
    return IsValidDate(m_year, m_month, m_day) && IsValidTime(m_hour, m_minute, m_second);
}

void QVDateTime::FillCalendarFields() const {
    if (m_weekday >= 0 && m_yearday >= 0) return;
    // January and February count as months 13 and 14 of the year before.
    int m = m_month;
    int y = m_year;
    if (m < 3) {
        m += 12;
        --y;
    }
    // For 2024-01-01, m is 13 and y is 2023: 1 + 26 + 8 + 2023 + 505 - 20 + 5 is 2548, remainder
    // 0, a Monday. The next line shifts that to 1, so that Sunday is 0 as in tm_wday.
    const int w = (m_day + 2 * m + 3 * (m + 1) / 5 + y + y / 4 - y / 100 + y / 400) % 7;  // 0 Monday
    m_weekday = (w + 1) % 7;
    const bool leap = IsLeapYear(m_year);
    int yearday = m_day;
    for (int month = 1; month < m_month; ++month) yearday += DaysInMonth(month, leap);
    m_yearday = yearday;
}

int QVDateTime::GetWeekday() const {
    if (!IsValid()) return -1;
    FillCalendarFields();
    return m_weekday;
}

int QVDateTime::GetYearDay() const {
    if (!IsValid()) return -1;
    FillCalendarFields();
    return m_yearday;
}

int QVDateTime::CountWeekdaysUpTo(int weekday) const {
    if (!IsValid()) return -2;
    if (weekday < 0 || weekday > 6) return -3;
    const int yearday = GetYearDay();
    const int firstWeekday = QVDateTime(m_year, 1, 1, 0, 0, 0).GetWeekday();
    // For Wednesday 2024-01-10 and weekday 3, 1 January is a Monday (1), so the offset is 2 and
    // (10 - 1 - 2) / 7 + 1 counts 2 days, returned as 1. A weekday that has not come yet this year
    // gives -1.
    const int firstOffset = (weekday - firstWeekday + 7) % 7;  // days after 1 January
    const int count = firstOffset < yearday ? (yearday - 1 - firstOffset) / 7 + 1 : 0;
    return count - 1;
}

// The widths are minimums and the fields unchecked, so the buffer has room for six ints of up to
// 11 characters each.
std::string QVDateTime::ToString() const {
    char text[96];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", m_year, m_month, m_day, m_hour, m_minute,
                  m_second);
    return text;
}

std::string QVDateTime::ToDateString() const {
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", m_year, m_month, m_day);
    return text;
}

std::string QVDateTime::ToDate8String() const {
    char text[48];
    std::snprintf(text, sizeof text, "%04d%02d%02d", m_year, m_month, m_day);
    return text;
}

std::string QVDateTime::ToTime6String() const {
    char text[48];
    std::snprintf(text, sizeof text, "%02d%02d%02d", m_hour, m_minute, m_second);
    return text;
}

std::string QVDateTime::ToTimeString() const {
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", m_hour, m_minute, m_second);
    return text;
}

std::string QVDateTime::ToDateTimeString() const {
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", m_year, m_month, m_day, m_hour, m_minute,
                  m_second);
    return text;
}

// A day at or past the month's end goes to day 1 of the next month, so 30 February also becomes 1
// March.
QVDateTime QVDateTime::NextDay() const {
    int year = m_year;
    int month = m_month;
    int day = m_day;
    if (day < DaysInMonth(month, IsLeapYear(year))) {
        ++day;
    } else {
        day = 1;
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    return QVDateTime(year, month, day, m_hour, m_minute, m_second);
}

QVDateTime QVDateTime::PrevDay() const {
    int year = m_year;
    int month = m_month;
    int day = m_day;
    if (day > 1) {
        --day;
    } else {
        if (--month < 1) {
            month = 12;
            --year;
        }
        // Looked up after month and year have moved: going back from 1 March 2024 needs February's
        // 29.
        day = DaysInMonth(month, IsLeapYear(year));
    }
    return QVDateTime(year, month, day, m_hour, m_minute, m_second);
}

QVDateTime QVDateTime::DayAfterNext() const { return NextDay().NextDay(); }

// The result is built from the six fields, not copied from this object: a copy would bring along a
// cached weekday and year-day that go stale once the jump overwrites the date.
QVDateTime QVDateTime::AddDays(unsigned int n) const {
    // Step singly until the date is a real calendar day, then jump, so a large n costs nothing.
    QVDateTime result(m_year, m_month, m_day, m_hour, m_minute, m_second);
    while (n > 0 && !IsCalendarDay(result.m_year, result.m_month, result.m_day)) {
        result = result.NextDay();
        --n;
    }
    if (n > 0) {
        DateFromDayNumber(DayNumber(result.m_year, result.m_month, result.m_day) + n, result.m_year,
                          result.m_month, result.m_day);
    }
    return result;
}

QVDateTime QVDateTime::SubtractDays(unsigned int n) const {
    QVDateTime result(m_year, m_month, m_day, m_hour, m_minute, m_second);
    // Here an overlong day counts down within its month: 30 February 2023 minus 5 takes two steps
    // to the 28th, then jumps 3 days to the 25th.
    while (n > 0 && !IsCalendarDay(result.m_year, result.m_month, result.m_day)) {
        result = result.PrevDay();
        --n;
    }
    if (n > 0) {
        DateFromDayNumber(DayNumber(result.m_year, result.m_month, result.m_day) - static_cast<std::int64_t>(n),
                          result.m_year, result.m_month, result.m_day);
    }
    return result;
}

QVDateTime QVDateTime::FirstDayOfMonth() const { return QVDateTime(m_year, m_month, 1, 0, 0, 0); }

QVDateTime QVDateTime::FirstDayOfPrevMonth() const {
    if (m_month <= 1) return QVDateTime(m_year - 1, 12, 1, 0, 0, 0);
    return QVDateTime(m_year, m_month - 1, 1, 0, 0, 0);
}

QVDateTime QVDateTime::FirstDayOfNextMonth() const {
    if (m_month >= 12) return QVDateTime(m_year + 1, 1, 1, 0, 0, 0);
    return QVDateTime(m_year, m_month + 1, 1, 0, 0, 0);
}

// The first differing field decides, so both arrays must run from year down to second. Unchecked
// values are compared as they stand.
int QVDateTime::Compare(const QVDateTime& other) const {
    const int mine[] = {m_year, m_month, m_day, m_hour, m_minute, m_second};
    const int theirs[] = {other.m_year, other.m_month, other.m_day, other.m_hour, other.m_minute, other.m_second};
    for (int i = 0; i < 6; ++i) {
        if (mine[i] != theirs[i]) return mine[i] < theirs[i] ? -1 : 1;
    }
    return 0;
}

bool QVDateTime::Equals(const QVDateTime& other) const { return Compare(other) == 0; }
bool QVDateTime::IsBefore(const QVDateTime& other) const { return Compare(other) < 0; }
bool QVDateTime::IsBeforeOrEqual(const QVDateTime& other) const { return Compare(other) <= 0; }
bool QVDateTime::IsNotBefore(const QVDateTime& other) const { return Compare(other) >= 0; }
bool QVDateTime::IsAfter(const QVDateTime& other) const { return Compare(other) > 0; }

int QVDateTime::MonthsBetween(const QVDateTime& other, bool roundUp) const {
    if (m_year == other.m_year && m_month == other.m_month) return roundUp ? 1 : 0;
    const bool thisLater = IsAfter(other);
    const QVDateTime& later = thisLater ? *this : other;
    const QVDateTime& earlier = thisLater ? other : *this;
    const std::int64_t months = (static_cast<std::int64_t>(later.m_year) - earlier.m_year) * 12 +
                                later.m_month - earlier.m_month;
    // This date's day against the other's, whichever is later: callers ask from the date
    // they hold, and stored results depend on that order.
    std::int64_t size;
    // 2024-03-15 against 2024-01-20: the months differ by 2 and 15 < 20, so the result is 1, or 2
    // with roundUp. Asked the other way round, 20 is not below 15, which gives -2, or -3 with
    // roundUp.
    if (m_day < other.m_day) {
        size = roundUp ? months : months - 1;
    } else {
        size = months + (roundUp && other.m_day < m_day ? 1 : 0);
    }
    return static_cast<int>(thisLater ? size : -size);
}

int QVDateTime::DaysBetween(const QVDateTime& other, bool includeStart, bool includeEnd) const {
    if (m_year == other.m_year && m_month == other.m_month && m_day == other.m_day) return 0;
    // Calendar days, not elapsed seconds: a zone's offset changes cannot cut a day short.
    std::int64_t days = DayNumber(m_year, m_month, m_day) - DayNumber(other.m_year, other.m_month, other.m_day);
    const bool thisLater = IsAfter(other);
    if (days < 0) days = -days;
    // 2024-03-01 against 2024-02-28: the day numbers differ by 2, which leaves 1 day between, 2
    // with one end included and 3 with both. Neighbouring dates with no end included give 0.
    const std::int64_t size = days - 1 + (includeStart ? 1 : 0) + (includeEnd ? 1 : 0);
    return static_cast<int>(thisLater ? size : -size);
}
