// Console lines that wait for a reader: a bounded queue of whole lines. When a
// line does not fit it is dropped whole, never a part of it; the count of
// dropped lines goes into the queue as one line of its own, at the place of
// the gap, as soon as there is room for it.
#pragma once

#include <cstddef>
#include <cstdint>

class LineQueue {
public:
    // The queue lives in storage, which the caller owns: nothing is allocated.
    LineQueue(char* storage, size_t size);

    // Bytes as the program writes them, in pieces that need not end a line.
    void append(const char* data, size_t length);

    // The complete lines not yet sent; a line still being written waits.
    const char* pending() const { return _storage + _head; }
    size_t pending_length() const { return _line_start - _head; }
    // The longest start of the pending bytes that ends a line and is at most
    // limit long; limit itself when the first line is longer than that.
    size_t whole_lines_within(size_t limit) const;
    // length bytes of the pending ones have gone out (or are lost for good).
    void sent(size_t length);

    // Lines dropped and not yet told of in the queue.
    uint64_t dropped() const { return _dropped; }

private:
    bool make_room(size_t length);
    void put(const char* data, size_t length);
    bool put_drop_notice();
    void end_line();

    char* _storage;
    size_t _size;
    size_t _head = 0;        // the first byte not yet sent
    size_t _line_start = 0;  // where the line being written began: the end of the complete ones
    size_t _tail = 0;        // the end of the bytes queued
    bool _dropping = false;  // the line being written did not fit: its rest is skipped
    uint64_t _dropped = 0;
};

// The line that tells how many lines were dropped, with its newline, into
// text; its length, cut to size as snprintf cuts.
size_t format_drop_notice(uint64_t dropped, char* text, size_t size);
