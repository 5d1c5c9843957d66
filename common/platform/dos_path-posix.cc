#include "common/platform/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "common/platform/disk.h"
#include "common/text/text.h"

namespace common {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// True when both names are the same after the system's upper-casing (a-z and the code page
// 437 table), byte for byte: the very fold that made an upper-cased path text, so such a text
// reaches the name it came from, whatever bytes it holds, and never a name that only looks
// alike in the host's encoding.
bool EqualsAfterUpperCasing(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperChar(static_cast<unsigned char>(a[i])) != UpperChar(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Position just after the last "\", "/" or ":", 0 when there is none.
std::size_t NameStart(std::string_view path) {
  std::size_t pos = path.find_last_of("\\/:");
  return pos == std::string_view::npos ? 0 : pos + 1;
}

// The name in `directory` that equals `name` after upper-casing, the first in byte order
// when there are several; "" when there is none or the directory cannot be read.
std::string FindNameIgnoringCase(const std::string& directory, std::string_view name) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.c_str()), closedir);
  if (!dir) return "";
  std::string best;
  bool found = false;
  while (dirent* entry = readdir(dir.get())) {
    std::string_view candidate = entry->d_name;
    if (!EqualsAfterUpperCasing(candidate, name)) continue;
    if (!found || candidate < best) {
      best = candidate;
      found = true;
    }
  }
  return best;
}

// The components of a path text between its separators, without empty ones and ".".
std::vector<std::string_view> ComponentsOf(std::string_view rest) {
  std::vector<std::string_view> components;
  std::size_t pos = 0;
  while (pos <= rest.size()) {
    std::size_t end = rest.find_first_of("\\/", pos);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view component = rest.substr(pos, end - pos);
    pos = end + 1;
    if (!component.empty() && component != ".") components.push_back(component);
  }
  return components;
}

bool EntryExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

bool EndsWithSeparator(std::string_view path) { return !path.empty() && IsSeparator(path.back()); }

char SeparatorOf(std::string_view path) {
  std::size_t pos = path.find_last_of("\\/");
  return pos == std::string_view::npos ? '/' : path[pos];
}

std::string EnsureTrailingSeparator(std::string_view path, bool emptyGetsBackslash) {
  if (path.empty()) return emptyGetsBackslash ? "\\" : "/";
  std::string result(path);
  if (!EndsWithSeparator(path)) result += SeparatorOf(path);
  return result;
}

std::string FileNamePart(std::string_view path) { return std::string(path.substr(NameStart(path))); }

std::string DirectoryPart(std::string_view path) { return std::string(path.substr(0, NameStart(path))); }

std::string ExtensionOf(std::string_view path) {
  std::string_view name = path.substr(NameStart(path));
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? "" : std::string(name.substr(dot + 1));
}

std::string BaseNameOf(std::string_view path) {
  std::string_view name = path.substr(NameStart(path));
  std::size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::string JoinHost(std::string_view hostDirectory, std::string_view name) {
  std::string directory = ToHostPath(hostDirectory);
  // A directory that names nothing (relative, with no current directory) joins to nothing.
  if (directory.empty()) return "";
  // A host path made here begins with "//": ToHostPath hands such a path on unchanged, so
  // the name is never split or looked up again. POSIX reads "//" as "/".
  if (directory.size() < 2 || directory[1] != '/') directory.insert(0, "/");
  if (directory.back() != '/') directory += '/';
  directory += name;
  return directory;
}

std::string ToHostPath(std::string_view pathText) {
  // A host path made by JoinHost needs no look: it is used as it stands.
  if (pathText.size() >= 2 && pathText[0] == '/' && pathText[1] == '/') return std::string(pathText);
  bool exists = false;
  return ToHostPath(pathText, exists);
}

std::string ToHostPath(std::string_view pathText, bool& exists) {
  if (pathText.size() >= 2 && pathText[0] == '/' && pathText[1] == '/') {
    exists = EntryExists(std::string(pathText));
    return std::string(pathText);
  }

  std::string base;
  std::string_view rest = pathText;
  if (rest.size() >= 2 && IsAsciiLetter(rest[0]) && rest[1] == ':') {
    std::string variable = std::string("DOSDRIVE_") + AsciiUpper(rest[0]);
    const char* drive = std::getenv(variable.c_str());
    base = (drive != nullptr && *drive != '\0') ? drive : "/";
    rest.remove_prefix(2);
  } else if (!rest.empty() && IsSeparator(rest[0])) {
    base = "/";
  }
  // A relative text (or a drive mapped to a relative folder) lies below the current
  // directory. When that cannot be read (it was removed), the text names nothing: "" fails
  // every call, where any other answer would reach a folder nobody meant ("/" above all).
  if (base.empty() || base[0] != '/') {
    const std::string current = CurrentDirectory();
    if (current.empty()) {
      exists = false;
      return "";
    }
    base = base.empty() ? current : current + "/" + base;
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();

  const std::vector<std::string_view> components = ComponentsOf(rest);
  // Most texts name what exists exactly as written, and one look settles them: each prefix
  // then exists exactly too, so the walk below would give this same path.
  std::string result = base;
  for (std::string_view component : components) {
    if (result.back() != '/') result += '/';
    result += component;
  }
  exists = EntryExists(result);
  if (exists) return result;
  // Else, most often, only the last name is missing or in another case: when the rest
  // exists exactly, the walk starts at that name.
  std::size_t first = 0;
  if (components.size() > 1) {
    const std::string parent = result.substr(0, result.size() - components.back().size() - 1);
    if (EntryExists(parent)) {
      result = parent;
      first = components.size() - 1;
    }
  }
  if (first == 0) result = base;

  bool lookUp = true;  // false once a component exists in neither form
  for (std::string_view component : std::span(components).subspan(first)) {
    std::string parent = result;
    if (result.back() != '/') result += '/';
    if (component == ".." || !lookUp) {
      result += component;
      continue;
    }
    std::string exact = result + std::string(component);
    if (EntryExists(exact)) {
      result = exact;
      continue;
    }
    std::string other = FindNameIgnoringCase(parent, component);
    if (other.empty()) {
      lookUp = false;
      result = exact;
    } else {
      result += other;
    }
  }
  exists = lookUp && EntryExists(result);
  return result;
}

bool DriveMapsTheSystemRoot() {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const char* drive = std::getenv((std::string("DOSDRIVE_") + letter).c_str());
    if (drive != nullptr && drive[0] == '/' && SameEntry(drive, "/")) return true;
  }
  return false;
}

std::string FolderAsTheHostNamesIt(const std::string& folder) {
  std::string best = folder;
  std::size_t bestRoot = 0;
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    const char* mapped = std::getenv((std::string("DOSDRIVE_") + drive).c_str());
    std::string root = mapped == nullptr ? "" : mapped;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root.empty() || root[0] != '/' || root.size() <= bestRoot) continue;
    const std::string prefix = root == "/" ? "/" : root + "/";
    if (folder != root && !folder.starts_with(prefix)) continue;
    std::string rest = folder == root ? "" : folder.substr(prefix.size());
    std::replace(rest.begin(), rest.end(), '/', '\\');
    best = std::string(1, drive) + ":\\" + rest;
    bestRoot = root.size();
  }
  return best;
}

char DriveWithoutMap(std::string_view pathText) {
  if (pathText.size() < 2 || !IsAsciiLetter(pathText[0]) || pathText[1] != ':') return 0;
  const char drive = AsciiUpper(pathText[0]);
  const char* mapped = std::getenv((std::string("DOSDRIVE_") + drive).c_str());
  return mapped == nullptr || mapped[0] == '\0' ? drive : 0;
}

std::string NameInDirectory(std::string_view hostDirectory, std::string_view name) {
  const std::string directory = ToHostPath(hostDirectory);
  if (EntryExists(JoinHost(directory, name))) return std::string(name);
  return FindNameIgnoringCase(directory, name);
}

bool IsUnsafeName(std::string_view name) {
  for (char c : name) {
    if (c == '\\' || c == ':' || c == '/' || static_cast<unsigned char>(c) < 32) return true;
  }
  return false;
}

}  // namespace common
