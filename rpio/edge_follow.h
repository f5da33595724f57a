// A pin whose level the kernel way follows by its edge events (followEdges),
// so that the control loop's sample of it costs no system call.
#pragma once

#include <cstdint>

namespace RPIO {

// The request's descriptor that carries the events, or -1 when no pin is
// followed.
int edgeDescriptor();
// Reads the events that wait on it (poll said so) and keeps the level the
// last one leaves.
void takeEdges();
// The followed pin's level; false for any other pin, or when the level is not
// known (events may have been lost), and then the caller reads the line.
bool followedLevel(uint32_t pin, int32_t* level);
// A read of the followed pin, which makes its level known again.
void noteFollowedRead(uint32_t pin, int32_t level);

}  // namespace RPIO
