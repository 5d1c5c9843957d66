// An archiver's listing of an upload (the entry check's readers of unzip -Z -s, 7zz l -slt,
// arj v, nomarch -l and lsar -j), which a hostile archive shapes. The first byte says what
// the rest is; its value modulo 5 picks the lister.
//  - Below 0x80, the rest is the lister's output (the seeds are real listings of small
//    archives, made by fuzz/listing-seeds). Any bytes give a listing or none (and then no
//    entries); every entry is named in the output; the check of a listing finds every folder
//    that holds data, every special entry, and the count of files exactly when it differs.
//  - From 0x80, the rest is an archive: entries with any names, kinds and sizes, which the
//    target writes as the lister writes them (its layout, and its way of showing a name, as
//    the real listers' output shows them). Unpacked, the archive leaves its files in the
//    work directory. A listing never yields an entry that folder does not hold: the listing
//    reads, entry for entry, kind for kind, as the archive (where a name that holds a line
//    feed cannot be told from the lines after it: arj and nomarch print names as they are,
//    the listing may also be refused); its check finds each link, hard link, device and
//    folder that holds data, and nothing in an archive of files and empty folders.
#include <algorithm>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"
#include "quarvel/upload/entry_check.h"

namespace {

using quarvel::EntryFinding;
using quarvel::EntryKind;
using quarvel::ListedEntry;
using quarvel::ListingFormat;
using Reason = EntryFinding::Reason;

constexpr ListingFormat kFormats[] = {ListingFormat::ZipInfo, ListingFormat::SevenZip, ListingFormat::Arj,
                                      ListingFormat::Nomarch, ListingFormat::Lsar};

std::size_t Count(const std::vector<EntryFinding>& findings, Reason reason) {
  return static_cast<std::size_t>(
      std::count_if(findings.begin(), findings.end(), [&](const EntryFinding& f) { return f.reason == reason; }));
}

bool IsSpecial(EntryKind kind) { return kind != EntryKind::File && kind != EntryKind::Folder; }

// ---- a lister's output as it comes ----

void CheckOutput(ListingFormat format, const std::string& output) {
  quarvel::UnpackerKindOfAnswer(output);
  std::vector<ListedEntry> entries = {{"LEFT OVER", EntryKind::File, 1}};
  if (!quarvel::ParseListing(format, output, entries)) {
    FUZZ_CHECK(entries.empty());
    return;
  }
  const std::size_t lines = static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n')) + 1;
  const std::size_t objects = static_cast<std::size_t>(std::count(output.begin(), output.end(), '{'));
  FUZZ_CHECK(entries.size() <= (format == ListingFormat::Lsar ? objects : lines));
  std::size_t files = 0, folderData = 0, special = 0;
  for (const ListedEntry& entry : entries) {
    // Names a lister prints as they are come from its output (lsar's are JSON strings).
    if (format != ListingFormat::Lsar) FUZZ_CHECK(output.find(entry.name) != std::string::npos);
    if (entry.kind == EntryKind::File) ++files;
    if (entry.kind == EntryKind::Folder && entry.size > 0) ++folderData;
    if (IsSpecial(entry.kind)) ++special;
  }
  for (const std::size_t unpacked : {files, files + 1}) {
    const std::vector<EntryFinding> findings = quarvel::CheckListing(entries, unpacked);
    FUZZ_CHECK(Count(findings, Reason::FolderData) == folderData);
    FUZZ_CHECK(Count(findings, Reason::Link) + Count(findings, Reason::HardLink) + Count(findings, Reason::Device) ==
               special);
    FUZZ_CHECK(Count(findings, Reason::Count) == (unpacked == files ? 0u : 1u));
    for (const EntryFinding& finding : findings) {
      const std::string line = quarvel::FindingLine(finding, "UP.ZIP");
      FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
    }
  }
}

// ---- an archive, listed as its lister lists it ----

struct ArchiveEntry {
  std::string name;  // as stored in the archive
  EntryKind kind = EntryKind::File;
  uint64_t size = 0;
  uint8_t variant = 0;  // which of a lister's forms of the kind (a FIFO or a device, ...)
};

std::string Padded(uint64_t value, std::size_t width) {
  std::string text = std::to_string(value);
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// unzip -Z -s: a control character as "^" and a letter ("^J"), a folder with its "/".
std::string ZipInfoListing(const std::vector<ArchiveEntry>& archive, std::vector<std::string>& shown) {
  std::string out = "Archive:  UP.ZIP\nZip file size: 1249 bytes, number of entries: " +
                    std::to_string(archive.size()) + "\n";
  uint64_t total = 0;
  for (const ArchiveEntry& entry : archive) {
    std::string name;
    for (char c : entry.name) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 32) {
        name += '^';
        name += static_cast<char>(u + 64);
      } else if (u == 127) {
        name += "^?";
      } else {
        name += c;
      }
    }
    if (entry.kind == EntryKind::Folder) name += '/';
    const char* mode = "-rw-r--r--  3.0 unx ";
    switch (entry.kind) {
      case EntryKind::File:
        mode = entry.variant % 2 ? "?rw-------  2.0 unx " : "-rw-r--r--  3.0 unx ";
        break;
      case EntryKind::Folder:
        mode = entry.variant % 2 ? "drwx---     2.0 fat " : "drwxr-xr-x  3.0 unx ";
        break;
      case EntryKind::Link:
        mode = "lrwxrwxrwx  3.0 unx ";
        break;
      default:
        mode = entry.variant % 2 ? "prw-r--r--  2.0 unx " : "crw-r--r--  2.0 unx ";
        break;
    }
    out += mode + Padded(entry.size, 8) + (entry.kind == EntryKind::File ? " tx stor" : " bx stor") +
           " 27-Jan-03 23:13 " + name + "\n";
    shown.push_back(name);
    total += entry.size;
  }
  if (archive.empty()) return out + "Empty zipfile.\n";
  return out + std::to_string(archive.size()) + " files, " + std::to_string(total) + " bytes uncompressed, " +
         std::to_string(total) + " bytes compressed:  0.0%\n";
}

// 7zz l -slt -ba: a block of properties an entry, in the form of the archive's type (7z, zip
// or tar); a line feed in a name shown as "_", other bytes as they are (a CR at the very end
// of the line is the reader's line end).
std::string SevenZipListing(const std::vector<ArchiveEntry>& archive, uint8_t type, std::vector<std::string>& shown) {
  std::string out;
  for (const ArchiveEntry& entry : archive) {
    std::string name = entry.name;
    std::replace(name.begin(), name.end(), '\n', '_');
    std::string expected = name;
    if (!expected.empty() && expected.back() == '\r') expected.pop_back();
    shown.push_back(expected);
    const std::string size = std::to_string(entry.size);
    std::string mode = "-rw-r--r--";
    switch (entry.kind) {
      case EntryKind::Folder:
        mode = "drwxr-xr-x";
        break;
      case EntryKind::Link:
        mode = "lrwxrwxrwx";
        break;
      case EntryKind::Device:
        mode = entry.variant % 2 ? "prw-r--r--" : "crw-r--r--";
        break;
      default:
        break;
    }
    const bool folder = entry.kind == EntryKind::Folder;
    out += "Path = " + name + "\n";
    switch (type % 3) {
      case 0:  // 7z
        out += "Size = " + size + "\nPacked Size = \nModified = 2027-01-03 23:13:17.2339848\nAttributes = " +
               std::string(folder ? "D " : "A ") + mode + "\nCRC = \nEncrypted = -\nMethod = LZMA2:12\nBlock = 0\n";
        break;
      case 1:  // zip
        out += std::string("Folder = ") + (folder ? "+" : "-") + "\nSize = " + size + "\nPacked Size = " + size +
               "\nModified = 2027-01-03 23:21:02\nCreated = \nAccessed = \nAttributes = " + (folder ? "D " : " ") +
               mode + "\nEncrypted = -\nComment = \nCRC = D8932AAC\nMethod = Store\nCharacteristics = UT:MA:1 ux\n"
               "Host OS = Unix\nVersion = 10\nVolume Index = 0\nOffset = 0\n";
        break;
      default:  // tar
        out += std::string("Folder = ") + (folder ? "+" : "-") + "\nSize = " + size +
               "\nPacked Size = 512\nModified = 2027-01-03 23:20:36\nCreated = \nAccessed = \nMode = " +
               (entry.kind == EntryKind::HardLink ? "-rw-r--r--" : mode) +
               "\nUser = root\nGroup = root\nUser ID = 0\nGroup ID = 0\nSymbolic Link = " +
               (entry.kind == EntryKind::Link ? "README.TXT" : "") +
               "\nHard Link = " + (entry.kind == EntryKind::HardLink ? "README.TXT" : "") +
               "\nCharacteristics = 0 GNU ASCII\nComment = \nDevice Major = " +
               (entry.kind == EntryKind::Device ? "1" : "") + "\nDevice Minor = \n";
        break;
    }
    out += "\n";
  }
  return out;
}

// arj v: "001) name" with the name as it is (a CR at its end is the reader's line end), the
// attributes line (a Unix mode, "u" for a special file, none for an entry of a DOS system),
// the access and creation times, and a special file's note.
std::string ArjListing(const std::vector<ArchiveEntry>& archive, std::vector<std::string>& shown) {
  std::string out =
      "ARJ32 v 3.10, Copyright (c) 1998-2004, ARJ Software Russia.\n\n"
      "Processing archive: UP.ARJ\n"
      "Archive created: 2027-01-03 23:18:31, modified: 2027-01-03 23:18:31\n"
      "Sequence/Pathname/Comment/Chapters\n"
      "Rev/Host OS    Original Compressed Ratio DateTime modified Attributes/GUA BPMGS\n"
      "------------ ---------- ---------- ----- ----------------- -------------- -----\n";
  uint64_t total = 0;
  std::size_t number = 0;
  for (const ArchiveEntry& entry : archive) {
    std::string sequence = std::to_string(++number);
    if (sequence.size() < 3) sequence.insert(0, 3 - sequence.size(), '0');
    out += sequence + ") " + entry.name + "\n";
    std::string expected = entry.name.substr(0, entry.name.find('\n'));
    if (!expected.empty() && expected.back() == '\r') expected.pop_back();  // the reader's line end
    shown.push_back(expected);
    const std::string sizes = Padded(entry.size, 11) + " 1.000 27-01-03 23:13:17 ";
    if (entry.kind == EntryKind::File && entry.variant % 2) {
      out += " 11 MS-DOS" + Padded(entry.size, 13) + sizes + "                 0  \n";
    } else {
      const char* mode = entry.kind == EntryKind::File     ? "-rw-r--r--"
                         : entry.kind == EntryKind::Folder ? "drwxr-xr-x"
                                                           : "urw-r--r--";
      out += " 11 UNIX" + Padded(entry.size, 15) + sizes + mode + " ---   0  \n";
      out += "                                   DTA   27-01-03 23:13:17\n"
             "                                   DTC   27-01-03 23:13:17\n";
    }
    if (entry.kind == EntryKind::Link) out += "    SymLink -> /etc/passwd\n";
    if (entry.kind == EntryKind::HardLink) out += "    HardLink -> README.TXT\n";
    if (entry.kind == EntryKind::Device) {
      out += entry.variant % 2 ? "    FIFO pipe\n" : "    Character device  (03 01 00 00 00 00 00 00)\n";
    }
    total += entry.size;
  }
  return out + "------------ ---------- ---------- -----\n" + Padded(archive.size(), 6) + " files" +
         Padded(total, 11) + Padded(total, 11) + " 1.000 \n";
}

// nomarch -l: the name (at most 12 bytes, lower case, as it is otherwise) padded to 13, a
// tab, the size, the date and the time. An ARC archive holds files only.
std::string NomarchListing(const std::vector<ArchiveEntry>& archive, std::vector<std::string>& shown) {
  std::string out;
  for (const ArchiveEntry& entry : archive) {
    std::string name = entry.name.substr(0, 12);
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    std::string padded = name;
    if (padded.size() < 13) padded.append(13 - padded.size(), ' ');
    out += padded + "\t" + Padded(entry.size, 9) + "   2027-01-03 23:13\n";
    // A line feed in a name: the reader names the entry by the part after it, without the
    // padding's blanks.
    std::string expected = name.substr(name.rfind('\n') == std::string::npos ? 0 : name.rfind('\n') + 1);
    while (!expected.empty() && expected.back() == ' ') expected.pop_back();
    shown.push_back(expected);
  }
  return out;
}

// lsar -j -nr: JSON, a name with the escapes lsar writes (bytes from 0x80 are given as "?":
// lsar writes text of the archive's encoding, which the reader takes as it comes).
std::string LsarListing(const std::vector<ArchiveEntry>& archive, std::vector<std::string>& shown) {
  std::string out = "{\n  \"lsarFormatVersion\": 2,\n  \"lsarContents\": [\n";
  for (std::size_t i = 0; i < archive.size(); ++i) {
    const ArchiveEntry& entry = archive[i];
    std::string name, escaped;
    for (char c : entry.name) {
      const auto u = static_cast<unsigned char>(c);
      const char plain = u >= 0x80 ? '?' : c;
      name += plain;
      switch (plain) {
        case '"':
          escaped += "\\\"";
          break;
        case '\\':
          escaped += "\\\\";
          break;
        case '\n':
          escaped += "\\n";
          break;
        case '\r':
          escaped += "\\r";
          break;
        case '\t':
          escaped += "\\t";
          break;
        default:
          if (u < 32) {
            const char* hex = "0123456789abcdef";
            escaped += std::string("\\u00") + hex[u >> 4] + hex[u & 15];
          } else {
            escaped += plain;
          }
      }
    }
    shown.push_back(name);
    unsigned permissions = 0100644;
    std::string flags;
    switch (entry.kind) {
      case EntryKind::Folder:
        permissions = 040755;
        flags = "      \"XADIsDirectory\": 1,\n";
        break;
      case EntryKind::Link:
        permissions = 0120777;
        flags = "      \"XADLinkDestination\": \"README.TXT\",\n      \"XADIsLink\": 1,\n      \"XADIsHardLink\": 0,\n";
        break;
      case EntryKind::HardLink:
        permissions = 0644;  // as lsar gives a tar's hard link: no type bits
        flags = "      \"XADLinkDestination\": \"README.TXT\",\n      \"XADIsLink\": 1,\n      \"XADIsHardLink\": 1,\n";
        break;
      case EntryKind::Device:
        permissions = entry.variant % 2 ? 010644 : 020644;
        flags = entry.variant % 2 ? "      \"XADIsFIFO\": 1,\n" : "      \"XADIsCharacterDevice\": 1,\n";
        break;
      default:
        break;
    }
    out += "    {\n      \"XADFileName\": \"" + escaped + "\",\n      \"XADFileSize\": " + std::to_string(entry.size) +
           ",\n" + flags + "      \"XADPosixPermissions\": " + std::to_string(permissions) + ",\n      \"XADIndex\": " +
           std::to_string(i) + "\n    }" + (i + 1 < archive.size() ? "," : "") + "\n";
  }
  return out +
         "  ],\n  \"lsarEncoding\": \"utf-8\",\n  \"lsarConfidence\": 1,\n  \"lsarFormatName\": \"Zip\",\n"
         "  \"lsarProperties\": {\n    \"XADArchiveName\": \"UP.ZIP\",\n    \"XADVolumes\": [\n      \"UP.ZIP\"\n"
         "    ]\n  }\n}\n";
}

// The kinds of entry the lister shows in an archive of its own (of 7zz's 7z, zip or tar).
// Some it cannot show at all: 7zz and lsar list an ARJ archive's link or device, and lsar a
// tar's FIFO or device, as a file; no reader of theirs can tell one.
std::vector<EntryKind> KindsOf(ListingFormat format, uint8_t type) {
  using K = EntryKind;
  switch (format) {
    case ListingFormat::ZipInfo:
      return {K::File, K::Folder, K::Link, K::Device};
    case ListingFormat::SevenZip:
      if (type % 3 == 0) return {K::File, K::Folder, K::Link};
      if (type % 3 == 1) return {K::File, K::Folder, K::Link, K::Device};
      return {K::File, K::Folder, K::Link, K::HardLink, K::Device};
    case ListingFormat::Nomarch:
      return {K::File};
    default:
      return {K::File, K::Folder, K::Link, K::HardLink, K::Device};
  }
}

void CheckArchive(ListingFormat format, fuzz::Input& input) {
  const uint8_t type = input.Byte();
  const std::vector<EntryKind> kinds = KindsOf(format, type);
  std::vector<ArchiveEntry> archive(input.Byte() % 9);
  for (ArchiveEntry& entry : archive) {
    const uint8_t shape = input.Byte();
    entry.kind = kinds[shape % kinds.size()];
    entry.variant = static_cast<uint8_t>(shape >> 4);
    entry.size = (shape & 8) != 0 ? input.Byte() : 0;
    entry.name = input.Piece(24);
    // No archive stores a NUL in a name, or a folder's "/" twice.
    std::replace(entry.name.begin(), entry.name.end(), '\0', '@');
    while (!entry.name.empty() && entry.name.back() == '/') entry.name.pop_back();
    if (entry.name.empty()) entry.name = "X";
    // An entry of an ARC archive has a name of at most 12 bytes.
    if (format == ListingFormat::Nomarch) entry.name = entry.name.substr(0, 12);
  }

  std::vector<std::string> shown;  // each entry's name as the reader is to give it
  std::string output;
  switch (format) {
    case ListingFormat::ZipInfo:
      output = ZipInfoListing(archive, shown);
      break;
    case ListingFormat::SevenZip:
      output = SevenZipListing(archive, type, shown);
      break;
    case ListingFormat::Arj:
      output = ArjListing(archive, shown);
      break;
    case ListingFormat::Nomarch:
      output = NomarchListing(archive, shown);
      break;
    case ListingFormat::Lsar:
      output = LsarListing(archive, shown);
      break;
  }
  CheckOutput(format, output);

  // Names printed as they are, with a line feed in them, make lines a listing cannot tell
  // from its own.
  const bool lineFeeds = (format == ListingFormat::Arj || format == ListingFormat::Nomarch) &&
                         std::any_of(archive.begin(), archive.end(), [](const ArchiveEntry& entry) {
                           return entry.name.find('\n') != std::string::npos;
                         });
  std::vector<ListedEntry> entries;
  const bool read = quarvel::ParseListing(format, output, entries);
  FUZZ_CHECK(read || (lineFeeds && format == ListingFormat::Arj));
  if (!read) return;
  FUZZ_CHECK(entries.size() == archive.size());
  if (entries.size() != archive.size()) return;

  std::size_t files = 0;
  bool plain = true;  // files and empty folders only, none with a name that leads out
  for (std::size_t i = 0; i < archive.size(); ++i) {
    const ArchiveEntry& entry = archive[i];
    if (entry.kind == EntryKind::File) ++files;
    if (IsSpecial(entry.kind) || (entry.kind == EntryKind::Folder && entry.size > 0) ||
        quarvel::LeadsOutOfFolder(shown[i])) {
      plain = false;
    }
    if (!lineFeeds) {
      FUZZ_CHECK(entries[i].name == shown[i]);
      FUZZ_CHECK(entries[i].kind == entry.kind);
      if (entry.kind == EntryKind::File || entry.kind == EntryKind::Folder) FUZZ_CHECK(entries[i].size == entry.size);
    }
  }
  // The files the unpacker leaves are the archive's files; every special entry and every
  // folder that holds data is found (as what it is, where the lines are the lister's own).
  const std::vector<EntryFinding> findings = quarvel::CheckListing(entries, files);
  if (lineFeeds) {
    FUZZ_CHECK(plain || !findings.empty());
    return;
  }
  FUZZ_CHECK(Count(findings, Reason::Count) == 0);
  for (const ArchiveEntry& entry : archive) {
    switch (entry.kind) {
      case EntryKind::Link:
        FUZZ_CHECK(Count(findings, Reason::Link) > 0);
        break;
      case EntryKind::HardLink:
        FUZZ_CHECK(Count(findings, Reason::HardLink) > 0);
        break;
      case EntryKind::Device:
        FUZZ_CHECK(Count(findings, Reason::Device) > 0);
        break;
      case EntryKind::Folder:
        if (entry.size > 0) FUZZ_CHECK(Count(findings, Reason::FolderData) > 0);
        break;
      case EntryKind::File:
        break;
    }
  }
  if (plain) FUZZ_CHECK(findings.empty());
}

}  // namespace

QUARVEL_FUZZ_TARGET(archive_listing) {
  if (size == 0) return 0;
  const ListingFormat format = kFormats[data[0] % 5];
  if (data[0] < 0x80) {
    CheckOutput(format, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  } else {
    fuzz::Input input(data + 1, size - 1);
    CheckArchive(format, input);
  }
  return 0;
}
