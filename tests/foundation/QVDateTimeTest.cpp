/*
 * Checks QVDateTime against tables of worked dates: clock reads, parsing and printing, validity,
 * weekday and yearday, day and month steps, comparison and differences. Tables hold dates as plain
 * Fields values; Make turns them into a QVDateTime and HasFields compares one with the expected
 * numbers, so an impossible date is as easy to write as a real one. The clock tests share a
 * fixture that installs a FakeClock, and they must set the zone and the time before they build a
 * default QVDateTime. Two loop tests go beyond tables: one compares NextDay with gmtime_r, the
 * other compares counted steps with single steps.
 */
#include "foundation/QVDateTime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <ostream>
#include <string>

#include "support/TestSupport.h"

namespace {

using testsupport::FakeClock;
using testsupport::ScopedClock;
using testsupport::ScopedTimeZone;

// An aggregate without checks, so tables can brace-initialise dates such as {2023, 2, 29, 0, 0,
// 0}. The initialisers here and in HasFields are positional, so changing the member order would
// silently shift the values in the tables.
struct Fields {
    int year, month, day, hour, minute, second;
};

QVDateTime Make(const Fields& f) { return QVDateTime(f.year, f.month, f.day, f.hour, f.minute, f.second); }

::testing::AssertionResult HasFields(const QVDateTime& d, const Fields& f) {
    // The getters are called in the member order of Fields, because the braces fill it by
    // position.
    const Fields got{d.GetYear(), d.GetMonth(), d.GetDay(), d.GetHour(), d.GetMinute(), d.GetSecond()};
    if (got.year == f.year && got.month == f.month && got.day == f.day && got.hour == f.hour &&
        got.minute == f.minute && got.second == f.second) {
        return ::testing::AssertionSuccess();
    }
    // The message shows what the date holds, not what was expected; loops therefore add their own
    // label with <<.
    return ::testing::AssertionFailure() << "got " << d.ToDateTimeString();
}

class ClockReadTest : public ::testing::Test {
protected:
    // The clock is declared before m_useClock because members are built in declaration order and
    // destroyed in reverse. The ScopedClock thus receives a finished clock and is gone before the
    // clock is.
    FakeClock m_clock;
    ScopedClock m_useClock{m_clock};
};

TEST_F(ClockReadTest, ReadsLocalTimeFromTheClockSeam) {
    // The second row traces as follows: 1704036600999 ms drops to 1704036600 s, which is 15:30:00
    // UTC on 31 December 2023, and eight hours more give 23:30:00. The same instant,
    // 1704067200000, appears with three zones and lands on two different dates, so a read that
    // ignored the zone would fail.
    struct Case {
        const char* zone;
        std::int64_t unixMillis;
        Fields expected;
        int weekday;
        int yearday;
    } cases[] = {
        {"Asia/Shanghai", 1704067200000, {2024, 1, 1, 8, 0, 0}, 1, 1},         // 00:00 UTC is 08:00 here
        {"Asia/Shanghai", 1704036600999, {2023, 12, 31, 23, 30, 0}, 0, 365},   // milliseconds dropped
        {"Asia/Shanghai", 1735660799000, {2024, 12, 31, 23, 59, 59}, 2, 366},  // leap year's last day
        {"UTC", 1704067200000, {2024, 1, 1, 0, 0, 0}, 1, 1},
        {"America/New_York", 1704067200000, {2023, 12, 31, 19, 0, 0}, 0, 365},
    };
    for (const Case& c : cases) {
        // The zone lives for one round only, so each case starts without the zone of the case
        // before it.
        ScopedTimeZone zone(c.zone);
        m_clock.SetUnixMillis(c.unixMillis);
        // The default constructor is the clock read under test, so it has to come after both the
        // zone and the time are set.
        const QVDateTime now;
        EXPECT_TRUE(HasFields(now, c.expected)) << c.zone << " " << c.unixMillis;
        EXPECT_EQ(c.weekday, now.GetWeekday()) << c.unixMillis;
        EXPECT_EQ(c.yearday, now.GetYearDay()) << c.unixMillis;
    }
}

TEST_F(ClockReadTest, ClockYeardayMatchesComputedYearday) {
    ScopedTimeZone zone("Asia/Shanghai");
    // In UTC this instant is still 16:00 on 29 February, day 60. Expecting 61 (31 + 29 + 1)
    // therefore also shows that the yearday belongs to the local date.
    m_clock.SetUnixMillis(1709222400000);  // 2024-03-01 00:00:00 here
    const QVDateTime now;
    // Built from the date numbers alone, so its weekday and yearday come from the calendar and can
    // be held against those of the date read from the clock.
    const QVDateTime computed(now.GetYear(), now.GetMonth(), now.GetDay(), 0, 0, 0);
    EXPECT_EQ(61, computed.GetYearDay());
    EXPECT_EQ(computed.GetYearDay(), now.GetYearDay());
    EXPECT_EQ(computed.GetWeekday(), now.GetWeekday());
}

struct TextCase {
    const char* name;
    // A std::string rather than a C string, since one case carries a zero byte inside the text.
    std::string text;
    bool withSeparators;
    bool dateOnly;
    Fields expected;
};

// The accepted lengths are 19 bytes with separators, 14 compact and 8 for a date only, where
// dateOnly overrides withSeparators. Digits are required at the field positions, but separators
// and ranges are not checked, so "20241399" gives month 13 and day 99. A refused text gives six
// zeros. Two literals are split on purpose: "\0131" would be read as the octal escape \013 and a
// 1, and \xC2 would swallow the digits 31. Both texts are 8 bytes long, so it is their content
// that fails, not their length.
const TextCase kTextCases[] = {
    {"Dashed", "2024-01-31 08:05:09", true, false, {2024, 1, 31, 8, 5, 9}},
    {"SeparatorsNotChecked", "2024/01/31T08.05.09", true, false, {2024, 1, 31, 8, 5, 9}},
    {"Compact", "20240131080509", false, false, {2024, 1, 31, 8, 5, 9}},
    {"DateOnly", "20240131", false, true, {2024, 1, 31, 0, 0, 0}},
    {"DateOnlyWinsOverSeparators", "20240131", true, true, {2024, 1, 31, 0, 0, 0}},
    {"ValuesNotChecked", "20241399", false, true, {2024, 13, 99, 0, 0, 0}},
    {"DashedTooShort", "2024-01-31 08:05:0", true, false, {0, 0, 0, 0, 0, 0}},
    {"DashedTooLong", "2024-01-31 08:05:090", true, false, {0, 0, 0, 0, 0, 0}},
    {"CompactGivenAsDashed", "20240131080509", true, false, {0, 0, 0, 0, 0, 0}},
    {"DashedGivenAsCompact", "2024-01-31 08:05:09", false, false, {0, 0, 0, 0, 0, 0}},
    {"ThirteenBytes", "2024013108050", false, false, {0, 0, 0, 0, 0, 0}},
    {"Empty", "", false, false, {0, 0, 0, 0, 0, 0}},
    {"EmptyDateOnly", "", false, true, {0, 0, 0, 0, 0, 0}},
    {"LetterInTime", "2024013108050a", false, false, {0, 0, 0, 0, 0, 0}},
    {"LetterInDashedField", "2024-01-31 08:0x:09", true, false, {0, 0, 0, 0, 0, 0}},
    {"Sign", "+2024013", false, true, {0, 0, 0, 0, 0, 0}},
    {"Blank", " 2024013", false, true, {0, 0, 0, 0, 0, 0}},
    {"NulByte", std::string("2024\0" "131", 8), false, true, {0, 0, 0, 0, 0, 0}},
    {"DoubleByteCharacter", "2024\xD4\xC2" "31", false, true, {0, 0, 0, 0, 0, 0}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TextCase. Failures then show the case name instead of a byte dump.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TextParseTest : public ::testing::TestWithParam<TextCase> {};

// Success and refusal share one check, because a refused text is expected as all zeros and no
// half-filled date may remain: "2024013108050a" must not keep its valid year.
TEST_P(TextParseTest, TakesDigitsOrGivesZeros) {
    const TextCase& c = GetParam();
    const QVDateTime d(c.text, c.withSeparators, c.dateOnly);
    EXPECT_TRUE(HasFields(d, c.expected));
}

// The case name becomes part of the test name, so it must be unique in the table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, TextParseTest, ::testing::ValuesIn(kTextCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(TextConstructorTest, FailedParseIsInvalidAndPrintsZeros) {
    // Ten bytes where the form with separators needs 19, so the parse is refused although the date
    // itself is readable.
    const QVDateTime d("2024-01-31", true, false);
    EXPECT_FALSE(d.IsValid());
    EXPECT_EQ(-1, d.GetWeekday());
    EXPECT_EQ(-1, d.GetYearDay());
    EXPECT_EQ("00000000000000", d.ToString());
    EXPECT_EQ("0000-00-00 00:00:00", d.ToDateTimeString());
}

// Each printed form goes back through the constructor flags that match it: neither flag for 14
// digits, withSeparators for the long form, dateOnly for 8 digits.
TEST(TextConstructorTest, TextFormsReadBack) {
    const QVDateTime d(2024, 2, 29, 23, 59, 58);
    EXPECT_TRUE(QVDateTime(d.ToString(), false, false).Equals(d));
    EXPECT_TRUE(QVDateTime(d.ToDateTimeString(), true, false).Equals(d));
    // The 8-digit form drops the time, so the date read back is midnight and cannot equal d. The
    // expected value is built as 1 February at midnight plus 28 days, which is 29 February at
    // midnight.
    EXPECT_TRUE(QVDateTime(d.ToDate8String(), false, true).Equals(d.FirstDayOfMonth().AddDays(28)));
}

// Valid years run from 1 to 9999, and leap years follow the Gregorian rule: 2000 has a 29
// February, 1900 does not. Most rows break a single field just past its limit, and second 60 is
// refused, so there is no room for leap seconds.
TEST(ValidityTest, ChecksCalendarAndClock) {
    struct Case {
        Fields f;
        bool valid;
    } cases[] = {
        {{2024, 2, 29, 0, 0, 0}, true},    {{2023, 2, 29, 0, 0, 0}, false},   {{2000, 2, 29, 0, 0, 0}, true},
        {{1900, 2, 29, 0, 0, 0}, false},   {{2024, 4, 31, 0, 0, 0}, false},   {{2024, 4, 30, 0, 0, 0}, true},
        {{1, 1, 1, 0, 0, 0}, true},        {{9999, 12, 31, 23, 59, 59}, true}, {{0, 1, 1, 0, 0, 0}, false},
        {{10000, 1, 1, 0, 0, 0}, false},   {{2024, 0, 1, 0, 0, 0}, false},    {{2024, 13, 1, 0, 0, 0}, false},
        {{2024, 1, 0, 0, 0, 0}, false},    {{2024, 1, 1, 24, 0, 0}, false},   {{2024, 1, 1, 0, 60, 0}, false},
        {{2024, 1, 1, 0, 0, 60}, false},   {{2024, 1, 1, -1, 0, 0}, false},   {{2024, 1, 1, 0, 0, -1}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.valid, Make(c.f).IsValid()) << Make(c.f).ToDateTimeString();
    }
}

// A refused assignment must return false and leave the target's date and time as they were, which
// the first HasFields call proves before the accepted one overwrites them.
TEST(ValidityTest, AssignIfValidCopiesOnlyValidDates) {
    QVDateTime target(2024, 1, 1, 1, 2, 3);
    EXPECT_FALSE(target.AssignIfValid(QVDateTime(2023, 2, 29, 0, 0, 0)));
    EXPECT_TRUE(HasFields(target, {2024, 1, 1, 1, 2, 3}));
    EXPECT_TRUE(target.AssignIfValid(QVDateTime(2000, 2, 29, 4, 5, 6)));
    EXPECT_TRUE(HasFields(target, {2000, 2, 29, 4, 5, 6}));
    EXPECT_EQ(60, target.GetYearDay());  // the copy brings no stale yearday
}

// Weekdays count from 0 for Sunday to 6 for Saturday, and yeardays from 1. An invalid date gives
// -1 for both, and a bad time is enough: hour 25 on a real day does it too. The row for 1 January
// of year 1 carries the Gregorian rules back before the calendar was in use.
TEST(CalendarFieldsTest, WeekdayAndYearday) {
    struct Case {
        Fields f;
        int weekday;
        int yearday;
    } cases[] = {
        {{2024, 1, 1, 12, 0, 0}, 1, 1},   {{2024, 12, 31, 0, 0, 0}, 2, 366}, {{2023, 12, 31, 0, 0, 0}, 0, 365},
        {{2000, 2, 29, 0, 0, 0}, 2, 60},  {{1900, 3, 1, 0, 0, 0}, 4, 60},    {{1, 1, 1, 0, 0, 0}, 1, 1},
        {{9999, 12, 31, 0, 0, 0}, 5, 365}, {{2023, 2, 29, 0, 0, 0}, -1, -1}, {{2024, 1, 1, 25, 0, 0}, -1, -1},
    };
    for (const Case& c : cases) {
        const QVDateTime d = Make(c.f);
        EXPECT_EQ(c.weekday, d.GetWeekday()) << d.ToDateString();
        EXPECT_EQ(c.yearday, d.GetYearDay()) << d.ToDateString();
    }
}

// Every day from 1900 to 2100 against the C library's own calendar, stepping with NextDay.
TEST(CalendarFieldsTest, MatchesCLibraryDayByDay) {
    // The odd time of day is there to show that NextDay carries hour, minute and second along
    // unchanged.
    QVDateTime d(1900, 1, 1, 6, 7, 8);
    const std::int64_t start = -2208988800;  // 1900-01-01 00:00:00 UTC
    // The count is 201 years of 365 days, 73365, plus 49 leap days, since 1900 and 2100 have none.
    // The last day compared is 31 December 2100, and d then stands on 1 January 2101.
    for (std::int64_t i = 0; i < 73414; ++i) {
        // The start lies below the range of a signed 32-bit integer, so the loop relies on a
        // 64-bit time_t.
        const std::time_t t = static_cast<std::time_t>(start + i * 86400);
        std::tm utc{};
        ASSERT_NE(nullptr, gmtime_r(&t, &utc));
        // The C library counts years from 1900 and months and yeardays from 0, hence the offsets.
        // ASSERT stops at the first wrong day; as d is stepped from its own last value, one error
        // would otherwise repeat for every later day.
        ASSERT_TRUE(HasFields(d, {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, 6, 7, 8})) << i;
        ASSERT_EQ(utc.tm_wday, d.GetWeekday()) << d.ToDateString();
        ASSERT_EQ(utc.tm_yday + 1, d.GetYearDay()) << d.ToDateString();
        d = d.NextDay();
    }
    EXPECT_TRUE(HasFields(d, {2101, 1, 1, 6, 7, 8}));
}

// The result is the number of matching weekdays from 1 January to the date, less one. Up to 14
// January 2024 there are two Saturdays, the 6th and the 13th, so the answer is 1. None so far
// gives -1, an invalid date -2 and a weekday outside 0 to 6 gives -3, so callers must not take
// every negative value for "none".
TEST(CalendarFieldsTest, CountWeekdaysUpTo) {
    struct Case {
        Fields f;
        int weekday;
        int expected;
    } cases[] = {
        {{2024, 1, 7, 0, 0, 0}, 0, 0},     // the first Sunday counts from 0
        {{2024, 1, 6, 0, 0, 0}, 0, -1},    // no Sunday yet
        {{2024, 1, 1, 0, 0, 0}, 1, 0},     // 1 January itself is included
        {{2024, 12, 31, 0, 0, 0}, 0, 51},  // 52 Sundays in 2024
        {{2024, 12, 31, 0, 0, 0}, 1, 52},  // 53 Mondays
        {{2023, 12, 31, 0, 0, 0}, 0, 52},
        {{2024, 1, 14, 0, 0, 0}, 6, 1},
        {{2023, 2, 29, 0, 0, 0}, 0, -2},
        {{2024, 1, 1, 0, 0, 0}, 7, -3},
        {{2024, 1, 1, 0, 0, 0}, -1, -3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, Make(c.f).CountWeekdaysUpTo(c.weekday))
            << Make(c.f).ToDateString() << " " << c.weekday;
    }
}

// Years are padded to four digits and the other fields to two, but longer numbers are not cut. The
// last row is no valid date and still prints in full, 17 digits in the compact form, which the
// 14-byte parse would refuse.
TEST(TextFormsTest, ZeroPaddedFields) {
    struct Case {
        Fields f;
        const char *compact, *date, *date8, *time6, *time, *dateTime;
    } cases[] = {
        {{2024, 1, 5, 8, 5, 9}, "20240105080509", "2024-01-05", "20240105", "080509", "08:05:09",
         "2024-01-05 08:05:09"},
        {{1, 12, 31, 23, 59, 59}, "00011231235959", "0001-12-31", "00011231", "235959", "23:59:59",
         "0001-12-31 23:59:59"},
        {{12345, 123, 5, 0, 0, 100}, "12345123050000100", "12345-123-05", "1234512305", "0000100", "00:00:100",
         "12345-123-05 00:00:100"},
    };
    for (const Case& c : cases) {
        const QVDateTime d = Make(c.f);
        EXPECT_EQ(c.compact, d.ToString());
        EXPECT_EQ(c.date, d.ToDateString());
        EXPECT_EQ(c.date8, d.ToDate8String());
        EXPECT_EQ(c.time6, d.ToTime6String());
        EXPECT_EQ(c.time, d.ToTimeString());
        EXPECT_EQ(c.dateTime, d.ToDateTimeString());
    }
}

struct StepCase {
    const char* name;
    Fields from;
    // A plain function pointer, so the lambdas in the table must not capture; a day count is
    // written inside the lambda instead.
    QVDateTime (*step)(const QVDateTime&);
    Fields expected;
};

// Day steps keep the time of day, while the first-day-of-month steps reset it to midnight. 146097
// is the length of 400 Gregorian years, 400 * 365 + 97. The huge count, 4294967295, is 29398 such
// cycles and 7689 days: the cycles lead to 1 January 11761224, 21 years take 7671 days, and the
// remaining 18 end on 19 January 11761245. Steps are thus not held to the valid years up to 9999.
const StepCase kStepCases[] = {
    {"NextDayEndOfYear", {2023, 12, 31, 23, 59, 59}, [](const QVDateTime& d) { return d.NextDay(); },
     {2024, 1, 1, 23, 59, 59}},
    {"NextDayLeapFebruary", {2024, 2, 28, 1, 2, 3}, [](const QVDateTime& d) { return d.NextDay(); },
     {2024, 2, 29, 1, 2, 3}},
    {"NextDayCommonFebruary", {2023, 2, 28, 0, 0, 0}, [](const QVDateTime& d) { return d.NextDay(); },
     {2023, 3, 1, 0, 0, 0}},
    {"NextDayCenturyFebruary", {1900, 2, 28, 0, 0, 0}, [](const QVDateTime& d) { return d.NextDay(); },
     {1900, 3, 1, 0, 0, 0}},
    {"NextDayThirtyDayMonth", {2024, 4, 30, 0, 0, 0}, [](const QVDateTime& d) { return d.NextDay(); },
     {2024, 5, 1, 0, 0, 0}},
    {"PrevDayIntoLeapDay", {2024, 3, 1, 0, 0, 0}, [](const QVDateTime& d) { return d.PrevDay(); },
     {2024, 2, 29, 0, 0, 0}},
    {"PrevDayCommonMarch", {2023, 3, 1, 0, 0, 0}, [](const QVDateTime& d) { return d.PrevDay(); },
     {2023, 2, 28, 0, 0, 0}},
    {"PrevDayStartOfYear", {2024, 1, 1, 8, 0, 0}, [](const QVDateTime& d) { return d.PrevDay(); },
     {2023, 12, 31, 8, 0, 0}},
    {"PrevDayThirtyDayMonth", {2024, 5, 1, 0, 0, 0}, [](const QVDateTime& d) { return d.PrevDay(); },
     {2024, 4, 30, 0, 0, 0}},
    {"DayAfterNextOverLeapDay", {2024, 2, 28, 0, 0, 0}, [](const QVDateTime& d) { return d.DayAfterNext(); },
     {2024, 3, 1, 0, 0, 0}},
    {"AddNoDays", {2024, 2, 29, 1, 1, 1}, [](const QVDateTime& d) { return d.AddDays(0); }, {2024, 2, 29, 1, 1, 1}},
    {"AddLeapYear", {2024, 1, 1, 0, 0, 0}, [](const QVDateTime& d) { return d.AddDays(366); },
     {2025, 1, 1, 0, 0, 0}},
    {"AddToLeapDay", {2023, 3, 1, 0, 0, 0}, [](const QVDateTime& d) { return d.AddDays(365); },
     {2024, 2, 29, 0, 0, 0}},
    {"AddFourCenturies", {2000, 2, 29, 0, 0, 0}, [](const QVDateTime& d) { return d.AddDays(146097); },
     {2400, 2, 29, 0, 0, 0}},
    {"AddHugeCount", {2024, 1, 1, 0, 0, 0}, [](const QVDateTime& d) { return d.AddDays(4294967295u); },
     {11761245, 1, 19, 0, 0, 0}},
    {"SubtractNoDays", {2024, 2, 29, 0, 0, 0}, [](const QVDateTime& d) { return d.SubtractDays(0); },
     {2024, 2, 29, 0, 0, 0}},
    {"SubtractToNewYear", {2024, 3, 1, 9, 0, 0}, [](const QVDateTime& d) { return d.SubtractDays(60); },
     {2024, 1, 1, 9, 0, 0}},
    {"SubtractOverYears", {2024, 3, 1, 0, 0, 0}, [](const QVDateTime& d) { return d.SubtractDays(1096); },
     {2021, 3, 1, 0, 0, 0}},
    {"FirstDayOfMonth", {2024, 1, 15, 10, 11, 12}, [](const QVDateTime& d) { return d.FirstDayOfMonth(); },
     {2024, 1, 1, 0, 0, 0}},
    {"FirstDayOfPrevMonthJanuary", {2024, 1, 15, 10, 11, 12},
     [](const QVDateTime& d) { return d.FirstDayOfPrevMonth(); }, {2023, 12, 1, 0, 0, 0}},
    {"FirstDayOfPrevMonth", {2024, 3, 31, 10, 11, 12}, [](const QVDateTime& d) { return d.FirstDayOfPrevMonth(); },
     {2024, 2, 1, 0, 0, 0}},
    {"FirstDayOfNextMonthDecember", {2024, 12, 31, 10, 11, 12},
     [](const QVDateTime& d) { return d.FirstDayOfNextMonth(); }, {2025, 1, 1, 0, 0, 0}},
    {"FirstDayOfNextMonth", {2024, 1, 31, 10, 11, 12}, [](const QVDateTime& d) { return d.FirstDayOfNextMonth(); },
     {2024, 2, 1, 0, 0, 0}},
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class DayStepTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(DayStepTest, LandsOnTheRightDay) {
    const StepCase& c = GetParam();
    EXPECT_TRUE(HasFields(c.step(Make(c.from)), c.expected));
}

INSTANTIATE_TEST_SUITE_P(, DayStepTest, ::testing::ValuesIn(kStepCases),
                         [](const auto& i) { return std::string(i.param.name); });

// AddDays and SubtractDays must give what stepping one day at a time gives, also from dates
// that are not real calendar days.
TEST(StepTest, CountedStepsMatchSingleSteps) {
    // Months 13 and 0, day 40 and 29 February 2023 are deliberate: both ways of stepping must
    // treat such dates alike. Going back from 1 January of year 1 leaves the valid years as well.
    const Fields starts[] = {{2023, 12, 30, 1, 2, 3}, {2024, 2, 27, 0, 0, 0}, {1899, 12, 31, 0, 0, 0},
                             {2024, 13, 5, 0, 0, 0},  {2024, 0, 40, 0, 0, 0}, {2023, 2, 29, 0, 0, 0},
                             {1, 1, 1, 0, 0, 0}};
    for (const Fields& start : starts) {
        QVDateTime forward = Make(start);
        QVDateTime backward = Make(start);
        // 800 days is more than two years, so every start crosses year ends in both directions.
        for (unsigned int n = 0; n <= 800; ++n) {
            // The comparison comes before the single step, so round n compares n days with n
            // single steps, and round 0 checks that adding nothing changes nothing. The counted
            // date is built afresh from the start each time and cannot inherit an error from
            // forward.
            ASSERT_TRUE(Make(start).AddDays(n).Equals(forward)) << Make(start).ToDateString() << " +" << n;
            ASSERT_TRUE(Make(start).SubtractDays(n).Equals(backward)) << Make(start).ToDateString() << " -" << n;
            forward = forward.NextDay();
            backward = backward.PrevDay();
        }
    }
}

TEST(StepTest, SteppedDateGetsItsOwnWeekday) {
    const QVDateTime monday(2024, 1, 1, 0, 0, 0);
    // Asking for the weekday first fills the cached value before the steps, so a step that carried
    // it along would answer 1 instead of 2 for Tuesday.
    ASSERT_EQ(1, monday.GetWeekday());
    EXPECT_EQ(2, monday.NextDay().GetWeekday());
    EXPECT_EQ(32, monday.AddDays(31).GetYearDay());
}

// In several rows the lighter fields pull the other way, such as 00:01:00 against 00:00:59, so
// comparing a lighter field too early gives the wrong order.
TEST(CompareTest, FieldsInOrderOfWeight) {
    struct Case {
        Fields a, b;
        int order;  // sign of a - b
    } cases[] = {
        {{2024, 1, 1, 0, 0, 0}, {2024, 1, 1, 0, 0, 0}, 0},   {{2024, 1, 1, 0, 0, 0}, {2024, 1, 1, 0, 0, 1}, -1},
        {{2024, 1, 1, 0, 1, 0}, {2024, 1, 1, 0, 0, 59}, 1},  {{2024, 1, 1, 1, 0, 0}, {2024, 1, 1, 0, 59, 59}, 1},
        {{2024, 1, 2, 0, 0, 0}, {2024, 1, 1, 23, 59, 59}, 1}, {{2024, 2, 1, 0, 0, 0}, {2024, 1, 31, 23, 59, 59}, 1},
        {{2023, 12, 31, 23, 59, 59}, {2024, 1, 1, 0, 0, 0}, -1},
    };
    for (const Case& c : cases) {
        const QVDateTime a = Make(c.a);
        const QVDateTime b = Make(c.b);
        a.GetWeekday();  // a filled cache must not matter
        const std::string label = a.ToDateTimeString() + " vs " + b.ToDateTimeString();
        // All five comparisons are derived from the one expected sign, so they cannot disagree
        // with each other unnoticed.
        EXPECT_EQ(c.order == 0, a.Equals(b)) << label;
        EXPECT_EQ(c.order < 0, a.IsBefore(b)) << label;
        EXPECT_EQ(c.order <= 0, a.IsBeforeOrEqual(b)) << label;
        EXPECT_EQ(c.order >= 0, a.IsNotBefore(b)) << label;
        EXPECT_EQ(c.order > 0, a.IsAfter(b)) << label;
    }
}

// The expected values fit one rule. Take the distance in calendar months without sign, subtract
// one if this date's day is smaller than the other's, but not below zero, and with roundUp add one
// if the days differ. The sign is negative when this date's month is earlier. For 20 January
// against 15 March the distance is 2 and 20 is not below 15, so the results are -2 and -3;
// swapping the dates gives 1 and 2. Within one month the result is 0 or 1, whichever date is
// later.
TEST(DifferenceTest, MonthsBetween) {
    struct Case {
        Fields self, other;
        int plain, roundUp;
    } cases[] = {
        {{2024, 3, 31, 0, 0, 0}, {2024, 1, 1, 0, 0, 0}, 2, 3},
        {{2024, 1, 1, 0, 0, 0}, {2024, 3, 31, 0, 0, 0}, -1, -2},  // days compared from this date's side
        {{2024, 3, 15, 0, 0, 0}, {2024, 1, 20, 0, 0, 0}, 1, 2},
        {{2024, 1, 20, 0, 0, 0}, {2024, 3, 15, 0, 0, 0}, -2, -3},
        {{2024, 3, 10, 0, 0, 0}, {2024, 1, 10, 0, 0, 0}, 2, 2},
        {{2024, 1, 3, 0, 0, 0}, {2024, 1, 28, 0, 0, 0}, 0, 1},
        {{2024, 1, 28, 0, 0, 0}, {2024, 1, 3, 0, 0, 0}, 0, 1},
        {{2025, 1, 10, 0, 0, 0}, {2024, 12, 10, 0, 0, 0}, 1, 1},
        {{2025, 2, 28, 0, 0, 0}, {2024, 2, 29, 0, 0, 0}, 11, 12},
        {{2024, 2, 29, 0, 0, 0}, {2025, 2, 28, 0, 0, 0}, -12, -13},
    };
    for (const Case& c : cases) {
        const QVDateTime self = Make(c.self);
        const QVDateTime other = Make(c.other);
        EXPECT_EQ(c.plain, self.MonthsBetween(other, false)) << self.ToDateString() << " vs " << other.ToDateString();
        EXPECT_EQ(c.roundUp, self.MonthsBetween(other, true)) << self.ToDateString() << " vs " << other.ToDateString();
    }
}

// Without flags only the days strictly between the dates count: the distance less one, and each
// flag adds one. From 1 to 3 January that is 1, 2 or 3. The sign turns negative when this date is
// the earlier one, and equal dates give 0 even with both flags. Time of day plays no part:
// 23:59:59 and the next midnight are one day apart, so nothing lies between them.
TEST(DifferenceTest, DaysBetween) {
    struct Case {
        Fields self, other;
        bool includeStart, includeEnd;
        int expected;
    } cases[] = {
        {{2024, 1, 3, 0, 0, 0}, {2024, 1, 1, 0, 0, 0}, false, false, 1},
        {{2024, 1, 3, 0, 0, 0}, {2024, 1, 1, 0, 0, 0}, true, true, 3},
        {{2024, 1, 3, 0, 0, 0}, {2024, 1, 1, 0, 0, 0}, true, false, 2},
        {{2024, 1, 1, 0, 0, 0}, {2024, 1, 3, 0, 0, 0}, false, false, -1},
        {{2024, 1, 1, 0, 0, 0}, {2024, 1, 3, 0, 0, 0}, false, true, -2},
        {{2024, 1, 1, 23, 0, 0}, {2024, 1, 1, 1, 0, 0}, true, true, 0},  // same date, any time
        {{2024, 1, 2, 0, 0, 0}, {2024, 1, 1, 23, 59, 59}, false, false, 0},
        {{2024, 3, 1, 0, 0, 0}, {2024, 2, 28, 0, 0, 0}, false, false, 1},
        {{2023, 3, 1, 0, 0, 0}, {2023, 2, 28, 0, 0, 0}, false, false, 0},
        {{2025, 1, 1, 0, 0, 0}, {2024, 12, 31, 0, 0, 0}, true, true, 2},
        {{1901, 1, 2, 0, 0, 0}, {1900, 12, 31, 0, 0, 0}, false, false, 1},  // across the zone's change of offset
        {{1986, 5, 6, 0, 0, 0}, {1986, 5, 3, 0, 0, 0}, false, false, 2},    // across a summer-time start
        {{9999, 12, 31, 0, 0, 0}, {1, 1, 1, 0, 0, 0}, false, true, 3652058},
    };
    for (const Case& c : cases) {
        const QVDateTime self = Make(c.self);
        const QVDateTime other = Make(c.other);
        EXPECT_EQ(c.expected, self.DaysBetween(other, c.includeStart, c.includeEnd))
            << self.ToDateTimeString() << " vs " << other.ToDateTimeString();
    }
}

}  // namespace
