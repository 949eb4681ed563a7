// ibbs export | import | check [DIR]: the board's wall shared over an FTN echo (see
// app/ibbs/ibbs_commands.h); the output and errors as lines on stdout and stderr.
#include <cstdio>
#include <string>
#include <vector>

#include "app/ibbs/ibbs_commands.h"
#include "app/tools/skrib-sysop/sysop_commands.h"
#include "host/printable_text.h"

int IbbsCommand(const std::vector<std::string>& args) {
  const std::string sub = args.empty() ? std::string() : args[0];
  if (args.size() > 2 || (sub != "export" && sub != "import" && sub != "check")) {
    Complain("usage: skrib-sysop ibbs export [DIR] | import [DIR] | check [DIR]");
    return 2;
  }
  const std::string dir = args.size() == 2 ? args[1] : "";
  std::vector<std::string> out, err;
  int code = 0;
  if (sub == "export") code = ibbs::IbbsExport(dir, out, err);
  else if (sub == "import") code = ibbs::IbbsImport(dir, out, err);
  else code = ibbs::IbbsCheck(dir, out, err);
  // Names and texts come from the board and the sysop's files: shown as UTF-8, control
  // bytes escaped, so that they cannot act on the sysop's terminal.
  for (const std::string& line : out) std::printf("%s\n", host::PrintableText(line).c_str());
  std::fflush(stdout);
  for (const std::string& line : err) Complain(host::PrintableText(line));
  return code;
}
