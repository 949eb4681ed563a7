// Does the caller's terminal answer like an ANSI terminal?
#pragma once

#include <cstdint>

bool DetectAnsi();
int16_t ReadByteTimed(uint16_t Seconds);
