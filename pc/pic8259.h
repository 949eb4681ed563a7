// The two cascaded 8259A interrupt controllers of the AT: the first at 20h/21h (IRQ 0-7,
// vectors 08h-0Fh), the second at A0h/A1h (IRQ 8-15, vectors 70h-77h) on the first's IR2.
// Edge-triggered, fully nested, fixed priority (IR0 highest), as the BIOS programs them.
#pragma once

#include <array>
#include <cstdint>

#include "pc/cpu.h"
#include "pc/io_bus.h"

namespace pc {

inline constexpr uint16_t kPic1Base = 0x20;
inline constexpr uint16_t kPic2Base = 0xA0;
inline constexpr int kPicCascadeIrq = 2;

// Command port (base+0) bytes.
inline constexpr uint8_t kIcw1Init = 0x10;        // D4: ICW1 starts initialisation
inline constexpr uint8_t kIcw1NeedIcw4 = 0x01;    // IC4
inline constexpr uint8_t kIcw1Single = 0x02;      // SNGL: no ICW3
inline constexpr uint8_t kIcw1LevelTriggered = 0x08;  // LTIM
inline constexpr uint8_t kOcw3Select = 0x08;      // D4=0, D3=1: OCW3
inline constexpr uint8_t kOcw3ReadRegister = 0x02;  // RR: the next read of base+0 is chosen by RIS
inline constexpr uint8_t kOcw3ReadIsr = 0x01;     // RIS: ISR rather than IRR
inline constexpr uint8_t kOcw3Poll = 0x04;        // P: poll command
inline constexpr uint8_t kOcw2CommandMask = 0xE0; // R, SL, EOI
inline constexpr uint8_t kOcw2NonSpecificEoi = 0x20;
inline constexpr uint8_t kOcw2SpecificEoi = 0x60;
inline constexpr uint8_t kOcw2RotateNonSpecificEoi = 0xA0;
inline constexpr uint8_t kOcw2RotateSpecificEoi = 0xE0;
inline constexpr uint8_t kIcw4AutoEoi = 0x02;     // AEOI

class Pic8259 : public IoDevice {
 public:
  Pic8259(uint16_t base, uint8_t vectorBase, uint8_t mask);

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;

  // The IR input pins; a rising edge requests service.
  void SetInput(int line, bool level);
  // INT output: an unmasked request above everything in service.
  bool InterruptRequested() const;
  // INTA: the request taken into service; -1 when none (a spurious acknowledge).
  int AcknowledgeLine();
  uint8_t VectorFor(int line) const { return static_cast<uint8_t>(vectorBase_ + line); }

  uint8_t irr() const { return irr_; }
  uint8_t isr() const { return isr_; }
  uint8_t imr() const { return imr_; }
  uint16_t base() const { return base_; }

  // The second controller's INT output drives this line of the first.
  void CascadeInto(Pic8259* first, int line) {
    cascadeTo_ = first;
    cascadeLine_ = line;
  }
  // This controller's INT output is the CPU's INTR input.
  void DriveCpuIntr() { drivesCpu_ = true; }

 private:
  void Changed();
  int HighestRequest() const;
  int HighestInService() const;
  void EndOfInterrupt(int line);

  uint16_t base_;
  uint8_t vectorBase_;
  uint8_t irr_ = 0, isr_ = 0, imr_ = 0;
  uint8_t inputs_ = 0;
  uint8_t icw1_ = kIcw1Init | kIcw1NeedIcw4;
  uint8_t icw4_ = 0x01;  // 8086 mode
  int initStep_ = 0;     // 0: operating; 2, 3, 4: the ICW expected next on base+1
  bool readIsr_ = false;
  bool pollNext_ = false;
  Pic8259* cascadeTo_ = nullptr;
  int cascadeLine_ = 0;
  bool drivesCpu_ = false;
};

// The pair as the CPU sees it, and the IRQ lines 0-15 of the bus.
class PicPair : public InterruptController {
 public:
  PicPair();
  void Reset();  // the state the BIOS leaves at power-on

  Pic8259 first;
  Pic8259 second;

  // A device drives IRQ `irq`; several devices may share a line (their outputs are OR-ed).
  void SetIrq(int irq, int source, bool level);

  bool InterruptPending() override;
  uint8_t Acknowledge() override;

  // A line with no source reads low; a source is a small number unique to its device.
 private:
  std::array<uint32_t, 16> sources_{};
};

PicPair& ThePics();

}  // namespace pc
