#include "host/lines/sim_line.h"

namespace host {

SimLine::SimLine(SimHost& sim) : sim_(sim) {}

void SimLine::CallerSends(std::string_view bytes) {
  for (char c : bytes) toDoor_.push_back(static_cast<uint8_t>(c));
  sim_.NoteActivity();
}

void SimLine::CallerSendsAt(int64_t atMicros, std::string_view bytes) {
  std::string copy(bytes);
  sim_.At(atMicros, [this, copy] { CallerSends(copy); });
}

std::string SimLine::TakeReceived() {
  std::string out;
  out.swap(received_);
  return out;
}

void SimLine::SetCarrier(bool dcd) { dcd_ = dcd; }
void SimLine::SetCts(bool cts) { cts_ = cts; }

void SimLine::HangUpAt(int64_t atMicros) {
  sim_.At(atMicros, [this] { dcd_ = false; });
}

void SimLine::Write(uint8_t byte) {
  if (roomLimit_ != 0) {
    // A byte past the room is counted but still stored, so no output is lost. With a limit of 2,
    // three writes between polls give one overrun.
    if (roomLeft_ == 0) ++overruns;
    else --roomLeft_;
  }
  received_.push_back(static_cast<char>(byte));
  lastWriteMicros = sim_.Now();
  sim_.NoteActivity();
}

size_t SimLine::Read(uint8_t* dest, size_t max) {
  size_t n = 0;
  while (n < max && !toDoor_.empty()) {
    dest[n++] = toDoor_.front();
    toDoor_.pop_front();
  }
  if (n) sim_.NoteActivity();
  return n;
}

void SimLine::SetModemControl(bool dtr, bool rts) {
  dtr_ = dtr;
  rts_ = rts;
  ++modemControlChanges;
}

ModemStatus SimLine::Status() {
  ModemStatus s;
  s.dcd = dcd_;
  s.dsr = dcd_;
  s.cts = cts_;
  return s;
}

}  // namespace host
