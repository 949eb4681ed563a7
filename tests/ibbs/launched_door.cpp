// The launch helpers of the BBS tests: a node directory with the sample board, the door
// started as a BBS starts it, a caller on the other end.
#include "bbs/launched_door.cpp"
