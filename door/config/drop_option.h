// --drop PATH: the drop file, or the directory that holds it, given on the command line so
// that one door setting serves every node. It stands in for line 2 of the DoorConfig file;
// a file's name also picks the BBS type, and then no DoorConfig file is needed at all.
#pragma once

#include <string>
#include <string_view>

struct DropOption {
  bool given = false;
  std::string path;       // as typed
  std::string directory;  // the drop file's directory as written ("." for a bare file name)
  std::string fileName;   // the file's name as written; empty when PATH is a directory
  const char* bbsType = nullptr;  // the keyword the file's name picks; null for a directory
};

// Letters a-z and A-Z alike, as DOS file names are matched.
bool SameIgnoringCase(std::string_view a, std::string_view b);

// The BBS type keyword of a drop file's name, matched without regard to case (DOOR.SYS is
// GAP, DORINFO1.DEF and DORINFOn.DEF are RBBS ...); null for a name no reader takes.
const char* BbsTypeForDropFileName(std::string_view fileName);
// The name the type's reader opens, as it spells it (GAP: "door.sys"); null for none.
const char* StandardDropFileName(std::string_view bbsType);

// Takes PATH apart: an existing directory is the directory; otherwise the last component
// must be a drop file's name (the file need not exist yet: the reader reports that).
// False, with a one-line reason, for anything else.
bool ParseDropOption(const std::string& path, DropOption& drop, std::string& error);

// The --drop of this run (none unless set); the start-up reads it with the DoorConfig file.
void SetDropOption(const DropOption& drop);
const DropOption& GivenDrop();
