/*
 * Lets the sysop change the configuration through key-driven menus. The functions share one
 * Editor, which holds a working copy of the record, the notes for the next screen and the way the
 * session ends. The main menu opens the other screens, and each screen loops over drawing, reading
 * a key and changing the copy until its end is set or the sysop goes back. Save writes the copy to
 * the file and hands it over as the result; RunEditor passes that on to the caller only when the
 * session ended as saved. Directories and header files are exceptions: those offered while a
 * setting is edited are made at once.
 */
#include "quarvel/install/editor.h"

#include <optional>
#include <vector>

#include "common/text/text.h"
#include "quarvel/install/archiver_detection.h"
#include "quarvel/install/prompts.h"
#include "quarvel/install/screen_fit.h"
#include "quarvel/install/settings.h"
#include "quarvel/state/clamd_socket.h"

namespace quarvel::install {

namespace {

using common::Key;
using common::KeyKind;

// Filled by position in RunEditor, so a new or moved member needs the same change there. The three
// references must outlive the object.
struct Editor {
  Configuration work;
  const EditorPlaces& where;
  common::TerminalInput& in;
  common::Console& out;
  // Set by each change to `work`; it marks the heading and makes Quit ask before leaving.
  bool dirty = false;
  bool keepFirstRun = false;  // the sysop set FirstRun in this session: saving keeps it
  std::string headerToMake;   // the header file of a preset, made when the record is saved
  // Lines for the next Draw, which shows them once and empties the list. A message put here after
  // the last Draw would not be seen.
  std::vector<std::string> notes;
  // Empty while the session goes on. Once it is set, the loops of the open menus end one after the
  // other.
  std::optional<EditorEnd> end;
};

// `key` must be a digit or an upper-case letter, because Choose compares it with the upper-cased
// key. An entry with an empty `value` shows its label alone.
struct MenuEntry {
  char key;
  std::string label;
  std::string value;
  std::string help;  // shown below the list for the marked entry
};

struct Menu {
  std::string title;
  std::vector<MenuEntry> entries;
  std::string extraKeys;  // keys beside the entries' own (X, S, Q, D)
  std::string keysLine;
};

bool StopOn(Editor& ed, Answer a) {
  // Ended and Interrupted are neither Yes nor No. Callers therefore test StopOn before they look
  // for No; otherwise an ended input would go on as a Yes.
  if (a == Answer::Ended) ed.end = EditorEnd::InputEnded;
  if (a == Answer::Interrupted) ed.end = EditorEnd::Interrupted;
  return ed.end.has_value();
}

std::string Heading(const Editor& ed, std::string_view title) {
  // With the name "ABC" the main menu is headed "ABC installation: main menu", with a blank name
  // "Installation: main menu".
  std::string name = common::TrimBlanks(ed.work.ProgramName);
  return (name.empty() ? std::string("Installation") : name + " installation") + ": " + std::string(title);
}

void Draw(Editor& ed, const Menu& menu, int marked) {
  common::Console& out = ed.out;
  // The mark and the help line are shown only when both ends are terminals; redirected output gets
  // the plain list.
  const bool terminal = ed.in.IsTerminal() && out.IsTerminal();
  // One column less than the console has, so 80 gives 79. A width of 20 or less counts as unusable
  // and gives 79 too, so the least value is 20 and the subtraction in the cut below cannot wrap
  // round.
  const std::size_t width = out.Width() > 20 ? static_cast<std::size_t>(out.Width() - 1) : 79;
  out.ClearScreen();
  out.WriteLine(Heading(ed, menu.title) + (ed.dirty ? "  (changed, not saved)" : ""));
  out.WriteLine("");
  for (std::size_t i = 0; i < menu.entries.size(); ++i) {
    const MenuEntry& e = menu.entries[i];
    std::string line = (terminal && static_cast<int>(i) == marked ? "> " : "  ") + std::string(1, e.key) + "  ";
    if (e.value.empty()) {
      line += e.label;
    } else {
      // Mark, key and blanks take 5 characters and the padded label 32, so the values of the list
      // line up after 37.
      line += common::PadRight(e.label + " ", 32);
      line += e.value;
    }
    // At a width of 79, a longer line keeps its first 76 characters and ends in three dots.
    if (line.size() > width) line = line.substr(0, width - 3) + "...";
    out.WriteLine(line);
  }
  out.WriteLine("");
  // The range is tested before the entry is read, so a mark outside the list shows no help instead
  // of reading past the entries.
  if (marked >= 0 && marked < static_cast<int>(menu.entries.size()) && !menu.entries[marked].help.empty() && terminal)
    out.WriteLine(menu.entries[marked].help);
  for (const auto& note : ed.notes) out.WriteLine(note);
  ed.notes.clear();
  out.WriteLine(menu.keysLine);
  out.Write("Choice: ");
}

// Shows the menu and returns the chosen key (upper case), or 0 when the editor ends.
char Choose(Editor& ed, const Menu& menu, int& marked) {
  const int count = static_cast<int>(menu.entries.size());
  // `marked` belongs to the caller and lasts from one call to the next, so it may lie beyond a
  // list that has become shorter.
  if (marked >= count) marked = 0;
  // Each `continue` in the switch comes back here and draws the menu again, with the moved mark or
  // the new note.
  for (;;) {
    Draw(ed, menu, marked);
    Key key = ed.in.ReadKey();
    switch (key.kind) {
      case KeyKind::EndOfInput:
        ed.out.WriteLine("");
        ed.end = EditorEnd::InputEnded;
        return 0;
      case KeyKind::Interrupt:
        ed.out.WriteLine("");
        ed.end = EditorEnd::Interrupted;
        return 0;
      // Adding count - 1 steps back without going negative: in a list of 3, entry 0 goes to (0 +
      // 2) % 3 = 2, the last one.
      case KeyKind::Up: marked = (marked + count - 1) % count; continue;
      case KeyKind::Down:
      case KeyKind::Tab: marked = (marked + 1) % count; continue;
      case KeyKind::Home: marked = 0; continue;
      case KeyKind::End: marked = count - 1; continue;
      case KeyKind::Enter:
        if (count == 0) continue;
        EchoKey(ed.out, key);
        return menu.entries[marked].key;
      case KeyKind::Escape:
      case KeyKind::Left:
        // Escape and Left mean X only where the menu offers it; the main menu does not, so there
        // they just redraw.
        if (menu.extraKeys.find('X') == std::string::npos) continue;
        ed.out.WriteLine("");
        return 'X';
      case KeyKind::Character: {
        char c = common::AsciiUpper(key.ch);
        EchoKey(ed.out, key);
        // Entries are tried before the extra keys. The mark moves to the chosen entry, so the menu
        // comes back with it marked.
        for (int i = 0; i < count; ++i)
          if (menu.entries[i].key == c) {
            marked = i;
            return c;
          }
        if (menu.extraKeys.find(c) != std::string::npos) return c;
        ed.notes.push_back("No such choice: " + std::string(1, key.ch));
        continue;
      }
      default: continue;
    }
  }
}

void ShowNotes(Editor& ed, const std::vector<std::string>& notes) {
  // The two leading blanks are part of the stored note; OfferDirectory relies on them when it
  // looks for a note to take back.
  for (const auto& n : notes) ed.notes.push_back("  " + n);
}

// Reads a new text for a value: nullopt keeps the old one (or the input ended).
std::optional<std::string> ReadNewText(Editor& ed) {
  // Three results must be kept apart: nullopt changes nothing, an empty text empties the value,
  // and any other text is the new value. After nullopt, ed.end tells an ended input from a plain
  // Enter.
  std::string line;
  common::LineRead read = PromptLine(ed.in, ed.out, "New value (Enter keeps it, - empties it): ", line);
  if (read != common::LineRead::Line) {
    ed.end = read == common::LineRead::Ended ? EditorEnd::InputEnded : EditorEnd::Interrupted;
    return std::nullopt;
  }
  if (line.empty()) return std::nullopt;
  if (line == "-") return std::string();
  return line;
}

void OfferDirectory(Editor& ed, const std::string& directory) {
  // Asks only for a directory known to be missing; in any other state there is nothing to make.
  if (directory.empty() || StateOfDirectory(directory) != DirectoryState::Missing) return;
  Answer a = AskYesNo(ed.in, ed.out, "Make the directory " + directory + " now?", true);
  if (StopOn(ed, a) || a == Answer::No) return;
  // Made at once and not at the save, so it stays even if the sysop then quits without saving.
  common::FileResult r = MakeDirectories(directory);
  // The check of the value has already noted that the directory is missing. The text must equal
  // what ShowNotes stored, blanks included, or the stale note would be shown beside "Made".
  if (r.ok()) std::erase(ed.notes, "  " + std::string(kDirectoryMissingNote));  // it exists now
  ed.notes.push_back(r.ok() ? "  Made " + directory : "  Could not make it: " + r.message);
}

void OfferHeaderFile(Editor& ed, const std::string& repackCommand) {
  // The file is found from the command's text; a command that names none gives an empty text and
  // no question.
  std::string header = HeaderFileOf(repackCommand);
  if (header.empty() || common::FileExists(header)) return;
  Answer a = AskYesNo(ed.in, ed.out, "Make the header file " + header + " with a short text now?", true);
  if (StopOn(ed, a) || a == Answer::No) return;
  common::FileResult r = MakeHeaderFile(header, ed.work.SysopName);
  ed.notes.push_back(r.ok() ? "  Made " + header + "; its text opens every archive comment."
                            : "  Could not make it: " + r.message);
}

void EditSetting(Editor& ed, const Setting& s) {
  common::Console& out = ed.out;
  // A default-constructed record holds the default of each setting, so the getter used for the
  // current value serves for both lines.
  const Configuration defaults;
  out.WriteLine("");
  out.WriteLine(std::string(s.label) + ": " + std::string(s.meaning));
  out.WriteLine("Default: " + ShowValue(s, s.get(defaults)));
  out.WriteLine("Now:     " + ShowValue(s, s.get(ed.work)));
  std::string typed;
  // A switch is answered with a single key, without Enter. Keys that are neither yes nor no ask
  // again; Enter and Escape leave the setting untouched.
  if (s.kind == SettingKind::Switch) {
    for (;;) {
      out.Write("Y yes, N no, Enter keeps it: ");
      Key key = ed.in.ReadKey();
      EchoKey(out, key);
      if (key.kind == KeyKind::EndOfInput) { ed.end = EditorEnd::InputEnded; return; }
      if (key.kind == KeyKind::Interrupt) { ed.end = EditorEnd::Interrupted; return; }
      if (key.kind == KeyKind::Enter || key.kind == KeyKind::Escape) return;
      if (key.kind != KeyKind::Character) continue;
      typed = std::string(1, key.ch);
      if (ParseSwitch(typed)) break;
    }
  } else {
    auto text = ReadNewText(ed);
    if (!text) return;
    typed = *text;
  }
  CheckedValue checked = CheckValue(s, typed, ed.where.places);
  // Comes before the test below, so the notes on a refused value are shown as well.
  ShowNotes(ed, checked.notes);
  // A refused value leaves both the record and `dirty` as they were.
  if (!checked.storable) return;
  s.set(ed.work, checked.value);
  ed.dirty = true;
  // Save clears FirstRun unless this is set. Switching FirstRun on here keeps it in the file;
  // switching it off again lets Save clear it.
  if (s.name == "FirstRun") ed.keepFirstRun = ed.work.FirstRun;
  // The value is already stored, so a No to this offer declines only the directory and not the
  // setting.
  if (s.kind == SettingKind::Directory) OfferDirectory(ed, checked.value);
  if (s.kind == SettingKind::RepackCommand) OfferHeaderFile(ed, checked.value);
}

// --- saving and leaving ---

void Save(Editor& ed, Configuration& result) {
  // The letters keep their rule (the greeting is the part of the name before its first
  // blank): a name without one is told here, where it can still be mended.
  const std::string& sysop = ed.work.SysopName.str();
  // Warns but does not forbid: a Yes saves such a name, while a No returns to the menu with the
  // changes still unsaved.
  if (common::TrimBlanks(sysop).empty() || !HasFirstName(sysop)) {
    ed.out.WriteLine("");
    ed.out.WriteLine(common::TrimBlanks(sysop).empty()
                         ? "The sysop's name is empty: the sysop's letter goes to no one (screen 1, A)."
                         : "The sysop's name \"" + sysop + "\" has no first name before a blank: the sysop's");
    if (!common::TrimBlanks(sysop).empty())
      ed.out.WriteLine("letter would open \"Hi ,\". Give your full name (screen 1, A).");
    Answer a = AskYesNo(ed.in, ed.out, "Save all the same?", false);
    if (StopOn(ed, a) || a == Answer::No) return;
  }
  // FirstRun is cleared in a copy, so a save that fails leaves the working record as it was.
  Configuration toSave = ed.work;
  // A saved FirstRun would send the next run into the installation mode again.
  if (!ed.keepFirstRun) toSave.FirstRun = false;
  std::string message;
  if (!SaveConfiguration(ed.where.configPath, toSave, message)) {
    // `end` stays unset, so the sysop is back in the menu with the changes and can try again or
    // quit.
    ed.notes.push_back("Could not save: " + message);
    return;
  }
  // Set only after the file has been written, so the caller never gets a record that failed to
  // save.
  result = toSave;
  ed.end = EditorEnd::Saved;
  // The preset's header file, unless the sysop has since named another one.
  if (!ed.headerToMake.empty() && HeaderFileOf(toSave.RepackCommand) == ed.headerToMake &&
      !common::FileExists(ed.headerToMake)) {
    // Comes after the save, so a failure here does not undo it. The message goes straight to the
    // console, because with `end` set no further Draw would show a note.
    common::FileResult r = MakeHeaderFile(ed.headerToMake, toSave.SysopName);
    ed.out.WriteLine(r.ok() ? "Made the header file " + ed.headerToMake + "; its text opens every archive comment."
                            : "Could not make the header file: " + r.message);
  }
}

void Quit(Editor& ed) {
  // Asks only when there is something to lose. After a No, `end` is still unset and the menu goes
  // on.
  if (ed.dirty) {
    ed.out.WriteLine("");
    Answer a = AskYesNo(ed.in, ed.out, "Leave without saving the changes?", false);
    if (StopOn(ed, a) || a == Answer::No) return;
  }
  ed.end = EditorEnd::Quit;
}

// S and Q wherever they are offered.
bool SaveOrQuit(Editor& ed, char c, Configuration& result) {
  // True means that the key was dealt with, not that the session ends: a refused save or quit
  // returns true too. Callers `continue`, and their loop condition then decides.
  if (c == 'S') Save(ed, result);
  else if (c == 'Q') Quit(ed);
  else return false;
  return true;
}

// --- the archiver table ---

void Detect(Editor& ed) {
  common::Console& out = ed.out;
  out.WriteLine("");
  // Up to the question at the end this only gathers and shows; a No leaves the record as it was.
  std::vector<FoundProgram> found = DetectArchivers(ed.where.places.startDirectory);
  out.WriteLine("Archivers found on this machine:");
  if (found.empty()) out.WriteLine("  none");
  for (const auto& f : found) out.WriteLine("  " + common::PadRight(f.name, 9) + f.path);
  ArchiverProposal p = ProposeArchivers(found, ed.work.RepackType, ed.where.places.programDirectory);
  out.WriteLine("The preset for them:");
  for (int slot = 0; slot < kArchiverSlots; ++slot)
    out.WriteLine("  " + common::Decimal(slot) + "  " + common::PadRight(p.extensions[slot], 4) +
                  ShowUnpackCommand(p.commands[slot]));
  if (p.repackFound)
    out.WriteLine("  Repack into " + p.repackType + " with " + p.repackCommand);
  else
    out.WriteLine("  No packer found: the repack type and command stay as they are.");
  // A clamd that answers is offered with the table; one that does not answer now leaves
  // the setting as it is (a configured clamd may only be down for the moment). The socket
  // set already is asked first: it is the one the sysop means.
  std::vector<std::string> sockets;
  // The list keeps the order of asking, and the loop below leaves out the socket set already, so
  // it is not asked twice.
  if (!ed.work.ClamdSocket.empty()) sockets.push_back(ed.work.ClamdSocket.str());
  for (const std::string& socket : ed.where.clamdSockets)
    if (socket != ed.work.ClamdSocket.str()) sockets.push_back(socket);
  const ClamdLookout clamd = LookForClamd(sockets);
  // True only when the answering socket differs from the one set. If the one set answers, it is
  // reported "as set" and the question leaves it out.
  const bool offerClamd = !clamd.socket.empty() && clamd.socket != ed.work.ClamdSocket.str();
  if (!clamd.socket.empty()) {
    out.WriteLine("clamd answers at " + clamd.socket + " (" + clamd.version + ")" +
                  (offerClamd ? ": it would also scan every file of every upload." : ", as set."));
  } else {
    out.WriteLine("No clamd answers at the sockets asked; the setting stays " +
                  (ed.work.ClamdSocket.empty() ? std::string("unset (no second scanner).") : ed.work.ClamdSocket.str() + "."));
    for (const std::string& silent : clamd.silent) out.WriteLine("  " + silent);
  }
  // Names just what a Yes would store. With a packer and a new socket it reads "Take this archiver
  // table, repack command and clamd's socket?", without a packer "Take this archiver table and
  // clamd's socket?".
  std::string question = "Take this archiver table";
  if (p.repackFound) question += offerClamd ? ", repack command" : " and repack command";
  if (offerClamd) question += " and clamd's socket";
  Answer a = AskYesNo(ed.in, ed.out, question + "?", true);
  if (StopOn(ed, a) || a == Answer::No) return;
  // Replaces the extension and command of each slot, including those the sysop typed; the repack
  // settings change only when a packer was found.
  ApplyProposal(p, ed.work);
  ed.dirty = true;
  ed.notes.push_back("  The archiver table was filled from the preset.");
  if (offerClamd) {
    ed.work.ClamdSocket = clamd.socket;
    ed.notes.push_back("  Every file is also scanned by the clamd at " + clamd.socket + ".");
  }
  if (!p.headerFile.empty() && !common::FileExists(p.headerFile)) {
    // Only remembered here. Save makes the file, and only if the repack command then still names
    // it, so quitting leaves no header file behind.
    ed.headerToMake = p.headerFile;
    ed.notes.push_back("  The header file " + p.headerFile + " is made when you save.");
  }
}

void EditSlot(Editor& ed, int slot, Configuration& result) {
  int marked = 0;
  while (!ed.end) {
    std::string title = "archiver slot " + common::Decimal(slot);
    // Built anew on each turn, so the list shows the values just changed.
    Menu menu{title,
              {{'E', "Extension", "[" + ed.work.ArchiverExtensions[slot].str() + "]",
                "the archive type this slot unpacks (an upload's extension, upper case)"},
               {'C', "Unpack command", ShowUnpackCommand(ed.work.UnpackCommands[slot]),
                "program and arguments; the upload's path follows after a blank"},
               {'O', "Switch the slot off", "", "the slot then unpacks nothing"}},
              "XSQ",
              "E, C, O: change   X: back   S: save and leave   Q: quit without saving"};
    char c = Choose(ed, menu, marked);
    if (c == 0 || c == 'X') return;
    // After a save or quit the loop condition ends this screen, and with it the ones that opened
    // it; if the sysop took it back, the slot is shown again.
    if (SaveOrQuit(ed, c, result)) continue;
    if (c == 'O') {
      // Only the command is replaced; the extension stays, so the slot can be given a command
      // again later.
      ed.work.UnpackCommands[slot] = kSlotNotUsed;
      ed.dirty = true;
      ed.notes.push_back("  Slot " + common::Decimal(slot) + " is switched off.");
      continue;
    }
    ed.out.WriteLine("");
    CheckedValue checked;
    if (c == 'E') {
      ed.out.WriteLine("Now: [" + ed.work.ArchiverExtensions[slot].str() + "]");
      auto text = ReadNewText(ed);
      // Covers both a kept value and an ended input; in the second case the loop condition leaves
      // the screen.
      if (!text) continue;
      checked = CheckSlotExtension(*text);
      // What the check returns is stored, not the typed text.
      ed.work.ArchiverExtensions[slot] = checked.value;
    } else {
      ed.out.WriteLine("Now: " + ShowUnpackCommand(ed.work.UnpackCommands[slot]));
      auto text = ReadNewText(ed);
      if (!text) continue;
      checked = CheckUnpackCommand(*text, ed.where.places);
      ed.work.UnpackCommands[slot] = checked.value;
    }
    ed.dirty = true;
    ShowNotes(ed, checked.notes);
  }
}

void ArchiverScreen(Editor& ed, Configuration& result) {
  int marked = 0;
  while (!ed.end) {
    Menu menu{"archiver table", {}, "DXSQ",
              "0-7: a slot   D: fill from the archivers found   X: back   S: save   Q: quit"};
    for (int slot = 0; slot < kArchiverSlots; ++slot)
      menu.entries.push_back({static_cast<char>('0' + slot),
                              "Slot " + common::Decimal(slot) + "  " + ed.work.ArchiverExtensions[slot].str(),
                              ShowUnpackCommand(ed.work.UnpackCommands[slot]),
                              "an upload whose extension equals the slot's is unpacked with its command"});
    char c = Choose(ed, menu, marked);
    if (c == 0 || c == 'X') return;
    if (SaveOrQuit(ed, c, result)) continue;
    // Choose returns only offered keys, and X, S and Q are dealt with above, so anything but D is
    // a digit: '3' - '0' opens slot 3.
    if (c == 'D') Detect(ed);
    else EditSlot(ed, c - '0', result);
  }
}

void SettingsScreen(Editor& ed, const SettingScreen& screen, Configuration& result) {
  int marked = 0;
  const Configuration defaults;
  while (!ed.end) {
    Menu menu{std::string(screen.title), {}, "XSQ", ""};
    // Settings get their letters in the order of the screen. A screen can hold 16 of them, A to P;
    // the next letter would be Q, which SaveOrQuit takes as quitting.
    char key = 'A';
    for (const auto& s : screen.settings) {
      menu.entries.push_back({key, std::string(s.label), ShowValue(s, s.get(ed.work)),
                              std::string(s.meaning) + " (default: " + ShowValue(s, s.get(defaults)) + ")"});
      ++key;
    }
    // `key` is one past the last letter here: after five settings it is 'F' and the line reads
    // "A-E".
    menu.keysLine = std::string("A-") + static_cast<char>(key - 1) +
                    ": change   X: back   S: save and leave   Q: quit without saving";
    char c = Choose(ed, menu, marked);
    if (c == 0 || c == 'X') return;
    if (SaveOrQuit(ed, c, result)) continue;
    // Turns the letter back into the position it was given from: 'C' - 'A' is 2, the third
    // setting.
    EditSetting(ed, screen.settings[c - 'A']);
  }
}

void MainMenu(Editor& ed, Configuration& result) {
  const auto& screens = SettingScreens();
  int marked = 0;
  while (!ed.end) {
    // No extra keys: S, Q and D are entries of this menu, and there is no X because no screen lies
    // above it. The range "1-7" is fixed text and has to follow the number of screens.
    Menu menu{"main menu", {}, "", "1-7: open a screen   D: detect archivers   S: save and leave   Q: quit"};
    // Screen 2 is the archiver table; the others are the setting screens in their order.
    menu.entries.push_back({'1', std::string(screens[0].title), "", "your name and where uploads go"});
    menu.entries.push_back({'2', "Archiver table", "", "the unpackers of the eight archive types"});
    // Starts at 1 because screens[0] has key 1 and the archiver table has key 2. screens[1] thus
    // gets '2' + 1 = '3', and the last branch below undoes this with c - '2'.
    for (std::size_t i = 1; i < screens.size(); ++i)
      menu.entries.push_back({static_cast<char>('2' + i), std::string(screens[i].title), "", ""});
    menu.entries.push_back({'D', "Detect installed archivers and fill the table", "",
                            "looks for unzip, zip, arj, nomarch, 7zz and unar, and for a clamd that answers"});
    menu.entries.push_back({'S', "Save and leave", "", "writes " + ed.where.configPath});
    menu.entries.push_back({'Q', "Quit without saving", "", "leaves the file as it is"});
    char c = Choose(ed, menu, marked);
    // Choose gives 0 only after setting `end`, so RunEditor knows the reason.
    if (c == 0) return;
    if (SaveOrQuit(ed, c, result)) continue;
    if (c == 'D') Detect(ed);
    else if (c == '1') SettingsScreen(ed, screens[0], result);
    else if (c == '2') ArchiverScreen(ed, result);
    else SettingsScreen(ed, screens[static_cast<std::size_t>(c - '2')], result);
  }
}

}  // namespace

EditorEnd RunEditor(Configuration& config, const EditorPlaces& where, common::TerminalInput& keyboard,
                    common::Console& console) {
  // The input wrapper is built on the output wrapper and the Editor refers to both, so this order
  // of declaration is needed; they are destroyed in reverse.
  ScreenFit out(console);
  ScreenFitInput in(keyboard, out);
  // The editor works on a copy of `config`; the caller's record stays untouched until the switch
  // below.
  Editor ed{config, where, in, out, false, false, {}, {}, std::nullopt};
  // On a first run the archivers are looked for before any menu appears. If the input ends during
  // that question, the main menu is skipped.
  if (config.FirstRun) {
    out.WriteLine(Heading(ed, "first run"));
    out.WriteLine("Set your name (screen 1) and the archivers (screen 2), look through the other");
    out.WriteLine("screens, then save with S. Until then every run comes back here.");
    Detect(ed);
  }
  Configuration result = config;
  if (!ed.end) MainMenu(ed, result);
  // MainMenu returns only with `end` set, so Quit is merely the fallback.
  EditorEnd end = ed.end.value_or(EditorEnd::Quit);
  switch (end) {
    case EditorEnd::Saved:
      // The one place where the caller's record changes; after any other end it is as it came in.
      config = result;
      out.WriteLine("Saved the configuration to " + where.configPath);
      break;
    case EditorEnd::Quit: out.WriteLine("Left without saving; " + where.configPath + " is unchanged."); break;
    case EditorEnd::InputEnded:
      // An idle limit and a real end of input arrive as the same InputEnded; the input wrapper is
      // asked which of the two it was.
      out.WriteLine(std::string(in.IdleLimitReached() ? "No key came in time" : "The input ended") +
                    ": left without saving; " + where.configPath + " is unchanged.");
      break;
    case EditorEnd::Interrupted:
      out.WriteLine("Interrupted: left without saving; " + where.configPath + " is unchanged.");
      break;
  }
  return end;
}

}  // namespace quarvel::install
