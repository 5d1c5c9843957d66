// The description lists of the upload directory (Files.bbs, Files.cbs): an upload's entry
// carried to its destination's lists, taken out, or rewritten in place. No entry line is
// ever composed: every line written is a line of a list, at most with the upload's name in
// it written as the file it describes is named.
//
// One rule names files in entries: an entry line written beside a file names that file
// byte for byte, letter case included. The first place where the line, upper-cased, holds
// the upload's upper-cased name (where the entry was found) is written as the file's name in
// the folder beside it: the upload's own name after a move (or the name of the file there
// that it replaced, one name being one file), base name + "." + RepackType after a repack.
//
// A list is changed in two steps, planned first (PlanDescriptionLists) and then applied
// (ApplyListChange): the lines that go elsewhere are appended to the destination's list,
// and only then is the upload directory's list rewritten; each file written whole under a
// temporary name and flushed before it replaces the old one. The plan carries the hashes of
// each list before and after, so that it can be applied again after a crash, to lists that
// may have been changed meanwhile, without doubling or losing a line (put_away.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel/state/run_state.h"

namespace quarvel {

/// What is done with an upload's entry.
enum class ListCase {
  Carry,    ///< to another directory's list of the same name
  Remove,   ///< taken out
  InPlace,  ///< the upload stays in the upload directory: only its name may change
};

/// The lines of one list after the rewrite.
struct ListRewrite {
  std::vector<std::string> kept;     ///< the upload directory's new list
  std::vector<std::string> carried;  ///< the lines appended to the destination's list
};

/// `line` with the first place where its upper-cased form holds `upperName` written as
/// `fileName`, cut to 255 characters; unchanged when it holds no such place.
/// ("GAME.ARJ  A game", "GAME.ARJ", "game.zip") => "game.zip  A game".
std::string NameFileInEntry(std::string_view line, std::string_view upperName, std::string_view fileName);

/// True for a continuation line of an entry: empty, or beginning with a blank.
bool IsContinuationLine(std::string_view line);

/// The rewrite of one list of `lines` for the upload named `name` (upper case). A line
/// whose upper-cased form contains `name` starts an entry. Carry: the entry line, the line
/// after it whatever it is, and the continuation lines after that go to `carried`; the
/// line that ends the entry stays (reads past the end give empty lines). Remove: the entry
/// line and its continuation lines are dropped. InPlace: every line stays. `fileName`, when
/// given, names the file in every line written that names the upload (Carry and InPlace,
/// NameFileInEntry).
ListRewrite RewriteDescriptionLines(const std::vector<std::string>& lines, std::string_view name, ListCase listCase,
                                    const std::optional<std::string>& fileName);

/// One list file of a change: how it was when planned and what it becomes.
struct ListFile {
  std::string path;          ///< host path
  bool oldExists = false;
  uint64_t oldSize = 0, oldHash = 0;  ///< the bytes when planned (ListHash)
  uint64_t newSize = 0, newHash = 0;  ///< the bytes once changed
  /// The upload directory's list: its new lines as a script over the old ones (old lines
  /// kept, new lines given), small however long the list. A destination's list: the lines
  /// appended (CR LF after each), which AppendedList adds to whatever the list holds.
  std::string payload;
};

/// The change of one list name for one upload: the destination's list first, then the
/// upload directory's.
struct ListChange {
  std::string logPath;                     ///< the upload directory's list as log lines name it
  std::optional<ListFile> destination;     ///< lines appended there (Carry)
  std::optional<ListFile> upload;          ///< the upload directory's list rewritten
};

/// The hash of a list's bytes (64-bit FNV-1a).
uint64_t ListHash(std::string_view bytes);

/// `lines` (CR LF after each) added to the list `bytes`: where every reader of the list
/// stops, at its first end-of-file mark, else at its end; a last line without its line end
/// gets one first. Marks at the very end go; bytes after a mark inside the list (lists joined
/// by old tools) stay after the lines.
std::string AppendedList(std::string_view bytes, std::string_view lines);

/// The changes of the lists named by DescriptionLists for the upload (UploadName): carried
/// to `destination` (a directory text ending with a separator; its list created when
/// missing, appended otherwise), taken out when `destination` is "", rewritten in place when
/// it is the upload directory itself (by identity, not by text). `fileName` names the file
/// in the entry lines written (NameFileInEntry). A list that does not exist, or that names
/// no entry of the upload, gives no change. A list (or the destination's) that cannot be
/// read gives none either, and a line says so (activity log only).
std::vector<ListChange> PlanDescriptionLists(RunState& state, std::string_view destination,
                                             std::optional<std::string> fileName);

/// How applying a change went.
enum class ListApply {
  Done,         ///< both lists hold the change
  WriteFailed,  ///< a list could not be read or written: worth a try later
  Left,         ///< the upload directory's list was changed meanwhile and is left as it is
};

/// Applies one change to the lists as they are now: a list that holds its new bytes already
/// (or begins with them) is done; one that holds its old bytes (or begins with them: the
/// host added an entry since) gets the change. A destination's list that neither holds nor
/// begins with either gets the lines unless it holds them already; the upload directory's
/// list then stays as it is (the entry stays there too, never lost). Nothing of the upload
/// directory's list is changed while the destination's could not be. A line in the activity
/// log tells what could not be written or was left.
ListApply ApplyListChange(RunState& state, const ListChange& change);

/// Plans and applies (with no file step): the entry carried, taken out or rewritten at once.
void UpdateDescriptionLists(RunState& state, std::string_view destination, std::optional<std::string> fileName);

}  // namespace quarvel
