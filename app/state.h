// State: remembers one value and tells when a new one differs from it.
#pragma once

template <typename T>
class State {
public:
    explicit State(T value) : _value(value) {}

    // True when value differs from the one remembered; value is kept either way.
    bool update(T value)
    {
        const bool changed = value != _value;
        _value = value;
        return changed;
    }

    T current() const { return _value; }

private:
    T _value;
};
