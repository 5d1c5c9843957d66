/*
 * Turns calendar dates into day numbers and back, and writes dates and times into short pictures
 * such as "mm/dd/yy". The locale's strftime formats are first reduced to single conversions, from
 * which a CountrySetting takes order, separators and clock. That setting then chooses a picture in
 * DatePicture or TimePicture, and the caller hands the picture and the matching separator to
 * FormatDate or FormatTime. An invalid date travels through as -1, and an unavailable setting as
 * an empty picture, so neither needs an error path. Nothing is kept between calls.
 */
#include "common/time/dates.h"

#include <langinfo.h>
#include <locale.h>

#include <array>
#include <cstdint>
#include <ctime>

#include "common/text/text.h"

namespace common {

namespace {

// FormatDate and FormatTime cut the picture to this length before they fill it, so a longer tail
// is silently lost.
constexpr std::size_t kMaxPicture = 20;
constexpr int32_t kSecondsPerDay = 86400;

constexpr std::array<const char*, 7> kWeekdays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                  "Friday", "Saturday", "Sunday"};
constexpr std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",
                                                 "May",     "June",     "July",      "August",
                                                 "September", "October", "November", "December"};

// Century years need the 400 rule: 1900 and 2100 are common years, 1600 and 2000 are leap years.
bool IsLeapYear(int year) {
  return year % 4 == 0 && year % 4000 != 0 && (year % 100 != 0 || year % 400 == 0);
}

// A month outside 1 to 12 would get 31 here, so DayNumber tests the month before it calls this.
int DaysInMonth(int month, int year) {
  switch (month) {
    case 4: case 6: case 9: case 11: return 30;
    case 2: return IsLeapYear(year) ? 29 : 28;
    default: return 31;
  }
}

// The C++ remainder takes the sign of the dividend: -1 % 86400 is -1, which becomes 86399 here.
// `b` must be positive.
int64_t FloorMod(int64_t a, int64_t b) {
  int64_t r = a % b;
  return r < 0 ? r + b : r;
}

// Replaces the compound conversions by their parts, so that order and separator can be read
// off single fields. %r is the locale's 12-hour format.
std::string ExpandFormat(std::string_view format, std::string_view amPmFormat, int depth = 0) {
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      out.push_back(format[i]);
      continue;
    }
    std::size_t j = i + 1;
    // Flags and modifiers between "%" and the letter are skipped and not copied, so "%-d" and
    // "%Od" both come out as "%d" and the callers need to look at two characters only.
    while (j < format.size() && (format[j] == 'E' || format[j] == 'O' || format[j] == '-' ||
                                 format[j] == '_' || format[j] == '0' || format[j] == '^' ||
                                 format[j] == '#')) {
      ++j;
    }
    if (j >= format.size()) break;
    char c = format[j];
    if (c == 'D') out += "%m/%d/%y";
    else if (c == 'F') out += "%Y-%m-%d";
    else if (c == 'T') out += "%H:%M:%S";
    else if (c == 'R') out += "%H:%M";
    else if (c == 'r') out += depth < 2 && !amPmFormat.empty() ? ExpandFormat(amPmFormat, "", depth + 1)
                                                               : "%I:%M:%S %p";
    else {
      out.push_back('%');
      out.push_back(c);
    }
    i = j;
  }
  return out;
}

// The first character outside the conversions that is neither blank nor a conversion,
// when it is one printable ASCII character; `fallback` when there is none or it is not
// (the first byte of a multibyte character, such as a locale's "年", would stand alone in
// a code page 437 text).
char FirstSeparator(std::string_view expanded, char fallback) {
  for (std::size_t i = 0; i < expanded.size(); ++i) {
    if (expanded[i] == '%') {
      // Steps over the conversion letter, so that the "m" of "%m" is not taken for a separator.
      ++i;
      continue;
    }
    if (expanded[i] == ' ') continue;
    const auto c = static_cast<unsigned char>(expanded[i]);
    return c > 32 && c < 127 ? expanded[i] : fallback;
  }
  return fallback;
}

// Fills the first run of `letter` (lower case looked for first, then upper case) with the
// digits of `number` from the right; unreached lower-case positions get "0", upper-case ones
// a blank.
void FillRun(std::string& picture, char letter, int64_t number) {
  // The run may mix both cases, and each position keeps its own rule for filling: day 5 in "dD"
  // gives "05", in "DD" " 5".
  char upper = static_cast<char>(UpperChar(static_cast<unsigned char>(letter)));
  std::size_t start = picture.find(letter);
  if (start == std::string::npos) start = picture.find(upper);
  if (start == std::string::npos) return;
  std::size_t end = start;
  while (end < picture.size() && (picture[end] == letter || picture[end] == upper)) ++end;
  std::string digits = Decimal(number < 0 ? -number : number);
  std::size_t left = digits.size();
  // Digits that find no position are dropped from the left, which is how a full year fits a short
  // run: 2007 in "yy" leaves "07".
  for (std::size_t i = end; i-- > start;) {
    if (left > 0) {
      picture[i] = digits[--left];
    } else {
      picture[i] = picture[i] == letter ? '0' : ' ';
    }
  }
}

void ReplaceAll(std::string& s, char from, char to) {
  for (char& c : s) {
    if (c == from) c = to;
  }
}

}  // namespace

CountrySetting CountryFromFormats(std::string_view dateFormat, std::string_view timeFormat,
                                  std::string_view amPmFormat) {
  CountrySetting country;
  // Expanding comes first because "%D" or "%F" would otherwise hide the day, month and year that
  // the loop looks for.
  std::string date = ExpandFormat(dateFormat, amPmFormat);
  int dayAt = -1, monthAt = -1, yearAt = -1;
  for (std::size_t i = 0; i + 1 < date.size(); ++i) {
    if (date[i] != '%') continue;
    char c = date[i + 1];
    int at = static_cast<int>(i);
    if ((c == 'd' || c == 'e') && dayAt < 0) dayAt = at;
    if ((c == 'm' || c == 'b' || c == 'B' || c == 'h') && monthAt < 0) monthAt = at;
    if ((c == 'y' || c == 'Y' || c == 'C' || c == 'G' || c == 'g') && yearAt < 0) yearAt = at;
    // Skips the letter just read. In "%%d" the second "%" is thus consumed as a conversion, and
    // the "d" stays plain text.
    ++i;
  }
  // Order is decided by the first position of each part. When a part is missing, or the order is
  // neither of these two, the default month-day-year remains.
  if (dayAt >= 0 && monthAt >= 0 && yearAt >= 0) {
    if (yearAt < monthAt && monthAt < dayAt) country.order = DateOrder::YearMonthDay;
    else if (dayAt < monthAt && monthAt < yearAt) country.order = DateOrder::DayMonthYear;
  }
  country.dateSeparator = FirstSeparator(date, '/');

  std::string time = ExpandFormat(timeFormat, amPmFormat);
  country.timeSeparator = FirstSeparator(time, ':');
  // A "%r" in the time format has been expanded by now, so its "%I" or "%l" is found. The 12-hour
  // format of a locale that does not use it has no effect.
  country.twelveHour = Contains(time, "%I") || Contains(time, "%l");
  return country;
}

CountrySetting CountryFromLocale() {
  // An environment that names a locale which is not installed gets the C locale's setting,
  // as every other program on the system does.
  locale_t locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) locale = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) {
    CountrySetting none;
    none.available = false;
    return none;
  }
  CountrySetting country = CountryFromFormats(nl_langinfo_l(D_FMT, locale), nl_langinfo_l(T_FMT, locale),
                                              nl_langinfo_l(T_FMT_AMPM, locale));
  // Freed only after the formats have been read, since the nl_langinfo_l texts belong to the
  // locale. The setting holds plain characters and flags, nothing that points into them.
  freelocale(locale);
  return country;
}

int32_t DayNumber(int day, int month, int year) {
  // Done before the range check, so year 0 passes as 1900, while 100 stays 100 and is refused.
  if (year < 100) year += 1900;
  if (day < 1 || year < 1600 || year > 3999 || month < 1 || month > 12 || day > DaysInMonth(month, year)) {
    return -1;
  }
  // These two months would fall into year -1 after the shift below, where integer division rounds
  // towards zero and the count comes out one too high.
  if (year == 1600 && month <= 2) return month == 1 ? day - 1 : day + 30;
  // Years are counted from March, which puts the leap day at the very end: March is month 0, and
  // January and February are months 10 and 11 of the year before.
  if (month >= 3) {
    month -= 3;
  } else {
    month += 9;
    year -= 1;
  }
  year -= 1600;
  // 146097 is the days of 400 years, 1461 those of 4 years, and (153 * month + 2) / 5 the days
  // before a month counted from March: 0, 31, 61 and so on. For 1 January 2000, year 399 and month
  // 10, the sum is 109572 + 36159 + 306 + 1 + 59 = 146097.
  return (year / 100) * 146097 / 4 + (year % 100) * 1461 / 4 + (153 * month + 2) / 5 + day + 59;
}

void SplitDayNumber(int32_t dayNumber, int& day, int& month, int& year) {
  if (dayNumber < 0) {
    day = month = year = 0;
    return;
  }
  if (dayNumber <= 59) {
    year = 1600;
    if (dayNumber <= 30) {
      month = 1;
      day = dayNumber + 1;
    } else {
      month = 2;
      day = dayNumber - 30;
    }
    return;
  }
  // Undoes the sum in DayNumber by working in quarter days, which keeps the leap fractions whole.
  // For 146097, i is 584151, which gives 3 centuries; j is then 145863, which gives 99 years, so y
  // is 399.
  int64_t i = 4 * (static_cast<int64_t>(dayNumber) - 59) - 1;
  int64_t j = 4 * ((i % 146097) / 4) + 3;
  int64_t y = 100 * (i / 146097) + j / 1461;
  // The rest is now a day within the year that starts in March, scaled by 5 for the 153 days of
  // five months. In the same example i becomes 1532, so m is 10 and the day (2 + 5) / 5 = 1.
  i = 5 * (((j % 1461) + 4) / 4) - 3;
  int64_t m = i / 153;
  day = static_cast<int>(((i % 153) + 5) / 5);
  // Months 10 and 11 are January and February of the next calendar year: month 10 of year 399
  // becomes January 2000.
  if (m < 10) {
    m += 3;
  } else {
    m -= 9;
    y += 1;
  }
  month = static_cast<int>(m);
  year = static_cast<int>(y + 1600);
}

int32_t SecondsOfDay(int hours, int minutes, int seconds) {
  // Hours are reduced first and the sum is 64 bits wide, so large or negative arguments can't
  // overflow before the final wrap.
  int64_t total = FloorMod(hours, 24) * 3600 + static_cast<int64_t>(minutes) * 60 + seconds;
  return static_cast<int32_t>(FloorMod(total, kSecondsPerDay));
}

namespace {

// The local time now. localtime_r, unlike localtime, does not look at the time zone file
// again each time: a run writes a log line with the time for every step.
std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace

int32_t Today() {
  const std::tm local = LocalNow();
  // tm_mon counts from 0 and tm_year from 1900, while DayNumber wants 1 to 12 and the full year.
  return DayNumber(local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
}

int32_t CurrentTime() {
  const std::tm local = LocalNow();
  return SecondsOfDay(local.tm_hour, local.tm_min, local.tm_sec);
}

std::string DatePicture(const CountrySetting& country) {
  if (!country.available) return "";
  switch (country.order) {
    case DateOrder::DayMonthYear: return "dd/mm/yy";
    case DateOrder::YearMonthDay: return "yy/mm/dd";
    default: return "mm/dd/yy";
  }
}

std::string TimePicture(const CountrySetting& country) {
  if (!country.available) return "";
  // The upper-case "HH" gives a blank in front of a short hour and the lower-case "mm" a zero, so
  // five past nine reads " 9:05".
  return country.twelveHour ? "HH:mmt" : "HH:mm";
}

std::string FormatDate(std::string_view picture, int32_t dayNumber, char dateSeparator) {
  std::string out = Cut(picture, kMaxPicture);
  if (dayNumber == -1) {
    // Blanks each of these letters wherever it stands, not just the first run, and leaves the
    // separators, so the text keeps its width: "  /  /  ".
    for (char& c : out) {
      if (c == 'd' || c == 'm' || c == 'y' || c == 'D' || c == 'M' || c == 'Y') c = ' ';
    }
  } else {
    int day = 0, month = 0, year = 0;
    SplitDayNumber(dayNumber, day, month, year);
    FillRun(out, 'm', month);
    FillRun(out, 'd', day);
    FillRun(out, 'y', year);
  }
  ReplaceAll(out, '/', dateSeparator);
  return out;
}

std::string FormatTime(std::string_view picture, int32_t seconds, char timeSeparator) {
  std::string out = Cut(picture, kMaxPicture);
  int32_t t = static_cast<int32_t>(FloorMod(seconds, kSecondsPerDay));
  int hours = t / 3600;
  int minutes = t % 3600 / 60;
  int secs = t % 60;
  std::size_t ampm = out.find('t');
  if (ampm != std::string::npos) {
    // The letter is chosen from the 24-hour value, before it is reduced: 0 becomes 12 with "a", 12
    // stays 12 with "p", 13 becomes 1 with "p".
    out[ampm] = hours < 12 ? 'a' : 'p';
    if (hours == 0) hours = 12;
    else if (hours > 12) hours -= 12;
  }
  FillRun(out, 'h', hours);
  FillRun(out, 'm', minutes);
  FillRun(out, 's', secs);
  // The separator goes in last because it can be a letter: a locale with "%Hh%M" gives "h", and
  // FillRun would take that "h" for the hour's place.
  ReplaceAll(out, ':', timeSeparator);
  return out;
}

std::string LongDateTextOf(int32_t dayNumber, int32_t seconds) {
  // Besides giving the empty text, this keeps month 0 from SplitDayNumber away from the kMonths
  // index below.
  if (dayNumber < 0) return "";
  int day = 0, month = 0, year = 0;
  SplitDayNumber(dayNumber, day, month, year);
  int32_t t = static_cast<int32_t>(FloorMod(seconds, kSecondsPerDay));
  // Day 0, 1 January 1600, was a Saturday.
  std::string text = kWeekdays[static_cast<std::size_t>((dayNumber + 5) % 7)];
  text += ", ";
  text += kMonths[static_cast<std::size_t>(month - 1)];
  // Width 5 puts the blank before a four-digit year, and width 2 keeps the hour in its column:
  // "2026 at  9:05".
  text += " " + Decimal(day) + "," + RightAlign(Decimal(year), 5) + " at " +
          RightAlign(Decimal(t / 3600), 2) + ":" + (t % 3600 / 60 < 10 ? "0" : "") + Decimal(t % 3600 / 60);
  return text;
}

std::string LongDateText() { return LongDateTextOf(Today(), CurrentTime()); }

}  // namespace common
