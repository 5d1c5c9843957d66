// Path texts of the system and their host paths. A path text may use "\" or "/" as
// separator and may begin with a drive letter and ":". The lexical helpers here are pure;
// ToHostPath looks names up on the disk (case-insensitive fallback).
#pragma once

#include <string>
#include <string_view>

namespace common {

/// True when `path` ends with "\" or "/".
bool EndsWithSeparator(std::string_view path);
/// The separator the text uses (its last "\" or "/"), or '/' when it has none.
char SeparatorOf(std::string_view path);
/// `path` with the text's own separator appended when it does not end with one
/// ("" becomes "\" when `emptyGetsBackslash`, as an empty GTPATH does, else "/").
std::string EnsureTrailingSeparator(std::string_view path, bool emptyGetsBackslash = true);
/// The part after the last "\", "/" or ":" (the whole text when it has none).
std::string FileNamePart(std::string_view path);
/// The part up to and including the last "\", "/" or ":" ("" when it has none).
std::string DirectoryPart(std::string_view path);
/// The extension of a file name without the dot: the text after the last "." of the
/// name part, "" when the name part has no ".".
std::string ExtensionOf(std::string_view path);
/// The name part without its extension and dot.
std::string BaseNameOf(std::string_view path);

/// Joins a directory path text and one name that a directory search returned. The name is
/// one component whatever it holds. The result is a host path (for opening), not a text:
/// it begins with "//" (POSIX reads it as "/"), which tells ToHostPath to take it as it
/// stands, so the name is never split at a "\" nor looked up in another case.
/// Example: JoinHost("C:\GT\S.ZUP\", "SUB\INNER.EXE") gives "//<drive C>/GT/S.zup/SUB\INNER.EXE".
/// "" when the directory's host path is "" (see ToHostPath).
std::string JoinHost(std::string_view hostDirectory, std::string_view name);

/// The host path of a path text: "X:" maps to $DOSDRIVE_X or "/", "\" becomes "/",
/// a relative text is taken against the current directory (and gives "", which every call
/// refuses, when that cannot be read: never "/" by accident); each component
/// that does not exist exactly is looked up case-insensitively, folding both names with
/// the system's upper-casing (UpperChar: a-z and the code page 437 table) byte for byte, so
/// an upper-cased text reaches the name it was made from, ASCII, code page 437 or UTF-8,
/// and no name that only looks alike; exact match first, else the first match in byte
/// order; components that exist in neither form stay as written.
/// "." and empty components are dropped, ".." is kept for the system to resolve, and no
/// trailing "/" is kept. A text that begins with "//" (a JoinHost result) is returned
/// unchanged. Example: with DOSDRIVE_C=/home/bbs/c, "C:\GT\upload\" gives
/// "/home/bbs/c/GT/UPLOAD" when that directory exists as "UPLOAD".
std::string ToHostPath(std::string_view pathText);
/// ToHostPath, and in `exists` whether an entry is there (links not followed): one look
/// serves both when the text names an existing entry exactly as written.
std::string ToHostPath(std::string_view pathText, bool& exists);

/// True when a drive map (some DOSDRIVE_A .. DOSDRIVE_Z) names the system root itself, so
/// that "\" (which maps to "/") is the root of a real drive of the BBS, as in a container
/// or chroot that holds only the BBS, and not merely the root of the whole machine.
bool DriveMapsTheSystemRoot();

/// How a BBS names the folder at the host path `folder` (without a trailing "/"):
/// "X:\\..." when it lies on the drive that $DOSDRIVE_X maps (the BBS runs in a DOS
/// emulator), else the host path itself. Of two drives that hold it, the one mapped deepest
/// wins. Example: with DOSDRIVE_C=/home/bbs/c, "/home/bbs/c/QUARVEL" gives "C:\\QUARVEL".
std::string FolderAsTheHostNamesIt(const std::string& folder);

/// The drive letter (upper case) of a DOS path text ("C:\\GT") whose drive no
/// DOSDRIVE_ variable maps, so that it stands for "/"; 0 for any other text.
char DriveWithoutMap(std::string_view pathText);

/// The name under which the host directory `hostDirectory` holds the file `name` as DOS
/// sees names (one name, one file): `name` itself when an entry has it exactly, else the
/// first name in byte order that equals it ignoring case (as ToHostPath looks names up);
/// "" when there is none or the directory cannot be read.
std::string NameInDirectory(std::string_view hostDirectory, std::string_view name);

/// True when a name cannot travel safely through path texts: it holds "\", ":" or a
/// character below 32 (or "/", which no directory search returns).
bool IsUnsafeName(std::string_view name);

}  // namespace common
