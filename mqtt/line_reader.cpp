#include "mqtt/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

bool LineReader::fill()
{
    if (_ended) return false;
    // Keep the unfinished line at the start; one that fills the whole buffer
    // is dropped up to its end.
    if (_start > 0) {
        memmove(_buffer, _buffer + _start, _end - _start);
        _end -= _start;
        _start = 0;
    }
    if (_end == sizeof _buffer) {
        _skipping = true;
        _end = 0;
    }
    ssize_t got;
    do got = read(_fd, _buffer + _end, sizeof _buffer - _end);
    while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (got <= 0) {
        _ended = true;
        return false;
    }
    _end += static_cast<size_t>(got);
    return true;
}

bool LineReader::next(std::string_view& line)
{
    for (;;) {
        const char* const begin = _buffer + _start;
        const void* const newline = memchr(begin, '\n', _end - _start);
        if (newline == nullptr) break;
        const size_t length = static_cast<size_t>(static_cast<const char*>(newline) - begin);
        _start += length + 1;
        if (_skipping) {
            _skipping = false;
            continue;
        }
        line = std::string_view(begin, length);
        return true;
    }
    if (!_ended || _start == _end) return false;
    const size_t length = _end - _start;
    const char* const begin = _buffer + _start;
    _start = _end;
    if (_skipping) return false;
    line = std::string_view(begin, length);
    return true;
}
