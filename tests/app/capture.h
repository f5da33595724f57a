// Captures what the process writes to one of its standard streams, at the
// descriptor, so output of child processes is caught too.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

class Capture {
public:
    explicit Capture(FILE* stream) : _stream(stream), _fd(fileno(stream))
    {
        fflush(_stream);
        _saved = dup(_fd);
        _file = tmpfile();
        dup2(fileno(_file), _fd);
    }

    ~Capture()
    {
        fflush(_stream);
        dup2(_saved, _fd);
        close(_saved);
        fclose(_file);
    }

    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Everything written since the last call.
    std::string take()
    {
        fflush(_stream);
        std::string text;
        char chunk[4096];
        ssize_t n;
        while ((n = pread(fileno(_file), chunk, sizeof chunk, _taken)) > 0) {
            text.append(chunk, static_cast<size_t>(n));
            _taken += n;
        }
        return text;
    }

private:
    FILE* _stream;
    int _fd;
    int _saved;
    FILE* _file;
    off_t _taken = 0;
};
