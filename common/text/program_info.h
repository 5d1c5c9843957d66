// What every program of the system answers before it does anything else: "--help" (or
// "-h") and "--version". They print, end with exit code 0 and touch no file. A BBS's batch
// file never passes them, so every other argument keeps its meaning.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace common {

/// The version of the system: quarvel, quarvelsig and quarvel-setup carry it, gtusernum
/// names it beside its own.
inline constexpr std::string_view kSystemVersion = "1.21";

/// What an argument asks of a program before anything else.
enum class InfoOption { None, Help, Version };

/// Help for "--help" and "-h", Version for "--version", None for anything else (compared
/// exactly: "/HELP" or "--Help" are ordinary arguments).
constexpr InfoOption InfoOptionOf(std::string_view argument) {
  if (argument == "--help" || argument == "-h") return InfoOption::Help;
  if (argument == "--version") return InfoOption::Version;
  return InfoOption::None;
}

/// The answer to "--version": `program` + " " + `version`, and for a program of a version
/// of its own, the system it belongs to; each line ended by a line feed.
inline std::string VersionText(std::string_view program, std::string_view version = kSystemVersion) {
  std::string text = std::string(program) + " " + std::string(version) + "\n";
  if (version != kSystemVersion) text += "part of quarvel " + std::string(kSystemVersion) + "\n";
  text += "the upload checker for GT POWER hosts, Linux edition\n";
  return text;
}

/// What a program prints, and ends with 0, when `argument` asks for it: `help` for
/// "--help" or "-h", VersionText(program, version) for "--version"; "" for any other.
inline std::string InfoAnswer(std::string_view argument, std::string_view help, std::string_view program,
                              std::string_view version = kSystemVersion) {
  switch (InfoOptionOf(argument)) {
    case InfoOption::Help: return std::string(help);
    case InfoOption::Version: return VersionText(program, version);
    case InfoOption::None: break;
  }
  return "";
}

/// InfoAnswer for the first of `arguments` (those after the program's name); "" for none.
inline std::string InfoAnswerFirst(const std::vector<std::string>& arguments, std::string_view help,
                                   std::string_view program, std::string_view version = kSystemVersion) {
  return arguments.empty() ? "" : InfoAnswer(arguments[0], help, program, version);
}

}  // namespace common
