#include "quarvel/upload/taken_upload.h"

#include <cerrno>
#include <utility>

#include "common/platform/dir_search.h"
#include "common/platform/dos_path.h"
#include "common/text/text.h"
#include "quarvel/upload/upload_paths.h"

namespace quarvel {

namespace {

constexpr std::string_view kTakenPrefix = ".quarvel-taken";
// Private names a folder may hold for uploads of one name at once (a run cut off left one).
constexpr int kPrivateNames = 10;
// The longest name a folder entry may have.
constexpr std::size_t kLongestName = 255;
constexpr std::size_t kLongestKeptExtension = 8;

std::string HashText(std::string_view name) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : name) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) text[static_cast<std::size_t>(i)] = kHex[hash & 15];
  return text;
}

}  // namespace

std::string TakenNameOf(std::string_view name, int n) {
  const std::string prefix = std::string(kTakenPrefix) + (n > 0 ? std::string(1, static_cast<char>('0' + n % 10)) : "");
  if (prefix.size() + 1 + name.size() <= kLongestName) return prefix + "." + std::string(name);
  std::string taken = prefix + "~" + HashText(name);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && name.size() - dot - 1 <= kLongestKeptExtension) {
    taken += std::string(name.substr(dot));
  }
  return taken;
}

std::string OwnNameOfTaken(std::string_view takenName, const std::vector<std::string>& names) {
  if (!takenName.starts_with(kTakenPrefix)) return "";
  std::string_view rest = takenName.substr(kTakenPrefix.size());
  if (!rest.empty() && rest.front() >= '1' && rest.front() <= '9') rest.remove_prefix(1);
  if (rest.size() > 1 && rest.front() == '.') return std::string(rest.substr(1));
  if (rest.empty() || rest.front() != '~') return "";
  for (const std::string& name : names) {
    for (int n = 0; n < kPrivateNames; ++n) {
      if (TakenNameOf(name, n) == takenName) return name;
    }
  }
  return "";
}

TakenUpload::~TakenUpload() {
  std::string why;
  PutBack(why);
}

TakenUpload::TakenUpload(TakenUpload&& other) noexcept
    : own_(std::move(other.own_)),
      path_(std::exchange(other.path_, {})),
      identity_(other.identity_),
      dosTime_(other.dosTime_),
      ifEnded_(std::move(other.ifEnded_)) {}

TakenUpload& TakenUpload::operator=(TakenUpload&& other) noexcept {
  if (this != &other) {
    std::string why;
    PutBack(why);
    own_ = std::move(other.own_);
    path_ = std::exchange(other.path_, {});
    identity_ = other.identity_;
    dosTime_ = other.dosTime_;
    ifEnded_ = std::move(other.ifEnded_);
  }
  return *this;
}

TakenUpload TakenUpload::Take(const std::string& own, std::string& why) {
  why.clear();
  TakenUpload upload;
  auto refused = [&](const common::FileIdentity& found) {
    if (!found.regular) {
      why = "it is no longer a regular file";
    } else if (found.links > 1) {
      why = "it has " + common::Decimal(static_cast<long long>(found.links)) +
            " names (a hard link): another of them may be a file no caller may have";
    }
    return !why.empty();
  };
  common::FileIdentity found;
  if (common::FileResult looked = common::IdentityOf(own, found); !looked.ok()) {
    why = looked.status == common::FileResult::Status::Missing ? "gone" : looked.message;
    return upload;
  }
  if (refused(found)) return upload;
  // The first private name free: a run cut off may have left another upload of this name
  // under the first, for the next run to put back.
  std::string taken;
  common::FileResult renamed;
  for (int n = 0; n < kPrivateNames; ++n) {
    taken = common::JoinHost(common::DirectoryPart(own), TakenNameOf(common::FileNamePart(own), n));
    renamed = common::RenameFile(own, taken);
    if (renamed.ok() || renamed.error != EEXIST) break;
  }
  if (!renamed.ok()) {
    why = renamed.status == common::FileResult::Status::Missing
              ? "gone"
              : "it cannot be taken under a name of its own for its check (" + renamed.message + ")";
    return upload;
  }
  upload.own_ = own;
  upload.path_ = taken;
  // A signal that ends the run gives it its name back at once.
  upload.ifEnded_ = std::make_unique<common::RenameIfEnded>(common::ToHostPath(taken), common::ToHostPath(own));
  common::DirEntry entry;
  if (!common::IdentityOf(taken, upload.identity_).ok() || !common::LookAtEntry(taken, entry).ok()) {
    why = "it cannot be looked at under the name it was taken to";
    return upload;  // put back when it goes
  }
  upload.dosTime_ = entry.dosTime;
  // Another file may have come under the name between the look and the rename.
  if (refused(upload.identity_)) {
    std::string notBack;
    upload.PutBack(notBack);
  }
  return upload;
}

std::string TakenUpload::Changed() const {
  common::FileIdentity now;
  if (!taken() || !common::IdentityOf(path_, now).ok() || !now.SameState(identity_)) {
    return "it changed while it was checked (another file under its name, or written meanwhile)";
  }
  return "";
}

bool TakenUpload::PutBack(std::string& why) {
  why.clear();
  if (!taken()) return true;
  // What lies under the private name goes back under the upload's own: the upload itself,
  // or a file put there in its place, which is then an upload of the directory like any.
  common::FileIdentity now;
  ifEnded_.reset();
  if (!common::IdentityOf(path_, now).ok() || !now.regular) {
    path_.clear();  // moved away or deleted: nothing of it lies here
    return true;
  }
  if (common::FileResult renamed = common::RenameFile(path_, own_); !renamed.ok()) {
    why = "it waits as " + common::FileNamePart(path_) + " (" + renamed.message + ")";
    path_.clear();  // the next run puts it back
    return false;
  }
  path_.clear();
  return true;
}

void RestoreTakenUploads(RunState& state, const std::string& uploadHost, const std::vector<std::string>& known) {
  std::vector<common::DirEntry> entries;
  common::SearchDirectory(uploadHost, "*.*", entries);
  const std::string shownDirectory = common::EnsureTrailingSeparator(state.UploadDirectory.str());
  for (const common::DirEntry& entry : entries) {
    if (entry.type != common::EntryType::Regular || !entry.name.starts_with(kTakenPrefix)) continue;
    const std::string own = OwnNameOfTaken(entry.name, known);
    const std::string shown = shownDirectory + ShownName(entry.name);
    if (own.empty()) {
      LogActivity(state, "not put back " + shown + " (no upload of the ledger had this name)");
      continue;
    }
    const std::string ownHost = common::JoinHost(uploadHost, own);
    if (common::FileExists(ownHost)) {
      LogActivity(state, "not put back " + shown + " (" + ShownName(own) + " is there)");
      continue;
    }
    if (common::FileResult renamed = common::RenameFile(common::JoinHost(uploadHost, entry.name), ownHost);
        !renamed.ok()) {
      LogActivity(state, "not put back " + shown + " (" + renamed.message + ")");
      continue;
    }
    LogActivity(state, "put back   " + shownDirectory + ShownName(own));
  }
}

}  // namespace quarvel
