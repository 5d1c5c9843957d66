// What a call does with a file checked by "quarvel --test" (hand_check.h), told by where
// the private call's walk left it in the private host.
#pragma once

#include <string>
#include <string_view>

#include "common/platform/disk.h"
#include "quarvel/tools/private_host.h"
#include "quarvel/tools/telling.h"

namespace quarvel {

/// The verdict on the file copied into the private upload directory as `name`, whose copy
/// was the file `copy`, once the walk is over: "leaves it in the upload directory" (with
/// " (MoveUploads is off)" when `moveUploads` is off), "moves it into the virus directory
/// D", "moves it into the file area D as NAME", "moves it into D" (a problem folder),
/// "repacks it into the file area D as NAME" (NAME with `repackType`), else "erases it";
/// the folders told by `telling`. The file itself is looked for first, where a move took it
/// (a rename keeps it), so that two names that differ only in case each find their own;
/// then its name (ignoring case outside the upload directory), for a file written anew.
std::string WhereACallPutsIt(const PrivateHost& host, const Telling& telling, bool moveUploads,
                             std::string_view repackType, const std::string& name, const common::FileIdentity& copy);

}  // namespace quarvel
