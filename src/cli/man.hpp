// Manual pages (man(7) source) made from the command tree, so that they say
// what `--help` says.
#pragma once

#include <string>
#include <vector>

#include "cli/command.hpp"

namespace cli {

// What the tree does not know: the page header's date and source, and the
// sections the root's page adds.
struct ManInfo {
  std::string date;    // e.g. "2026-12-16"
  std::string source;  // e.g. "tessaro 0.1.0"
  std::string manual;  // e.g. "Tessaro Manual"
  std::vector<ManEntry> environment;
  std::vector<ManEntry> files;
  std::vector<ManEntry> exit_status;
};

// The page of `cmd` in section 1. The root's page holds the environment,
// files and exit status sections; every page lists its subcommands, its own
// and its inherited flags (as help shows them, with the values completion
// offers), its examples and its relatives. The platform's flags must have
// been added (InitDefaultFlags) for them to show.
// The NAME line describes the command by the first paragraph of its
// description (the command's ManualText, else its long help text), joined
// into one line; a command without either has its short text there and no
// DESCRIPTION section, which would only repeat it. Characters outside ASCII
// are written as UTF-8 (a byte that starts no valid sequence as U+FFFD), so
// that they show in `man -k` as well as on the page.
std::string ManPage(const Command& cmd, const ManInfo& info);

// The page's name: the command path joined with '-' ("tessaro-customers-list").
std::string ManPageName(const Command& cmd);

// The commands that get a page: `root` and every available command below it,
// in the order help lists them.
std::vector<Command*> ManPageCommands(Command& root);

}  // namespace cli
