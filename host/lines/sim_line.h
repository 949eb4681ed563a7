// A simulated line for the tests: the caller's bytes scripted on the simulated host's
// clock, everything the door sent captured, modem lines under the test's control.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "host/lines/line.h"
#include "host/sim/sim_host.h"

namespace host {

class SimLine : public Line {
 public:
  explicit SimLine(SimHost& sim);

  // --- The caller's side -----------------------------------------------------------
  void CallerSends(std::string_view bytes);  // arrive at once
  void CallerSendsAt(int64_t atMicros, std::string_view bytes);
  const std::string& Received() const { return received_; }  // every byte the door sent
  std::string TakeReceived();                                 // ... and clear
  size_t PendingToDoor() const { return toDoor_.size(); }     // sent, not yet taken by the UART
  void SetCarrier(bool dcd);
  void SetCts(bool cts);
  void HangUpAt(int64_t atMicros);  // DCD drops then
  // The far side stops taking bytes (the UART's holding register stays busy).
  void SetTransmitBlocked(bool blocked) { transmitBlocked_ = blocked; }
  // A line with little room: it takes `bytes` more after each look at it (Poll), as a
  // socket whose buffer drains only now and then. A byte written past the room it gave
  // is counted in `overruns`; 0 gives the usual room back.
  void LimitRoom(size_t bytes) { roomLimit_ = roomLeft_ = bytes; }
  int overruns = 0;

  // --- What the door set -------------------------------------------------------------
  bool Dtr() const { return dtr_; }
  bool Rts() const { return rts_; }
  int32_t Rate() const { return settings_.rate; }
  const LineSettings& Settings() const { return settings_; }
  int64_t lastWriteMicros = 0;  // when the door's latest byte went out
  int modemControlChanges = 0;  // SetModemControl calls
  int flushes = 0;

  // Line
  bool CanWrite() override { return Room() > 0; }
  // Room for a burst, as a socket's buffer has: a UART that looks only now and then (a
  // look interval above 1) may then write several bytes on one answer.
  size_t Room() override { return transmitBlocked_ ? 0 : roomLimit_ ? roomLeft_ : 256; }
  void Poll() override { roomLeft_ = roomLimit_; }
  void Write(uint8_t byte) override;
  void Flush() override { ++flushes; }
  size_t Available() override { return toDoor_.size(); }
  size_t Read(uint8_t* dest, size_t max) override;
  void SetModemControl(bool dtr, bool rts) override;
  ModemStatus Status() override;
  void SetFormat(const LineSettings& settings) override { settings_ = settings; }

 private:
  SimHost& sim_;
  std::deque<uint8_t> toDoor_;
  std::string received_;
  bool dcd_ = true;
  bool cts_ = true;
  bool dtr_ = false;
  bool rts_ = false;
  bool transmitBlocked_ = false;
  size_t roomLimit_ = 0, roomLeft_ = 0;
  LineSettings settings_;
};

}  // namespace host
