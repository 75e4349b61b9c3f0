/*
 * Pins down the calendar and time helpers with tables of inputs and expected results, from leap
 * years and ranges through compact texts and sample-driven formatting to parsing and subtraction.
 * Times travel as SystemTime: ParseSystemTime fills one from text without judging its values, and
 * MillisecondsBetween is where unusable fields turn into a result of 0. The subtraction reads both
 * times as local, so its tests set a time zone first.
 */
#include "foundation/DateUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ctime>
#include <string>

#include "support/TestSupport.h"

namespace {

using testsupport::ScopedTimeZone;

// Casts without a range check, so rows can hold times no clock shows, such as month 13 or hour 99.
// A negative int would wrap: -1 is stored as 65535.
SystemTime Time(int year, int month, int day, int hour, int minute, int second, int ms) {
    SystemTime t;
    t.year = static_cast<std::uint16_t>(year);
    t.month = static_cast<std::uint16_t>(month);
    t.day = static_cast<std::uint16_t>(day);
    t.hour = static_cast<std::uint16_t>(hour);
    t.minute = static_cast<std::uint16_t>(minute);
    t.second = static_cast<std::uint16_t>(second);
    t.milliseconds = static_cast<std::uint16_t>(ms);
    return t;
}

TEST(CalendarRulesTest, LeapYearsAndMonthLengths) {
    struct { int year; bool leap; } years[] = {
        {2000, true}, {1900, false}, {2024, true}, {2023, false}, {2100, false}, {2400, true}, {4, true}, {1, false},
    };
    for (const auto& y : years) EXPECT_EQ(y.leap, IsLeapYear(y.year)) << y.year;

    // Months outside 1 to 12 give 31 whatever the leap flag says, so DaysInMonth does not report a
    // bad month. That is left to IsValidDate, which refuses months 0 and 13 below.
    struct { int month; bool leap; int days; } months[] = {
        {1, false, 31}, {2, false, 28}, {2, true, 29}, {3, true, 31},  {4, false, 30}, {6, false, 30},
        {9, true, 30},  {11, false, 30}, {12, true, 31}, {0, false, 31}, {13, false, 31}, {-2, true, 31},
    };
    for (const auto& m : months) EXPECT_EQ(m.days, DaysInMonth(m.month, m.leap)) << m.month << " " << m.leap;
}

TEST(CalendarRulesTest, DateAndTimeRanges) {
    struct { int year, month, day; bool valid; } dates[] = {
        {2024, 2, 29, true}, {2023, 2, 29, false}, {1, 1, 1, true},      {9999, 12, 31, true},
        {0, 6, 1, false},    {10000, 1, 1, false}, {-1, 1, 1, false},    {2024, 0, 1, false},
        {2024, 13, 1, false}, {2024, 6, 0, false}, {2024, 6, 31, false}, {2024, 7, 31, true},
    };
    for (const auto& d : dates) EXPECT_EQ(d.valid, IsValidDate(d.year, d.month, d.day)) << d.year << d.month << d.day;

    struct { int hour, minute, second; bool valid; } times[] = {
        {0, 0, 0, true},    {23, 59, 59, true}, {24, 0, 0, false},  {0, 60, 0, false},
        {0, 0, 60, false},  {-1, 0, 0, false},  {0, -1, 0, false},  {0, 0, INT_MIN, false},
    };
    for (const auto& t : times) EXPECT_EQ(t.valid, IsValidTime(t.hour, t.minute, t.second)) << t.hour;
}

TEST(CompactTextTest, Date8AndTime6) {
    // Several refused rows are exactly eight bytes long, so length alone cannot reject them: a
    // sign, a blank, a NUL or a double-byte character has to fail as a non-digit. Some literals
    // are split because an escape would swallow the digits after it: "\0229" would be octal 022
    // and then 9.
    struct { std::string text; bool valid; } dates[] = {
        {"20240229", true},  {"20230229", false}, {"99991231", true},  {"00000101", false},
        {"20241301", false}, {"20240100", false}, {"2024022", false},  {"202402290", false},
        {"2024022a", false}, {"+2024010", false}, {" 2024010", false}, {"", false},
        {std::string("2024\0" "229", 8), false},  {"2024\xB6\xFE" "29", false},
    };
    for (const auto& d : dates) EXPECT_EQ(d.valid, IsValidDate8(d.text)) << d.text;

    struct { std::string text; bool valid; } times[] = {
        {"000000", true}, {"235959", true}, {"240000", false}, {"236000", false}, {"235960", false},
        {"-10000", false}, {" 12345", false}, {"12345", false}, {"1234567", false}, {"", false},
    };
    for (const auto& t : times) EXPECT_EQ(t.valid, IsValidTime6(t.text)) << t.text;
}

TEST(SampleFormTest, FormatDateLike) {
    // The sample lends its separators if it is ten bytes long and has them at offsets 4 and 7:
    // "20240131" is cut into 2024, 01 and 31 and joined again. Otherwise the date comes back
    // unchanged.
    struct { std::string date8, sample, expected; } cases[] = {
        {"20240131", "2000/01/01", "2024/01/31"},
        {"20240131", "2000-01-01", "2024-01-31"},
        {"20240131", "2000.01.01", "20240131"},   // only '-' and '/' are separators
        {"20240131", "2000/01/1", "20240131"},    // 9-byte sample
        {"20240131", "", "20240131"},
        {"2024013", "2000/01/01", "2024013"},     // date not 8 bytes
        {"", "2000-01-01", ""},
        {"abcdefgh", "0000-00-00", "abcd-ef-gh"},  // digits are not checked
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, FormatDateLike(c.date8, c.sample)) << c.date8 << " " << c.sample;
}

TEST(SampleFormTest, FormatTimeLike) {
    // The place of the colons matters as well as the length: "0:00:000" has eight bytes, but its
    // colons stand at offsets 1 and 4 instead of 2 and 5, so the time comes back unchanged.
    struct { std::string time6, sample, expected; } cases[] = {
        {"080509", "00:00:00", "08:05:09"},
        {"080509", "00-00-00", "080509"},
        {"080509", "0:00:000", "080509"},
        {"080509", "00:00:0", "080509"},
        {"08050", "00:00:00", "08050"},
        {"", "00:00:00", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, FormatTimeLike(c.time6, c.sample)) << c.time6 << " " << c.sample;
}

TEST(NthSundayTest, WalksTheYear) {
    // n counts from 0 and the result carries the time 00:00:01. In 2024 the first Sunday is day 7
    // of the year, so n = 8 gives day 7 + 56 = 63, which less the 60 days of January and February
    // is 3 March. Past the last Sunday the date is 0/0/0. INT_MIN gives the same Sunday as -1, the
    // one before the first. A year outside 1 to 9999 gives its own 1 January.
    struct {
        int year, n;
        int y, m, d, hh, mm, ss;
    } cases[] = {
        {2024, 0, 2024, 1, 7, 0, 0, 1},    // 1 January 2024 is a Monday
        {2024, 8, 2024, 3, 3, 0, 0, 1},    // past the leap day
        {2024, 51, 2024, 12, 29, 0, 0, 1},
        {2024, 52, 0, 0, 0, 0, 0, 1},      // only 52 Sundays
        {2023, 0, 2023, 1, 1, 0, 0, 1},    // 1 January itself
        {2023, 52, 2023, 12, 31, 0, 0, 1}, // the last day of the year still counts
        {2023, 53, 0, 0, 0, 0, 0, 1},
        {2024, INT_MAX, 0, 0, 0, 0, 0, 1},
        {2024, -1, 2023, 12, 31, 0, 0, 1},
        {2024, INT_MIN, 2023, 12, 31, 0, 0, 1},
        {0, 0, 0, 1, 1, 0, 0, 1},
        {10000, 3, 10000, 1, 1, 0, 0, 1},
        {-5, 0, -5, 1, 1, 0, 0, 1},
    };
    for (const auto& c : cases) {
        const QVDateTime d = NthSundayOfYear(c.year, c.n);
        EXPECT_EQ(QVDateTime(c.y, c.m, c.d, c.hh, c.mm, c.ss).ToDateTimeString(), d.ToDateTimeString())
            << c.year << " " << c.n;
    }
    // Weekday 0 is Sunday; n = 10 falls on day 77, which is 17 March.
    EXPECT_EQ(0, NthSundayOfYear(2024, 10).GetWeekday());
    EXPECT_FALSE(NthSundayOfYear(2024, 52).IsValid());
}

TEST(ParseSystemTimeTest, ReadsFieldsAsFarAsTheTextGoes) {
    // Fields are read at fixed offsets (year 0, month 5, day 8, hour 11, minute 14, second 17,
    // milliseconds 20), and one the text does not hold in full stays 0. The bytes between them are
    // not checked. That is how "20240131080509" yields month 13 from offsets 5 and 6, day 8 from 8
    // and 9, and hour 50 from 11 and 12.
    struct {
        std::string text;
        SystemTime expected;
    } cases[] = {
        {"2024-01-31 08:05:09.123", Time(2024, 1, 31, 8, 5, 9, 123)},
        {"2024-01-31 08:05:09.12", Time(2024, 1, 31, 8, 5, 9, 0)},  // milliseconds need 3 bytes
        {"2024-01-31 08:05:09", Time(2024, 1, 31, 8, 5, 9, 0)},
        {"2024-01-31", Time(2024, 1, 31, 0, 0, 0, 0)},
        {"2024-01-3", Time(2024, 1, 0, 0, 0, 0, 0)},
        {"2024-1", Time(2024, 0, 0, 0, 0, 0, 0)},
        {"202", Time(0, 0, 0, 0, 0, 0, 0)},
        {"", Time(0, 0, 0, 0, 0, 0, 0)},
        {"abcd-ef-gh ij:kl:mn.opq", Time(0, 0, 0, 0, 0, 0, 0)},
        {"2024/13/45T99:99:99,999", Time(2024, 13, 45, 99, 99, 99, 999)},  // values not checked
        {"2024- 1-3x", Time(2024, 1, 3, 0, 0, 0, 0)},                      // number prefixes, blanks skipped
        {"-001-01-01", Time(65535, 1, 1, 0, 0, 0, 0)},                     // cut to 16 bits
        {"20240131080509", Time(2024, 13, 8, 50, 0, 0, 0)},                // compact text is misread, not rejected
    };
    for (const auto& c : cases) {
        const SystemTime t = ParseSystemTime(c.text);
        EXPECT_EQ(c.expected.year, t.year) << c.text;
        EXPECT_EQ(c.expected.month, t.month) << c.text;
        EXPECT_EQ(c.expected.day, t.day) << c.text;
        EXPECT_EQ(c.expected.hour, t.hour) << c.text;
        EXPECT_EQ(c.expected.minute, t.minute) << c.text;
        EXPECT_EQ(c.expected.second, t.second) << c.text;
        EXPECT_EQ(c.expected.milliseconds, t.milliseconds) << c.text;
        // The weekday is not worked out from the date: 31 January 2024 is a Wednesday, yet the
        // field is 0.
        EXPECT_EQ(0, t.dayOfWeek) << c.text;
    }
}

TEST(MillisecondsBetweenTest, LocalTimeDifferences) {
    // The times carry no zone of their own, so one is set here to keep the results independent of
    // the machine's setting.
    ScopedTimeZone zone("Asia/Shanghai");
    // A result of 0 means either equal times or a field out of range on either side, and a caller
    // cannot tell which. Hour 24 is not carried into the next day, which would give -86400000 in
    // its row. OverLeapDay is 1 ms to midnight plus the 86400000 ms of 29 February.
    struct {
        const char* name;
        SystemTime from, to;
        std::int64_t expected;
    } cases[] = {
        {"SecondAndAQuarter", Time(2024, 1, 31, 8, 5, 9, 0), Time(2024, 1, 31, 8, 5, 10, 250), 1250},
        {"Backwards", Time(2024, 1, 31, 8, 5, 10, 250), Time(2024, 1, 31, 8, 5, 9, 0), -1250},
        {"MillisecondsBorrow", Time(2024, 1, 31, 8, 5, 9, 900), Time(2024, 1, 31, 8, 5, 10, 100), 200},
        {"OverLeapDay", Time(2024, 2, 28, 23, 59, 59, 999), Time(2024, 3, 1, 0, 0, 0, 0), 86400001},
        {"OverYearEnd", Time(2023, 12, 31, 23, 0, 0, 0), Time(2024, 1, 1, 1, 0, 0, 0), 7200000},
        {"Same", Time(2024, 6, 1, 12, 0, 0, 5), Time(2024, 6, 1, 12, 0, 0, 5), 0},
        {"DayRollsOverMonth", Time(2024, 2, 31, 0, 0, 0, 0), Time(2024, 3, 2, 0, 0, 0, 0), 0},
        {"MonthThirteen", Time(2024, 13, 1, 0, 0, 0, 0), Time(2024, 1, 1, 0, 0, 0, 0), 0},
        {"MonthThirteenInTo", Time(2024, 1, 1, 0, 0, 0, 0), Time(2024, 13, 1, 0, 0, 0, 0), 0},
        {"MonthZero", Time(2024, 0, 1, 0, 0, 0, 0), Time(2024, 1, 1, 0, 0, 0, 0), 0},
        {"Before1900", Time(1899, 12, 31, 0, 0, 0, 0), Time(2024, 1, 1, 0, 0, 0, 0), 0},
        {"DayZero", Time(2024, 1, 0, 0, 0, 0, 0), Time(2024, 1, 1, 0, 0, 0, 0), 0},
        {"Day32", Time(2024, 1, 1, 0, 0, 0, 0), Time(2024, 1, 32, 0, 0, 0, 0), 0},
        {"Hour24", Time(2024, 1, 1, 24, 0, 0, 0), Time(2024, 1, 1, 0, 0, 0, 0), 0},
        {"Minute60", Time(2024, 1, 1, 0, 60, 0, 0), Time(2024, 1, 1, 0, 0, 0, 0), 0},
        {"Second60", Time(2024, 1, 1, 0, 0, 0, 0), Time(2024, 1, 1, 0, 0, 60, 0), 0},
        {"ZeroTime", SystemTime{}, Time(2024, 1, 1, 0, 0, 0, 0), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, MillisecondsBetween(c.from, c.to)) << c.name;
}

TEST(MillisecondsBetweenTest, ZoneDecidesOnSummerTime) {
    ScopedTimeZone zone("America/New_York");
    // 02:00 to 03:00 does not exist on 10 March 2024 there.
    EXPECT_EQ(3600000, MillisecondsBetween(Time(2024, 3, 10, 1, 0, 0, 0), Time(2024, 3, 10, 3, 0, 0, 0)));
    // Clocks go back on 3 November, so noon to noon lasts 25 hours: 25 * 3600000 = 90000000.
    EXPECT_EQ(90000000, MillisecondsBetween(Time(2024, 11, 2, 12, 0, 0, 0), Time(2024, 11, 3, 12, 0, 0, 0)));
}

TEST(MillisecondsBetweenTest, ReadsParsedTexts) {
    ScopedTimeZone zone("Asia/Shanghai");
    EXPECT_EQ(1250, MillisecondsBetween(ParseSystemTime("2024-01-31 08:05:09.000"),
                                        ParseSystemTime("2024-01-31 08:05:10.250")));
    // Text that cannot be read parses to all zeros, and month 0 then makes the difference 0. A
    // parsing failure therefore looks like no time passed, not like an error.
    EXPECT_EQ(0, MillisecondsBetween(ParseSystemTime("garbage"), ParseSystemTime("2024-01-31 08:05:10.250")));
}

}  // namespace
