// The IR LED on GPIO13 and the IR receiver on GPIO6.
#pragma once

#include <cstdint>

namespace sim {

enum class RxMode { ok, stuck_low, stuck_high };

class IrModel {
public:
    void reset();
    void set_near(bool near);
    void set_rx(RxMode mode);
    // Called after every register store with whether the LED is lit now
    // (GPIO13 in ALT0 and PWM0 channel 2 producing a 36 to 40 kHz carrier).
    void led(bool lit, int64_t now);
    // Receiver output: low while near and the LED has been lit for the last
    // 200 us, or went dark less than 300 us ago after such a stretch.
    bool receiver_level(int64_t now) const;
    // When the receiver's output next changes by itself, with the LED and the
    // room as they are now; INT64_MAX when it does not.
    int64_t next_receiver_change(int64_t now) const;
    bool near() const;

private:
    bool sees_carrier(int64_t now) const;

    bool _near;
    RxMode _rx;
    bool _lit;
    int64_t _lit_since;    // when the LED last lit up
    bool _burst_detected;  // a stretch long enough to detect has ended, at _burst_end
    int64_t _burst_end;
};

}  // namespace sim
