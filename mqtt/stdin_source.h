// Console lines from standard input: halvory-sim | halvory-mqtt -, or a
// controller's output on a system without systemd.
#pragma once

#include "mqtt/console_source.h"
#include "mqtt/line_reader.h"

class StdinSource : public ConsoleSource {
public:
    StdinSource() : _reader(0) {}
    int fd() const override { return 0; }
    bool take(const std::function<void(const ConsoleEvent&)>& sink, bool& more) override;
    // The input is the controller's own output.
    int controller_running() const override { return 1; }

private:
    LineReader _reader;
};
