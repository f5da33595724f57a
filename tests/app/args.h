// A writable argument vector, as a process receives it (getopt reorders it).
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

class Args {
public:
    Args(std::initializer_list<std::string> words) : _words(words) { point(); }
    Args(const Args& other) : _words(other._words) { point(); }
    Args& operator=(const Args& other)
    {
        _words = other._words;
        point();
        return *this;
    }

    int argc() const { return static_cast<int>(_words.size()); }
    char** argv() { return _pointers.data(); }

private:
    void point()
    {
        _pointers.clear();
        for (std::string& word : _words) _pointers.push_back(&word[0]);
        _pointers.push_back(nullptr);
    }

    std::vector<std::string> _words;
    std::vector<char*> _pointers;
};
