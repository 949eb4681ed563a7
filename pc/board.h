// The devices fitted to the modelled PC at power-on.
#pragma once

namespace pc {

void InstallStandardDevices();
void RemoveStandardDevices();

}  // namespace pc
