// A caller on the simulated line, through the modelled UART and interrupt controllers.
#include <gtest/gtest.h>

#include "door/console/door_console.h"
#include "door/serial/uart_driver.h"
#include "door/state/door_state.h"
#include "host/lines/sim_line.h"
#include "sim_machine.h"

namespace {

// Walks one call through open, send, receive, carrier loss and close, checking each step from the
// opposite end: output and modem lines at the caller, input and carrier through the driver.
TEST(SerialSmoke, BytesBothWays) {
  skribtest::SimMachine m;
  host::SimLine caller(m.sim);
  host::AttachLine(1, &caller);
  DoorState.ComPort = 1;
  DoorState.BaudRate = 38400;
  OpenPort(1);
  SetPortParameters(38400, 8, 0, 1);
  EXPECT_TRUE(caller.Dtr());
  EXPECT_TRUE(caller.Rts());
  EXPECT_EQ(caller.Rate(), 38400);
  DoorWrite("hi");
  EXPECT_EQ(caller.Received(), "hi");
  caller.CallerSends("yo");
  ASSERT_TRUE(PortByteWaiting());
  EXPECT_EQ(PortReadByte(), 'y');
  ASSERT_TRUE(PortByteWaiting());
  EXPECT_EQ(PortReadByte(), 'o');
  EXPECT_FALSE(PortByteWaiting());
  EXPECT_TRUE(CarrierPresent());
  caller.SetCarrier(false);
  EXPECT_FALSE(CarrierPresent());
  ClosePort();
  // Closing drops RTS but must leave DTR raised, since a modem commonly hangs up when DTR falls.
  EXPECT_TRUE(caller.Dtr());
  EXPECT_FALSE(caller.Rts());
}

}  // namespace
