// The bridge's phases from its start to its end, and the moves between them.
// The loop asks the phase what to read and when to end; the moves are made
// here alone, from what the loop saw at a wake-up, so that each can be
// followed and tested on its own.
//
//   following ──input ended──▶ holding_motion ──motion off──┐
//       │                            │                      ▼
//       └──────stop signal───────────┴─────────────▶ publishing_rest ◀──┐
//                                                           │           │
//                                  the broker has every     │           │ reconnected
//                                  message: "offline"       ▼           │
//                                                     saying_offline ───┘
//                                                           │ the broker has every
//                                                           ▼ message
//                                                       finished
//
// In publishing_rest and saying_offline the end has a deadline: past it the
// bridge is finished after a stop signal (the broker's last will says
// offline), and failed after the input's end (status 1: what the input said
// did not reach the broker).
//
// A further input (commands for the controller, for one) is read in the
// phases that read the console, and its subscriptions are made at each
// connection, beside the discovery documents.
#pragma once

#include <cstdint>

// At the input's end, what is left is published within this time.
constexpr int64_t end_time_limit_ms = 10000;
// At a stop signal, the bridge says it is offline within this time, or
// leaves that to its last will.
constexpr int64_t stop_time_limit_ms = 3000;

// What the loop saw at a wake-up, for the moves of the end.
struct BridgeFacts {
    int64_t now_ms = 0;
    bool motion_holding = false;  // motion is on, and goes off when its hold ends
    bool broker_has_all = false;  // connected, every message published acknowledged
};

class BridgePhases {
public:
    enum class Phase {
        following,        // the input is read, and published as it comes
        holding_motion,   // the input ended; motion goes off as it would have
        publishing_rest,  // the end: waiting until the broker has every message
        saying_offline,   // "offline" published, waiting for its acknowledgement
        finished,         // run returns 0
        failed,           // run returns 1
    };

    Phase phase() const { return _phase; }
    bool reads_input() const { return _phase == Phase::following; }
    bool over() const { return _phase == Phase::finished || _phase == Phase::failed; }
    // When the end gives up; INT64_MAX before the end.
    int64_t deadline_ms() const { return _deadline_ms; }

    // The console input ended (standard input closed).
    void input_ended(int64_t now_ms);
    // SIGTERM or SIGINT; one after the first changes nothing.
    void stop_signal(int64_t now_ms);
    // A connection was accepted, and the bridge said "online" on it: an
    // "offline" said before is said again after the rest.
    void reconnected();
    // The moves that facts allow at a wake-up. True when the loop is to
    // publish "offline" now.
    bool advance(const BridgeFacts& facts);

private:
    void end_by(int64_t deadline_ms, bool stop_signal);
    void give_up_at(int64_t now_ms);

    Phase _phase = Phase::following;
    int64_t _deadline_ms = INT64_MAX;
    bool _stop_signal = false;  // the end's cause: a stop signal, else the input's end
};
