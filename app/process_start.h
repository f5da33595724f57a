// What the process puts right before it does anything else: standard
// descriptors that are there, no death by a reader that went away, and sleeps
// that end when they should.
#pragma once

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that no file opened later takes the place of a standard stream.
void open_missing_standard_descriptors();

// Ignores SIGPIPE (a disposition; no handler is installed): a console write to
// a reader that went away then fails with EPIPE instead of ending the loop.
void ignore_broken_pipes();

// Sets the timer slack to 1 ns: the kernel may otherwise end a sleep up to
// 50 us late, which the IR burst's edges would show.
void tighten_timer_slack();

// All three, in this order.
void prepare_process();
