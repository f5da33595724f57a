#include "mqtt/bridge_phases.h"

void BridgePhases::end_by(int64_t deadline_ms, bool stop_signal)
{
    _deadline_ms = deadline_ms;
    _stop_signal = stop_signal;
}

void BridgePhases::input_ended(int64_t now_ms)
{
    if (_phase != Phase::following) return;
    _phase = Phase::holding_motion;
    end_by(now_ms + end_time_limit_ms, false);
}

void BridgePhases::stop_signal(int64_t now_ms)
{
    if (_stop_signal || over()) return;
    // Motion's hold is not waited for: the bridge was asked to go.
    if (_phase == Phase::following || _phase == Phase::holding_motion) _phase = Phase::publishing_rest;
    end_by(now_ms + stop_time_limit_ms, true);
}

void BridgePhases::reconnected()
{
    if (_phase == Phase::saying_offline) _phase = Phase::publishing_rest;
}

bool BridgePhases::advance(const BridgeFacts& facts)
{
    // At the input's end, motion still goes off as it would have: the hold
    // after the last PIR line is part of what the input said.
    if (_phase == Phase::holding_motion && !facts.motion_holding) _phase = Phase::publishing_rest;
    bool publish_offline = false;
    if (_phase == Phase::saying_offline && facts.broker_has_all) {
        _phase = Phase::finished;
    } else if (_phase == Phase::publishing_rest && facts.broker_has_all) {
        _phase = Phase::saying_offline;
        publish_offline = true;
    }
    give_up_at(facts.now_ms);
    return publish_offline;
}

void BridgePhases::give_up_at(int64_t now_ms)
{
    if (_phase != Phase::publishing_rest && _phase != Phase::saying_offline) return;
    if (now_ms < _deadline_ms) return;
    _phase = _stop_signal ? Phase::finished : Phase::failed;
}
