// Lines from a descriptor in a buffer of fixed size: a line longer than the
// buffer is no console line and is skipped whole, up to its line end, so that
// no input can make the bridge hold more than this.
#pragma once

#include <cstddef>
#include <string_view>

// The longest console line is a script failure with a command line of 1023
// bytes.
constexpr size_t line_limit = 2048;

class LineReader {
public:
    explicit LineReader(int fd) : _fd(fd) {}

    // One read of what the descriptor has, for when poll says it is
    // readable: it blocks otherwise. False when the input ended or failed.
    bool fill();
    // The next whole line in the buffer, without its line end, valid until
    // the next call; false when none is left. Once the input ended, a last
    // line without a line end counts too.
    bool next(std::string_view& line);
    bool ended() const { return _ended && _start == _end; }

private:
    int _fd;
    char _buffer[line_limit];
    size_t _start = 0;       // the first byte not handed out yet
    size_t _end = 0;         // the end of what was read
    bool _skipping = false;  // inside a line that did not fit
    bool _ended = false;
};
