#include "app/line_queue.h"

#include <cstdio>
#include <cstring>

#include "app/console_lines.h"

namespace {

// Long enough for the notice with the largest count.
constexpr size_t drop_notice_capacity = 96;

}  // namespace

size_t format_drop_notice(uint64_t dropped, char* text, size_t size)
{
    const int length = snprintf(text, size, console_lines_dropped_format, dropped, dropped == 1 ? "" : "s");
    return length > 0 ? static_cast<size_t>(length) : 0;
}

LineQueue::LineQueue(char* storage, size_t size) : _storage(storage), _size(size) {}

void LineQueue::append(const char* data, size_t length)
{
    while (length > 0) {
        const void* newline = memchr(data, '\n', length);
        const size_t piece =
            newline != nullptr ? static_cast<size_t>(static_cast<const char*>(newline) - data) + 1 : length;
        // A new line: the gap before it is told of first, or it joins the gap.
        if (_tail == _line_start && !_dropping && _dropped > 0 && !put_drop_notice()) _dropping = true;
        if (!_dropping) {
            if (make_room(piece)) {
                put(data, piece);
            } else {
                _tail = _line_start;  // the part already queued goes with the rest
                _dropping = true;
            }
        }
        if (newline != nullptr) end_line();
        data += piece;
        length -= piece;
    }
}

size_t LineQueue::whole_lines_within(size_t limit) const
{
    const size_t length = pending_length();
    if (length <= limit) return length;
    for (size_t end = limit; end > 0; --end)
        if (_storage[_head + end - 1] == '\n') return end;
    return limit;
}

void LineQueue::sent(size_t length)
{
    _head += length < pending_length() ? length : pending_length();
    if (_head == _tail) {
        _head = _line_start = _tail = 0;
    }
    // The reader takes lines again: the gap is told of now, not only when the
    // next line comes.
    if (_dropped > 0 && _tail == _line_start && !_dropping) put_drop_notice();
}

bool LineQueue::make_room(size_t length)
{
    if (_size - _tail >= length) return true;
    if (_size - (_tail - _head) < length) return false;
    // Moved to the front: the queue is a plain run of bytes, which a write
    // takes as it is.
    memmove(_storage, _storage + _head, _tail - _head);
    _line_start -= _head;
    _tail -= _head;
    _head = 0;
    return true;
}

void LineQueue::put(const char* data, size_t length)
{
    memcpy(_storage + _tail, data, length);
    _tail += length;
}

bool LineQueue::put_drop_notice()
{
    char notice[drop_notice_capacity];
    const size_t length = format_drop_notice(_dropped, notice, sizeof notice);
    if (!make_room(length)) return false;
    put(notice, length);
    _line_start = _tail;
    _dropped = 0;
    return true;
}

void LineQueue::end_line()
{
    if (_dropping) {
        ++_dropped;
        _dropping = false;
    }
    _line_start = _tail;
}
