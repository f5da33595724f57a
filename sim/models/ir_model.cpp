// The IR LED and the receiver module that watches for its reflected carrier.
// The receiver's automatic gain control needs a burst of some length before
// its output goes low, and holds the output low for a while after the burst
// ends.
#include "sim/models/ir_model.h"

namespace sim {

namespace {

// Carrier the receiver must see before its output goes low (about 7 cycles
// of 38 kHz).
constexpr int64_t burst_to_detect_ns = 200000;
// How long the output stays low after the carrier it detected has gone.
constexpr int64_t hold_after_burst_ns = 300000;

}  // namespace

void IrModel::reset()
{
    _near = false;
    _rx = RxMode::ok;
    _lit = false;
    _lit_since = 0;
    _burst_detected = false;
    _burst_end = 0;
}

void IrModel::set_near(bool near)
{
    _near = near;
}

void IrModel::set_rx(RxMode mode)
{
    _rx = mode;
}

void IrModel::led(bool lit, int64_t now)
{
    if (lit == _lit) {
        return;
    }
    if (lit) {
        _lit_since = now;
    } else if (now - _lit_since >= burst_to_detect_ns) {
        _burst_detected = true;
        _burst_end = now;
    }
    _lit = lit;
}

bool IrModel::receiver_level(int64_t now) const
{
    switch (_rx) {
    case RxMode::stuck_low: return false;
    case RxMode::stuck_high: return true;
    case RxMode::ok: break;
    }
    return !(_near && sees_carrier(now));
}

int64_t IrModel::next_receiver_change(int64_t now) const
{
    if (_rx != RxMode::ok || !_near) {
        return INT64_MAX;
    }
    int64_t change = INT64_MAX;
    if (_lit) {
        change = _lit_since + burst_to_detect_ns;
    } else if (_burst_detected) {
        change = _burst_end + hold_after_burst_ns;
    }
    return change > now ? change : INT64_MAX;
}

bool IrModel::near() const
{
    return _near;
}

bool IrModel::sees_carrier(int64_t now) const
{
    if (_lit && now - _lit_since >= burst_to_detect_ns) {
        return true;
    }
    return _burst_detected && now - _burst_end < hold_after_burst_ns;
}

}  // namespace sim
