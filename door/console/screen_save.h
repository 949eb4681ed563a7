// Block copies between text-mode screen memory and a buffer, in absolute positions.
#pragma once

#include <cstdint>

void SaveScreenRegion(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t* buffer);
void RestoreScreenRegion(int16_t left, int16_t top, int16_t right, int16_t bottom, const uint8_t* buffer);
