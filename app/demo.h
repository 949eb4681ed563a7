// A demonstration of the local console: keys are echoed, extended keys show their BIOS
// code; ESC ends it.
#pragma once

void RunDemo();
