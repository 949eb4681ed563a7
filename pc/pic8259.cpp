#include "pc/pic8259.h"

namespace pc {

Pic8259::Pic8259(uint16_t base, uint8_t vectorBase, uint8_t mask) : base_(base), vectorBase_(vectorBase), imr_(mask) {}

uint8_t Pic8259::In(uint16_t port) {
  if (port == base_ + 1) return imr_;
  if (pollNext_) {  // poll command: bit 7 set and the level, the request taken into service
    pollNext_ = false;
    const int line = AcknowledgeLine();
    return line < 0 ? 0x00 : static_cast<uint8_t>(0x80 | line);
  }
  return readIsr_ ? isr_ : irr_;
}

void Pic8259::Out(uint16_t port, uint8_t value) {
  if (port == base_) {
    if (value & kIcw1Init) {
      // ICW1: a fresh start; the mask is cleared, IR7 gets the lowest priority, IRR is read.
      icw1_ = value;
      irr_ = isr_ = imr_ = 0;
      readIsr_ = false;
      initStep_ = 2;
    } else if (value & kOcw3Select) {
      if (value & kOcw3ReadRegister) readIsr_ = (value & kOcw3ReadIsr) != 0;
      pollNext_ = (value & kOcw3Poll) != 0;
    } else {
      switch (value & kOcw2CommandMask) {
        case kOcw2NonSpecificEoi:
        case kOcw2RotateNonSpecificEoi:  // fixed priority kept: rotation is not modelled
          EndOfInterrupt(HighestInService());
          break;
        case kOcw2SpecificEoi:
        case kOcw2RotateSpecificEoi:
          EndOfInterrupt(value & 7);
          break;
        default:  // priority rotation commands and no-ops
          break;
      }
    }
  } else if (port == base_ + 1) {
    switch (initStep_) {
      case 2:  // ICW2: the vector base (T7-T3)
        vectorBase_ = value & 0xF8;
        initStep_ = (icw1_ & kIcw1Single) ? ((icw1_ & kIcw1NeedIcw4) ? 4 : 0) : 3;
        break;
      case 3:  // ICW3: the cascade wiring, fixed on this board
        initStep_ = (icw1_ & kIcw1NeedIcw4) ? 4 : 0;
        break;
      case 4:  // ICW4
        icw4_ = value;
        initStep_ = 0;
        break;
      default:  // OCW1: the interrupt mask
        imr_ = value;
        break;
    }
  }
  Changed();
}

void Pic8259::SetInput(int line, bool level) {
  const uint8_t bit = static_cast<uint8_t>(1u << line);
  const bool was = (inputs_ & bit) != 0;
  if (level) inputs_ |= bit; else inputs_ &= static_cast<uint8_t>(~bit);
  const bool levelTriggered = (icw1_ & kIcw1LevelTriggered) != 0;
  if (level && (!was || levelTriggered)) irr_ |= bit;
  // A request withdrawn before INTA is lost (the chip would answer a default IR7).
  if (!level) irr_ &= static_cast<uint8_t>(~bit);
  Changed();
}

int Pic8259::HighestRequest() const {
  const uint8_t pending = irr_ & static_cast<uint8_t>(~imr_);
  for (int line = 0; line < 8; ++line)
    if (pending & (1u << line)) return line;
  return -1;
}

int Pic8259::HighestInService() const {
  for (int line = 0; line < 8; ++line)
    if (isr_ & (1u << line)) return line;
  return -1;
}

bool Pic8259::InterruptRequested() const {
  const int request = HighestRequest();
  if (request < 0) return false;
  const int inService = HighestInService();
  return inService < 0 || request < inService;  // fully nested: only a higher priority interrupts
}

int Pic8259::AcknowledgeLine() {
  if (!InterruptRequested()) return -1;
  const int line = HighestRequest();
  const uint8_t bit = static_cast<uint8_t>(1u << line);
  if (!(icw1_ & kIcw1LevelTriggered)) irr_ &= static_cast<uint8_t>(~bit);
  if (!(icw4_ & kIcw4AutoEoi)) isr_ |= bit;
  Changed();
  return line;
}

void Pic8259::EndOfInterrupt(int line) {
  if (line < 0) return;
  isr_ &= static_cast<uint8_t>(~(1u << line));
  // Level-triggered inputs that are still high request again.
  if ((icw1_ & kIcw1LevelTriggered) && (inputs_ & (1u << line))) irr_ |= static_cast<uint8_t>(1u << line);
}

void Pic8259::Changed() {
  if (cascadeTo_) cascadeTo_->SetInput(cascadeLine_, InterruptRequested());
  if (drivesCpu_) SetInterruptRequest(InterruptRequested());
}

PicPair::PicPair()
    // The masks as the BIOS leaves them: on the first only the timer, keyboard, cascade
    // and floppy lines are open; the second is closed.
    : first(kPic1Base, 0x08, 0xB8), second(kPic2Base, 0x70, 0xFF) {
  second.CascadeInto(&first, kPicCascadeIrq);
  first.DriveCpuIntr();
}

void PicPair::Reset() {
  first = Pic8259(kPic1Base, 0x08, 0xB8);
  second = Pic8259(kPic2Base, 0x70, 0xFF);
  second.CascadeInto(&first, kPicCascadeIrq);
  first.DriveCpuIntr();
  sources_.fill(0);
  SetInterruptRequest(false);
}

void PicPair::SetIrq(int irq, int source, bool level) {
  if (irq < 0 || irq > 15 || irq == kPicCascadeIrq) return;
  const uint32_t bit = 1u << source;
  if (level) sources_[irq] |= bit; else sources_[irq] &= ~bit;
  const bool any = sources_[irq] != 0;
  if (irq < 8) first.SetInput(irq, any); else second.SetInput(irq - 8, any);
}

bool PicPair::InterruptPending() { return first.InterruptRequested(); }

uint8_t PicPair::Acknowledge() {
  const int line = first.AcknowledgeLine();
  if (line < 0) return first.VectorFor(7);  // spurious: IR7's vector, nothing in service
  if (line != kPicCascadeIrq) return first.VectorFor(line);
  const int slaveLine = second.AcknowledgeLine();
  return second.VectorFor(slaveLine < 0 ? 7 : slaveLine);
}

PicPair& ThePics() {
  static PicPair pics;
  return pics;
}

}  // namespace pc
