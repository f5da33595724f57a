// Console lines from standard input: halvory-sim | halvory-mqtt -, or a
// controller's output on a system without systemd.
#pragma once

#include "mqtt/console_source.h"
#include "mqtt/line_reader.h"

class StdinSource : public ConsoleSource {
public:
    StdinSource();
    ~StdinSource() override;
    int fd() const override { return _fd; }
    bool take(const std::function<void(const ConsoleEvent&)>& sink, bool& more) override;
    // The input is the controller's own output.
    int controller_running() const override { return 1; }

private:
    int _fd;
    LineReader _reader;
};
