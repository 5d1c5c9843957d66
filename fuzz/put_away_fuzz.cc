// The put-away intent record (HostDirectory + "PUTAWAY.zup"), which the next run reads before
// its walk and carries out: the file step, then the list changes. A record written is read
// back as the same record, alone and among others, and every cut of it is refused. Any
// bytes read as records give the whole records before the first that is not whole and
// nothing of that one; a record read from any bytes is written again as a record that reads
// back the same, and is read the same from its own bytes alone. (Only the readers and the
// writer run here: a record names host paths, which FinishInterruptedPutAway would move.)
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"
#include "quarvel/upload/put_away.h"

namespace {

using quarvel::FileStep;
using quarvel::ListChange;
using quarvel::ListFile;
using quarvel::PutAwayRecord;

bool Same(const ListFile& a, const ListFile& b) {
  return a.path == b.path && a.oldExists == b.oldExists && a.oldSize == b.oldSize && a.oldHash == b.oldHash &&
         a.newSize == b.newSize && a.newHash == b.newHash && a.payload == b.payload;
}

bool Same(const std::optional<ListFile>& a, const std::optional<ListFile>& b) {
  return a.has_value() == b.has_value() && (!a || Same(*a, *b));
}

bool Same(const PutAwayRecord& a, const PutAwayRecord& b) {
  if (a.source != b.source || a.size != b.size || a.dosTime != b.dosTime || a.inode != b.inode ||
      a.changedNs != b.changedNs || a.packInode != b.packInode || a.step.kind != b.step.kind ||
      a.step.target != b.step.target || a.step.setTime != b.step.setTime || a.step.pack != b.step.pack ||
      a.step.comment != b.step.comment || a.aside != b.aside || a.lists.size() != b.lists.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.lists.size(); ++i) {
    const ListChange &x = a.lists[i], &y = b.lists[i];
    if (x.logPath != y.logPath || !Same(x.destination, y.destination) || !Same(x.upload, y.upload)) return false;
  }
  return true;
}

bool Empty(const PutAwayRecord& record) { return Same(record, PutAwayRecord()); }

uint64_t Number(fuzz::Input& input) {
  uint64_t value = 0;
  for (int i = input.Byte() % 9; i > 0; --i) value = value << 8 | input.Byte();
  return value;
}

ListFile FileOf(fuzz::Input& input) {
  ListFile file;
  file.path = input.Piece(40);
  file.oldExists = input.Bool();
  file.oldSize = Number(input);
  file.oldHash = Number(input);
  file.newSize = Number(input);
  file.newHash = Number(input);
  file.payload = input.Piece();
  return file;
}

// A record as a run makes one: the inode's change time known with the inode only, the packed
// archive's inode with the packed archive only.
PutAwayRecord RecordOf(fuzz::Input& input) {
  PutAwayRecord record;
  record.source = input.Piece(60);
  record.size = Number(input);
  record.dosTime = static_cast<uint32_t>(Number(input));
  record.inode = Number(input);
  if (record.inode != 0) record.changedNs = static_cast<int64_t>(Number(input));
  const uint8_t step = input.Byte();
  record.step.kind = step % 3 == 0 ? FileStep::Kind::None : step % 3 == 1 ? FileStep::Kind::Move : FileStep::Kind::Delete;
  record.step.target = input.Piece(60);
  record.step.setTime = static_cast<uint32_t>(Number(input));
  record.step.comment = (step & 4) != 0;
  if ((step & 8) != 0) {
    record.step.pack = input.Piece(60);
    if (!record.step.pack.empty()) record.packInode = Number(input);
  }
  if ((step & 16) != 0) record.aside = input.Piece(60);
  for (int lists = input.Byte() % 4; lists > 0; --lists) {
    ListChange change;
    change.logPath = input.Piece(40);
    const uint8_t which = input.Byte();
    if ((which & 1) != 0) change.destination = FileOf(input);
    if ((which & 2) != 0) change.upload = FileOf(input);
    record.lists.push_back(std::move(change));
  }
  return record;
}

// The record written: read back alone and in a file with others, and refused when cut.
void CheckReadBack(const PutAwayRecord& record) {
  const std::string text = quarvel::PutAwayText(record);
  PutAwayRecord back;
  std::size_t used = 0;
  FUZZ_CHECK(quarvel::ParsePutAway(text, back, used));
  FUZZ_CHECK(used == text.size());
  FUZZ_CHECK(Same(back, record));
  // A record with its neighbours in the file.
  std::vector<PutAwayRecord> records;
  FUZZ_CHECK(quarvel::ParsePutAways(text + text, records));
  FUZZ_CHECK(records.size() == 2 && Same(records[0], record) && Same(records[1], record));
  // Cut anywhere (here: at a few places along it, and in each of its last bytes), it is no
  // record, and the file gives the whole one before it only.
  for (std::size_t cut = 0; cut < text.size(); cut += cut + 9 < text.size() ? 1 + text.size() / 24 : 1) {
    FUZZ_CHECK(!quarvel::ParsePutAway(std::string_view(text).substr(0, cut), back, used));
    FUZZ_CHECK(Empty(back) && used == 0);
    FUZZ_CHECK(quarvel::ParsePutAways(text + text.substr(0, cut), records) == (cut == 0));
    FUZZ_CHECK(records.size() == 1 && Same(records[0], record));
  }
}

}  // namespace

QUARVEL_FUZZ_TARGET(put_away) {
  fuzz::Input input(data, size);
  if (input.Bool()) {
    CheckReadBack(RecordOf(input));
    return 0;
  }
  // The bytes of a record file as a crash, a full disk or a hand may leave them.
  const std::string bytes = input.Rest();
  std::vector<PutAwayRecord> records;
  const bool whole = quarvel::ParsePutAways(bytes, records);
  std::string_view rest(bytes);
  for (const PutAwayRecord& record : records) {
    PutAwayRecord again;
    std::size_t used = 0;
    FUZZ_CHECK(quarvel::ParsePutAway(rest, again, used));
    FUZZ_CHECK(used > 0 && used <= rest.size() && Same(again, record));
    // Read from its own bytes alone, and written again, it is the same record.
    std::size_t alone = 0;
    FUZZ_CHECK(quarvel::ParsePutAway(rest.substr(0, used), again, alone) && alone == used && Same(again, record));
    rest.remove_prefix(used);
    CheckReadBack(record);
  }
  if (whole) {
    FUZZ_CHECK(rest.empty());
  } else {
    PutAwayRecord broken;
    std::size_t used = 0;
    FUZZ_CHECK(!rest.empty() && !quarvel::ParsePutAway(rest, broken, used));
    FUZZ_CHECK(Empty(broken) && used == 0);
  }
  return 0;
}
