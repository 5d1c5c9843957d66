/*
 * Turns the results of the checks into lines, and reads DOS text files for them. Every kind of
 * line passes through Add, the one place that shows and stores it, so the order on the screen and
 * the order kept agree.
 */
#include "quarvel/tools/check_lines.h"

#include "common/platform/text_file.h"

namespace quarvel {

// An empty fix also drops the "; " before it. Ok and Skipped leave the fix out even when one is
// set.
std::string CheckLineText(const CheckLine& line) {
  const std::string fix = line.fix.empty() ? "" : "; " + line.fix;
  switch (line.kind) {
    case CheckLine::Kind::Ok: return "ok       " + line.what + ": " + line.found;
    case CheckLine::Kind::Problem: return "PROBLEM  " + line.what + ": " + line.found + fix;
    case CheckLine::Kind::Warning: return "WARNING  " + line.what + ": " + line.found + fix;
    case CheckLine::Kind::Skipped: return "skipped  " + line.what + ": " + line.found;
  }
  return "";
}

void CheckLines::Add(CheckLine line) {
  // Must come before the push_back, which moves the texts out of the line.
  show_(line);
  lines_.push_back(std::move(line));
}

void CheckLines::Ok(std::string what, std::string found) {
  Add({CheckLine::Kind::Ok, std::move(what), std::move(found), ""});
}

bool CheckLines::Problem(std::string what, std::string found, std::string fix) {
  Add({CheckLine::Kind::Problem, std::move(what), std::move(found), std::move(fix)});
  return false;
}

void CheckLines::Warning(std::string what, std::string found, std::string fix) {
  Add({CheckLine::Kind::Warning, std::move(what), std::move(found), std::move(fix)});
}

void CheckLines::Skipped(std::string what, std::string why) {
  Add({CheckLine::Kind::Skipped, std::move(what), "not checked: " + std::move(why), ""});
}

// Appends to what the vector already holds; when the file cannot be opened, the vector is left as
// it was.
bool ReadTextLines(const std::string& path, std::vector<std::string>& lines) {
  common::TextFileReader reader;
  if (!reader.Open(path).ok()) return false;
  while (!reader.Eof()) lines.push_back(reader.ReadLine());
  reader.Close();
  return true;
}

}  // namespace quarvel
