// The line backend the Windows build does not have (a Unix-domain socket): it reports so
// when the door opens its port, which then has no carrier (as a line that cannot be
// opened on Linux). Windows 10 has AF_UNIX, but wine 8, which the Windows build is tested
// under, does not (socket() answers WSAEAFNOSUPPORT), so such a line could not be tested.
#include <memory>
#include <string>

#include "host/lines/line_config.h"

namespace host {
namespace {

class UnavailableLine : public Line {
 public:
  explicit UnavailableLine(std::string what) : what_(std::move(what)) {}
  bool Open(Host&, std::string& error) override {
    error = what_ + ": Unix-domain socket lines are not available in the Windows build (use tcp:, listen: or fd:)";
    return false;
  }
  bool CanWrite() override { return false; }
  void Write(uint8_t) override {}
  size_t Available() override { return 0; }
  size_t Read(uint8_t*, size_t) override { return 0; }
  void SetModemControl(bool, bool) override {}
  ModemStatus Status() override { return {}; }

 private:
  std::string what_;
};

std::unique_ptr<Line> Unavailable(const LineConfig& config) {
  return std::make_unique<UnavailableLine>(config.text);
}

}  // namespace

std::unique_ptr<Line> CreateUnixLine(const LineConfig& config) { return Unavailable(config); }

}  // namespace host
