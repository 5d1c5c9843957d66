// Day numbers, date and time pictures, the country setting, the long date text.
// Pure functions except CountryFromLocale, Today, CurrentTime and LongDateText, which read
// the C library's clock and locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace common {

/// Date order of a country setting.
enum class DateOrder { MonthDayYear, DayMonthYear, YearMonthDay };

/// What the system takes from the operating system's country setting.
struct CountrySetting {
  bool available = true;   ///< false when the setting could not be read: every picture is empty
  DateOrder order = DateOrder::MonthDayYear;
  char dateSeparator = '/';
  char timeSeparator = ':';
  bool twelveHour = false;
};

/// The country setting of the C library's locale (LC_ALL / LC_TIME / LANG); the C locale
/// gives month-day-year, "/", ":" and 24 hours.
CountrySetting CountryFromLocale();
/// The setting that a locale's date format, time format and 12-hour format (strftime
/// conversions, as nl_langinfo gives D_FMT, T_FMT and T_FMT_AMPM) stand for: date order and
/// separator from the date format, time separator and 12-hour clock from the time format.
/// A separator that is not one printable ASCII character (a multibyte one such as "年",
/// a control character) gives "/" for the date and ":" for the time.
CountrySetting CountryFromFormats(std::string_view dateFormat, std::string_view timeFormat,
                                  std::string_view amPmFormat);

/// Days since 1 January 1600 (day 0) of a date, or -1 when it is invalid (a year below 100 gets 1900).
int32_t DayNumber(int day, int month, int year);
/// Day, month and year of a day number; -1 (and any other negative number) gives 0, 0, 0.
void SplitDayNumber(int32_t dayNumber, int& day, int& month, int& year);
/// ((hours mod 24) x 3600 + minutes x 60 + seconds) mod 86400, always 0..86399.
int32_t SecondsOfDay(int hours, int minutes, int seconds);
/// Today's day number, from the local clock.
int32_t Today();
/// Seconds since midnight now, local time (hundredths dropped).
int32_t CurrentTime();

/// "mm/dd/yy", "dd/mm/yy" or "yy/mm/dd" by the country's order; empty when not available.
std::string DatePicture(const CountrySetting& country);
/// "HH:mm", with "t" appended for a 12-hour country; empty when not available.
std::string TimePicture(const CountrySetting& country);
/// The picture filled with the date of `dayNumber`; "/" becomes `dateSeparator`. -1 blanks d, m, y.
std::string FormatDate(std::string_view picture, int32_t dayNumber, char dateSeparator);
/// The picture filled with the time `seconds`; ":" becomes `timeSeparator`, "t" the am/pm letter.
std::string FormatTime(std::string_view picture, int32_t seconds, char timeSeparator);
/// For example "Monday, December 21, 2026 at  9:05", of the current local date and time.
std::string LongDateText();
/// The same text for a given date and time (for tests and for LongDateText); "" for a
/// negative day number.
std::string LongDateTextOf(int32_t dayNumber, int32_t seconds);

}  // namespace common
