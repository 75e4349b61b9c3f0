#pragma once
#include <string>

// A local calendar date and time (proleptic Gregorian, no zone stored) with the compact text
// forms that bank messages carry. It may hold an invalid date: all fields 0 after a failed
// parse, or whatever the six-field constructor was given; IsValid tells.
class QVDateTime {
public:
    // The current local time from the clock seam, seconds resolution.
    QVDateTime();
    // The given values, unchecked.
    QVDateTime(int year, int month, int day, int hour, int minute, int second);
    // dateOnly: 8 bytes YYYYMMDD (time 00:00:00); withSeparators: 19 bytes
    // YYYY-MM-DD hh:mm:ss (separators not checked); otherwise 14 bytes YYYYMMDDhhmmss.
    // A wrong length or a non-digit gives all fields 0. Values are not checked.
    QVDateTime(const std::string& text, bool withSeparators, bool dateOnly);
    QVDateTime(const QVDateTime&) = default;
    QVDateTime& operator=(const QVDateTime&) = default;
    virtual ~QVDateTime() = default;

    // Copies other only when it is valid; tells whether it did.
    bool AssignIfValid(const QVDateTime& other);

    bool IsValid() const;
    int GetYear() const { return m_year; }
    int GetMonth() const { return m_month; }
    int GetDay() const { return m_day; }
    int GetHour() const { return m_hour; }
    int GetMinute() const { return m_minute; }
    int GetSecond() const { return m_second; }
    // 0 Sunday to 6 Saturday; -1 for an invalid date.
    int GetWeekday() const;
    // 1 for 1 January; -1 for an invalid date.
    int GetYearDay() const;
    // How many days from 1 January through this date fall on weekday, minus 1 (so this
    // date's own ordinal from 0 when it falls on weekday); -2 for an invalid date, -3 for a
    // weekday outside 0-6.
    int CountWeekdaysUpTo(int weekday) const;

    std::string ToString() const;          // YYYYMMDDhhmmss
    std::string ToDateString() const;      // YYYY-MM-DD
    std::string ToDate8String() const;     // YYYYMMDD
    std::string ToTime6String() const;     // hhmmss
    std::string ToTimeString() const;      // hh:mm:ss
    std::string ToDateTimeString() const;  // YYYY-MM-DD hh:mm:ss

    // The time of day is kept.
    QVDateTime NextDay() const;
    QVDateTime PrevDay() const;
    QVDateTime DayAfterNext() const;
    QVDateTime AddDays(unsigned int n) const;
    QVDateTime SubtractDays(unsigned int n) const;
    // Day 1 at 00:00:00.
    QVDateTime FirstDayOfMonth() const;
    QVDateTime FirstDayOfPrevMonth() const;
    QVDateTime FirstDayOfNextMonth() const;

    // Year, month, day, hour, minute, second in that order; weekday and yearday ignored.
    bool Equals(const QVDateTime& other) const;
    bool IsBefore(const QVDateTime& other) const;  // this earlier than other
    bool IsBeforeOrEqual(const QVDateTime& other) const;
    bool IsNotBefore(const QVDateTime& other) const;
    bool IsAfter(const QVDateTime& other) const;

    // Whole months between the two (roundUp counts a started month), positive when this is
    // after other; the same month gives 0, or 1 with roundUp.
    int MonthsBetween(const QVDateTime& other, bool roundUp) const;
    // Calendar days strictly between the two dates, plus one for each included end; positive
    // when this is after other; 0 for the same date whatever the time.
    int DaysBetween(const QVDateTime& other, bool includeStart, bool includeEnd) const;

private:
    void FillCalendarFields() const;
    int Compare(const QVDateTime& other) const;

    int m_year = 0;
    int m_month = 0;
    int m_day = 0;
    int m_hour = 0;
    int m_minute = 0;
    int m_second = 0;
    // Filled together on first request.
    mutable int m_weekday = -1;
    mutable int m_yearday = -1;
};
