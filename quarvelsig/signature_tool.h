// quarvelsig: writes, lists, verifies signature files and scans files with them, with the
// very decoding and matching code that quarvel uses.
//
//   quarvelsig build SOURCE SIGFILE   write SIGFILE from a source text
//   quarvelsig list SIGFILE           show the header and every record
//   quarvelsig verify SIGFILE         say whether the file loads
//   quarvelsig scan SIGFILE FILE...   report the signatures found in files
//   quarvelsig export-ndb SIGFILE NDB the signatures as .ndb body signatures
//
// Exit codes: build 0 written, 1 source refused, 2 usage or file error; list and verify
// 0 loads, 1 damaged, 2 usage or file error; scan 0 nothing found, 1 something found,
// 2 an error and nothing found; export-ndb 0 written, 1 damaged, 2 usage or file error.
#pragma once

#include <string>
#include <vector>

#include "common/platform/output_streams.h"

namespace quarvelsig {

/// Runs the tool with the arguments after the program name; returns the exit code.
int RunSignatureTool(const std::vector<std::string>& args, const common::OutputStreams& streams);

}  // namespace quarvelsig
