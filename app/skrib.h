// The Skrib board: the program's own flow once the door library has started.
#pragma once

void SkribMain();
