// Uploads for whole-program scenarios: archives made by the real packers, test files.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace e2e {

/// The EICAR anti-virus test file. It is put together in the code, so that no file of the
/// project holds it whole.
std::string EicarBytes();

/// The bytes of a ZIP archive that zip makes of `files` (name, bytes), in that order.
std::string ZipArchive(const std::vector<std::pair<std::string, std::string>>& files);

/// The bytes of the archive a real packer makes: `packer` is run in a folder holding
/// `files` (names may hold folders) and symbolic links `links` (name, target), with the
/// archive's path and every name after it. "" and a test failure when the packer fails.
std::string PackWith(const std::vector<std::string>& packer, const std::string& archiveName,
                     const std::vector<std::pair<std::string, std::string>>& files,
                     const std::vector<std::pair<std::string, std::string>>& links = {});

/// Archives written byte by byte, of stored members, the names as given (they may repeat),
/// for types Debian has no packer of and for names no packer would store: LZH with level-0
/// headers as LHarc wrote them (a name may hold folders after "\"); ZOO, where a member
/// named "DIR/NAME" gets a type 2 entry that names its folder and the others type 1
/// entries; ARC (names of at most 12 characters).
std::string StoredLzh(const std::vector<std::pair<std::string, std::string>>& files);
std::string StoredZoo(const std::vector<std::pair<std::string, std::string>>& files);
std::string StoredArc(const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace e2e
