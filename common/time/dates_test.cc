/*
 * Checks the day-number arithmetic against known dates and over its whole range, then the pictures
 * built on it and the setting read from locale formats. DayNumber and SplitDayNumber are tested
 * against each other as well as against fixed numbers, since later tests use DayNumber to build
 * their inputs. Most cases are fixed and give the same result on any machine. The last test alone
 * reads the real clock and locale, so it checks limits, not exact values.
 */
#include "common/time/dates.h"

#include <gtest/gtest.h>

namespace common {
namespace {

// The rows sit where the calculation changes: the last day handled as a special case (59) and the
// first by the formula (60), both sides of a leap day, and the ends of the range. 146097 for 1
// January 2000 is exactly 400 years of days.
TEST(DayNumber, KnownDates) {
  struct Row { int day, month, year; int32_t number; };
  const Row rows[] = {
      {1, 1, 1600, 0},       {31, 1, 1600, 30},     {1, 2, 1600, 31},     {29, 2, 1600, 59},
      {1, 3, 1600, 60},      {1, 1, 1900, 109573},  {1, 1, 2000, 146097}, {1, 1, 0, 109573},
      {31, 12, 99, 146096},  {29, 2, 2000, 146156}, {1, 3, 2000, 146157}, {31, 12, 3999, 876581},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.day) + "." + std::to_string(row.month) + "." + std::to_string(row.year));
    EXPECT_EQ(DayNumber(row.day, row.month, row.year), row.number);
    int d = 0, m = 0, y = 0;
    SplitDayNumber(row.number, d, m, y);
    EXPECT_EQ(d, row.day);
    EXPECT_EQ(m, row.month);
    // The way back gives the full year, so a row written with year 99 must return 1999.
    EXPECT_EQ(y, row.year < 100 ? row.year + 1900 : row.year);
  }
}

// Each row breaks one limit: day, month or year just outside, or 29 February in a common year.
// Year 100 is the first that is not moved by 1900, so it falls below 1600.
TEST(DayNumber, InvalidDatesGiveMinusOne) {
  struct Row { int day, month, year; };
  const Row rows[] = {
      {0, 1, 2000},  {32, 1, 2000}, {31, 4, 2000},  {29, 2, 1900}, {30, 2, 2000},
      {29, 2, 2023}, {1, 0, 2000},  {1, 13, 2000},  {1, 1, 1599},  {1, 1, 4000},
      {-1, 1, 2000}, {1, 1, 100},   {29, 2, 2100},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.day) + "." + std::to_string(row.month) + "." + std::to_string(row.year));
    EXPECT_EQ(DayNumber(row.day, row.month, row.year), -1);
  }
  // A leap day must take a number of its own, between 28 February and 1 March.
  EXPECT_EQ(DayNumber(29, 2, 2024), DayNumber(28, 2, 2024) + 1);
  EXPECT_EQ(DayNumber(29, 2, 1600), 59);
}

// The round trip alone would miss an error that both functions share, so each date is also
// compared with the one before it: the day goes up by one, or a new month or year starts at day 1.
TEST(SplitDayNumber, RoundTripsEveryDayOfTheRange) {
  int32_t last = DayNumber(31, 12, 3999);
  int prevDay = 0, prevMonth = 0, prevYear = 0;
  for (int32_t n = 0; n <= last; ++n) {
    int d = 0, m = 0, y = 0;
    SplitDayNumber(n, d, m, y);
    ASSERT_EQ(DayNumber(d, m, y), n) << d << "." << m << "." << y;
    // Day 0 has no day before it to compare with.
    if (n > 0) {
      ASSERT_TRUE(d == prevDay + 1 || (d == 1 && (m == prevMonth + 1 || (m == 1 && y == prevYear + 1))));
    }
    prevDay = d;
    prevMonth = m;
    prevYear = y;
  }
}

TEST(SplitDayNumber, NegativeGivesZeros) {
  for (int32_t n : {-1, -2, -100000}) {
    // Starting from 9 shows that the call really writes the zeros and does not just leave the
    // variables alone.
    int d = 9, m = 9, y = 9;
    SplitDayNumber(n, d, m, y);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(m, 0);
    EXPECT_EQ(y, 0);
  }
}

TEST(SecondsOfDay, WrapsAround) {
  EXPECT_EQ(SecondsOfDay(0, 0, 0), 0);
  EXPECT_EQ(SecondsOfDay(23, 59, 59), 86399);
  EXPECT_EQ(SecondsOfDay(24, 0, 1), 1);
  // 13 x 3600 + 40 x 60 = 46800 + 2400 = 49200.
  EXPECT_EQ(SecondsOfDay(13, 40, 0), 49200);
  EXPECT_EQ(SecondsOfDay(0, 0, 86400), 0);
  EXPECT_EQ(SecondsOfDay(0, 0, -1), 86399);
}

TEST(Pictures, FromCountrySetting) {
  // One setting is changed step by step, so later lines build on earlier ones. The 12-hour clock
  // set below has to be undone by `available` alone.
  CountrySetting c;
  EXPECT_EQ(DatePicture(c), "mm/dd/yy");
  EXPECT_EQ(TimePicture(c), "HH:mm");
  c.order = DateOrder::DayMonthYear;
  c.twelveHour = true;
  EXPECT_EQ(DatePicture(c), "dd/mm/yy");
  EXPECT_EQ(TimePicture(c), "HH:mmt");
  c.order = DateOrder::YearMonthDay;
  EXPECT_EQ(DatePicture(c), "yy/mm/dd");
  c.available = false;
  EXPECT_EQ(DatePicture(c), "");
  EXPECT_EQ(TimePicture(c), "");
  // An empty picture stays empty whatever the date, which is how an unreadable setting shows no
  // date at all instead of a wrong one.
  EXPECT_EQ(FormatDate(DatePicture(c), DayNumber(1, 2, 2026), '/'), "");
  EXPECT_EQ(FormatTime(TimePicture(c), 3600, ':'), "");
}

TEST(FormatDate, Cases) {
  const int32_t dec21 = DayNumber(21, 12, 2026);
  // Day and month have one digit here, so the rows can tell a leading zero from a leading blank;
  // 21 December would look the same either way.
  const int32_t mar5 = DayNumber(5, 3, 2007);
  struct Row { const char* picture; int32_t day; char sep; const char* expected; };
  // The case of the picture decides the filler: "mm" gives "03", "MM" gives " 3". The number is
  // aligned to the right of its run, so six places for the year give "002007" and two give "07".
  const Row rows[] = {
      {"mm/dd/yy", dec21, '/', "12/21/26"},
      {"mm/dd/yy", mar5, '/', "03/05/07"},
      {"dd/mm/yy", mar5, '.', "05.03.07"},
      {"yy/mm/dd", mar5, '-', "07-03-05"},
      {"MM/DD/YY", mar5, '/', " 3/ 5/07"},   // the year keeps its rightmost digits
      {"MM/DD/YY", DayNumber(1, 1, 2000), '/', " 1/ 1/00"},
      {"mm/dd/yyyy", mar5, '/', "03/05/2007"},
      {"dd/mm/yyyyyy", mar5, '/', "05/03/002007"},
      {"dD/mm/yy", mar5, '/', "05/03/07"},   // a run takes both cases
      {"mm/dd/yy", -1, '/', "  /  /  "},
      {"DD.MM.YY", -1, '.', "  .  .  "},
      {"mm/dd/yy mm", mar5, '/', "03/05/07 mm"},  // only the first run is filled
      {"mm/dd/yy", DayNumber(1, 1, 1600), '/', "01/01/00"},
      {"", mar5, '/', ""},
      {"mm/dd/yy and much more text", mar5, '/', "03/05/07 and much mo"},  // at most 20
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.picture);
    EXPECT_EQ(FormatDate(row.picture, row.day, row.sep), row.expected);
  }
}

TEST(FormatTime, Cases) {
  struct Row { const char* picture; int32_t seconds; char sep; const char* expected; };
  // The noon and midnight rows hold the 12-hour rule: 0:15 is 12:15a and 12:00 is 12:00p. Seconds
  // are dropped and not rounded, so 11:59:59 still reads 11:59a.
  const Row rows[] = {
      {"HH:mm", SecondsOfDay(9, 5, 0), ':', " 9:05"},
      {"HH:mm", SecondsOfDay(13, 40, 0), ':', "13:40"},
      {"HH:mm", 0, ':', " 0:00"},
      {"HH:mm", 86399, '.', "23.59"},
      {"HH:mmt", SecondsOfDay(0, 15, 0), ':', "12:15a"},
      {"HH:mmt", SecondsOfDay(13, 40, 0), ':', " 1:40p"},
      {"HH:mmt", SecondsOfDay(12, 0, 0), ':', "12:00p"},
      {"HH:mmt", SecondsOfDay(11, 59, 59), ':', "11:59a"},
      {"hh:mm:ss", SecondsOfDay(7, 8, 9), ':', "07:08:09"},
      {"HH:mm", SecondsOfDay(7, 8, 9), '.', " 7.08"},
      {"", 5000, ':', ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.picture) + " " + std::to_string(row.seconds));
    EXPECT_EQ(FormatTime(row.picture, row.seconds, row.sep), row.expected);
  }
}

// The hour is padded with a blank and the minute with a zero. The weekdays of three dates
// centuries apart also check the day count itself, as one day too many or too few would shift the
// name.
TEST(LongDateText, Layout) {
  EXPECT_EQ(LongDateTextOf(DayNumber(21, 12, 2026), SecondsOfDay(9, 5, 0)),
            "Monday, December 21, 2026 at  9:05");
  EXPECT_EQ(LongDateTextOf(DayNumber(1, 1, 1600), SecondsOfDay(23, 59, 0)),
            "Saturday, January 1, 1600 at 23:59");
  EXPECT_EQ(LongDateTextOf(DayNumber(29, 2, 2024), SecondsOfDay(0, 0, 0)),
            "Thursday, February 29, 2024 at  0:00");
  EXPECT_EQ(LongDateTextOf(-1, 0), "");
}

TEST(CountryFromFormats, LocaleFormats) {
  struct Row {
    const char* date; const char* time; const char* ampm;
    DateOrder order; char dateSep, timeSep; bool twelve; const char* note;
  };
  // The third column counts only when the time format uses "%r": the en_US row becomes a 12-hour
  // clock through it, while the en_GB row has "%l" there but keeps 24 hours because its time
  // format is "%T". A month name such as "%B" fixes the order just as "%m" does, and a blank is
  // passed over as a separator, so "%e %B %Y" falls back to "/".
  const Row rows[] = {
      {"%m/%d/%y", "%H:%M:%S", "%I:%M:%S %p", DateOrder::MonthDayYear, '/', ':', false, "C"},
      {"%m/%d/%Y", "%r", "%I:%M:%S %p", DateOrder::MonthDayYear, '/', ':', true, "en_US"},
      {"%d/%m/%y", "%T", "%l:%M:%S %P %Z", DateOrder::DayMonthYear, '/', ':', false, "en_GB"},
      {"%d.%m.%Y", "%T", "", DateOrder::DayMonthYear, '.', ':', false, "de_DE"},
      {"%Y-%m-%d", "%H:%M:%S", "", DateOrder::YearMonthDay, '-', ':', false, "sv_SE"},
      {"%d.%m.%Y", "%H.%M.%S", "", DateOrder::DayMonthYear, '.', '.', false, "fi_FI"},
      {"%D", "%R", "", DateOrder::MonthDayYear, '/', ':', false, "compound conversions"},
      {"%F", "%l:%M %p", "", DateOrder::YearMonthDay, '-', ':', true, "ISO and 12-hour"},
      {"%e %B %Y", "%Hh%M", "", DateOrder::DayMonthYear, '/', 'h', false, "no date separator"},
      {"", "", "", DateOrder::MonthDayYear, '/', ':', false, "nothing known"},
      {"%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5", "%H\xE6\x97\xB6%M\xE5\x88\x86%S\xE7\xA7\x92", "",
       DateOrder::YearMonthDay, '/', ':', false, "multibyte separators (zh_CN)"},
      {"%Y\xEB\x85\x84 %m\xEC\x9B\x94 %d\xEC\x9D\xBC", "%H\xEC\x8B\x9C %M\xEB\xB6\x84 %S\xEC\xB4\x88", "",
       DateOrder::YearMonthDay, '/', ':', false, "multibyte separators after blanks (ko_KR)"},
      {"%d\xB7%m\xB7%Y", "%H\t%M", "", DateOrder::DayMonthYear, '/', ':', false,
       "a byte above 127 and a control character"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    CountrySetting c = CountryFromFormats(row.date, row.time, row.ampm);
    EXPECT_TRUE(c.available);
    EXPECT_EQ(c.order, row.order);
    EXPECT_EQ(c.dateSeparator, row.dateSep);
    EXPECT_EQ(c.timeSeparator, row.timeSep);
    EXPECT_EQ(c.twelveHour, row.twelve);
  }
}

TEST(CountryFromLocale, AlwaysGivesASetting) {
  // Whatever the environment names, the C library's locale gives a usable setting.
  EXPECT_TRUE(CountryFromLocale().available);
  // This bound also catches the -1 that DayNumber gives for a date it refuses.
  EXPECT_GE(Today(), DayNumber(1, 1, 2000));
  // Each call reads the clock anew, so two results may differ and only the range can be checked.
  EXPECT_GE(CurrentTime(), 0);
  EXPECT_LT(CurrentTime(), 86400);
}

}  // namespace
}  // namespace common
