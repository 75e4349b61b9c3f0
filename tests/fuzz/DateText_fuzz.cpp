// Date texts arrive from the host and from banks: every reader must take any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/DateUtils.h"
#include "foundation/QVDateTime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Form 0 sets neither flag, 1 the first and 2 the second; both together are not tried.
    for (int form = 0; form < 3; ++form) {
        const QVDateTime d(text, form == 1, form == 2);
        const bool valid = d.IsValid();
        if (valid && (d.GetWeekday() < 0 || d.GetWeekday() > 6 || d.GetYearDay() < 1)) std::abort();
        // Whatever form read the text, ToString must give one that reads back as an equal date
        // with both flags off.
        if (valid && !QVDateTime(d.ToString(), false, false).Equals(d)) std::abort();
        // Unsigned, so that the multiplication by 1000 wraps instead of overflowing. The calls
        // from here on also run on invalid dates, and their results are dropped.
        const unsigned int days = static_cast<unsigned int>(size);
        d.NextDay().PrevDay().AddDays(days * 1000u).SubtractDays(days).ToDateTimeString();
        // The argument runs from -1 to 7, one step beyond the weekday range at either end.
        d.CountWeekdaysUpTo(static_cast<int>(size % 9) - 1);
        d.MonthsBetween(QVDateTime(2024, 2, 29, 0, 0, 0), size % 2 == 0);
        d.DaysBetween(QVDateTime(2024, 2, 29, 0, 0, 0), true, size % 2 == 0);
        d.FirstDayOfPrevMonth().FirstDayOfNextMonth().ToString();
    }
    IsValidDate8(text);
    IsValidTime6(text);
    FormatDateLike(text, text);
    FormatTimeLike(text, text);
    const SystemTime t = ParseSystemTime(text);
    MillisecondsBetween(t, ParseSystemTime("2024-01-31 08:05:09.123"));
    MillisecondsBetween(ParseSystemTime("2024-01-31 08:05:09.123"), t);
    // Years run from 0 to 10200 in steps of 40, and the Sunday number from -60 to 195.
    if (size >= 2) NthSundayOfYear(static_cast<int>(data[0]) * 40, static_cast<int>(data[1]) - 60);
    return 0;
}
