// What an unpacked upload holds, seen two ways, so that nothing of it reaches the file area
// unchecked: the work directory as the unpacker left it, and the archive's own listing by
// the same archiver.
//
// The check sees the regular files directly in the work directory, and nothing else. An
// upload therefore cannot be checked when:
//   - the unpacker left a folder with anything in it: its files would be neither scanned
//     nor repacked;
//   - it left a symbolic link, a device, a fifo or a socket, or a file that has a second
//     name (a hard link, which may be a name of a host file): no scan reads such an entry,
//     and the upload that goes to the file area as it came would still carry it;
//   - an unpacked file's name is a path on a caller's machine ("\", "/", ":", a drive
//     letter, a ".." part): repacked or handed out under it, it unpacks out of the
//     caller's folder;
//   - the archive lists an entry that is a link, a hard link or a device, or a name that
//     leads out of the folder it is unpacked in (an unpacker that drops folders or makes
//     plain files of links hides them from the work directory, but not from the caller);
//   - the archive lists a folder that holds data ("EVIL.COM/" with a program in it): the
//     unpacker makes a folder of it or skips it, so its bytes are never scanned, while
//     another unpacker a downloader may use writes them as a file. Each lister's own
//     notion of a folder counts (its attributes: unzip's mode, 7zz's "Folder", lsar's
//     flags), not only a name that ends with "/"; an entry whose attributes say file is a
//     file whatever its name, and counted;
//   - the archive lists more or fewer files than the work directory holds: an entry that
//     was unpacked over another of the same name was never seen (unpackers that keep
//     both files give each a name of its own; nomarch and unar write the later one over
//     the earlier);
//   - the archive cannot be listed by its unpacker's own lister, or its unpacker has none
//     that the system can read (unless the sysop takes such unpackers at their word:
//     TrustUnlistedUnpackers). An unpacker is known by what it is, by its answer when it
//     is started alone (its banner), never by the name it is called by: unzip behind a
//     link named "uz", or a copy under any name, is still unzip, and a program named
//     "unzip" that is not is not.
// The listing is asked for only when the work directory shows nothing of the kind. The
// files that are there are scanned all the same, so that a virus among them is reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel {

/// What an archive's entry, or an entry an unpacker made, is.
enum class EntryKind {
  File,
  Folder,
  Link,      ///< a symbolic link
  HardLink,  ///< a second name of a file
  Device,    ///< a device, a fifo, a socket or any other special file
};

/// One entry of an archive's listing.
struct ListedEntry {
  std::string name;  ///< as the listing shows it
  EntryKind kind = EntryKind::File;
  uint64_t size = 0;  ///< the bytes it holds, as the listing gives them (0 when it gives none)
};

/// How the lister of an unpacker writes its listing.
enum class ListingFormat {
  ZipInfo,   ///< unzip -Z -s: one line an entry, the mode string first and the name last
  SevenZip,  ///< 7zz l -slt -ba: a block of "Key = Value" lines an entry
  Arj,       ///< arj v: "001) name", then a line with the attributes, then notes such as "SymLink -> x"
  Nomarch,   ///< nomarch -l: name, tab, size, date and time
  Lsar,      ///< lsar -j: JSON
};

/// The listing run of an unpacker.
struct ListingCommand {
  std::string command;  ///< program and arguments; a blank and the archive's path follow
  ListingFormat format = ListingFormat::ZipInfo;
};

/// What an unpacker is, as far as its entries can be listed.
enum class UnpackerKind { Unknown, Unzip, SevenZip, Arj, Nomarch, Unar };

/// The kind of the program whose answer, when it is started with no arguments, is `answer`
/// (its standard output and error): its banner's first words. "UnZip 6.00 ..." unzip,
/// "7-Zip ..." 7zz (7z, 7za), "ARJ32 v 3.10 ..." or "ARJ v ..." arj, "nomarch 1.4 ..."
/// nomarch, "unar v1.10.1, ..." unar; Unknown for any other answer (lsar, zipinfo and
/// their like list but do not unpack).
UnpackerKind UnpackerKindOfAnswer(std::string_view answer);

/// The listing run of an unpacker of `kind` started by the program word `program` (as the
/// unpack command names it): unzip, 7zz, arj and nomarch list their own archives through
/// that word; unar's are listed by lsar from the same folder (the word's directory part, or
/// PATH). Nothing for Unknown.
std::optional<ListingCommand> ListingOf(UnpackerKind kind, std::string_view program);

/// The entries of a listing in `format`, in the listing's order; false when `output` does
/// not read as a whole listing of that kind (a count the lister gives that differs from
/// the entries found, JSON that does not parse, no entry list at all).
bool ParseListing(ListingFormat format, std::string_view output, std::vector<ListedEntry>& entries);

/// True when an unpacked file's name is a path on a caller's machine: it holds "\", "/" or
/// ":" (so also a drive letter), or a part between separators is "..".
bool IsPathName(std::string_view name);

/// True when an archive entry's name leads out of the folder it is unpacked in: it begins
/// with "/" or "\", holds ":" (a drive letter), or a part between separators is "..".
/// Folders inside the archive ("DOCS/README.TXT") are no such name.
bool LeadsOutOfFolder(std::string_view name);

/// One reason why an upload cannot be checked.
struct EntryFinding {
  enum class Reason {
    Folder,     ///< a folder with something in it
    Link,       ///< a symbolic link (made, or listed)
    HardLink,   ///< a second name of a file (made, or listed)
    Device,     ///< a device, fifo or socket (made, or listed)
    PathName,   ///< an unpacked name that is a path, or a listed name that leads out
    FolderData, ///< a listed folder that holds data: no unpacker writes it as a file
    Count,      ///< the listing's files are not the files unpacked
    NotListed,  ///< the lister failed, or its output does not read
    NoLister,   ///< the unpacker (`name`: its program) is none whose entries can be listed
  };
  Reason reason = Reason::Folder;
  std::string name;          ///< the entry's name (none for Count and NotListed)
  std::size_t listed = 0;    ///< Count: the files the listing names
  std::size_t unpacked = 0;  ///< Count: the regular files in the work directory
};

/// The activity log's line of `finding` for the upload `uploadName` (the upload's file
/// name as log lines show it), for example
/// "has link   GAME.ZIP:SECRET.TXT (cannot be checked)" or
/// "entries    GAME.ARJ: 3 listed, 2 unpacked (cannot be checked)".
std::string FindingLine(const EntryFinding& finding, std::string_view uploadName);

/// What the work directory holds after an unpack.
struct WorkDirectoryLook {
  std::vector<EntryFinding> findings;  ///< in name order
  std::size_t files = 0;               ///< regular files with one name each, directly in it
};

/// Looks at the work directory (host path `workHost`) that an unpacker has just filled, and
/// makes it safe to scan: every symbolic link, device, fifo and socket, and every name of a
/// regular file that has more than one, is deleted there (by its name: nothing is read,
/// followed or changed), and folders that hold nothing but empty folders are removed (they
/// hide no file). Each of those but the empty folders, each folder that holds anything and
/// each regular file whose name is a path name (which stays, to be scanned) is a finding.
WorkDirectoryLook LookAtWorkDirectory(const std::string& workHost);

/// What an archive's listing tells beyond the work directory: each link, hard link and
/// device it lists, each folder that holds data, each name that leads out of its folder,
/// and a finding of Count when the files it lists are not `files` in number.
std::vector<EntryFinding> CheckListing(const std::vector<ListedEntry>& entries, std::size_t files);

}  // namespace quarvel
