#include "week_scenario.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

namespace e2e {

namespace {

constexpr long long ms_per_day = 24LL * 3600 * 1000;
constexpr long long ms_per_minute = 60 * 1000;

// The numbers of the standard's mt19937 are the same everywhere; its
// distributions are not, so the ranges are drawn by hand.
class Dice {
public:
    explicit Dice(uint32_t seed) : engine_(seed) {}
    // A whole number in [low, high].
    long long between(long long low, long long high)
    {
        return low + static_cast<long long>(engine_() % static_cast<uint32_t>(high - low + 1));
    }
    bool chance(int percent) { return between(1, 100) <= percent; }

private:
    std::mt19937 engine_;
};

struct Event {
    long long at_ms;
    std::string what;
};

class Week {
public:
    explicit Week(uint32_t seed) : dice_(seed) {}

    std::string text()
    {
        for (long long day = 0; day < 7; ++day) {
            daylight(day * ms_per_day);
            visits(day * ms_per_day);
            faults(day * ms_per_day);
        }
        std::stable_sort(events_.begin(), events_.end(),
                         [](const Event& a, const Event& b) { return a.at_ms < b.at_ms; });
        std::string out = "script takes 0\n";
        for (const Event& e : events_) {
            char at[32];
            std::snprintf(at, sizeof at, "at %lld.%03lld ", e.at_ms / 1000, e.at_ms % 1000);
            out += at + e.what + "\n";
        }
        return out + "at " + std::to_string(week_seconds) + " end\n";
    }

private:
    void add(long long at_ms, const std::string& what)
    {
        if (at_ms < static_cast<long long>(week_seconds) * 1000) events_.push_back({at_ms, what});
    }

    // Every quarter of an hour a new light level: dark at night, a few lux
    // at dawn and dusk, bright by day.
    void daylight(long long day)
    {
        for (long long quarter = 0; quarter < 96; ++quarter) {
            const long long hour = quarter / 4;
            long long lux = 0;
            if (hour >= 8 && hour < 18)
                lux = dice_.between(60, 900);
            else if (hour >= 6 && hour < 21)
                lux = dice_.between(3, 40);
            else
                lux = dice_.between(0, 4);
            add(day + quarter * 15 * ms_per_minute + dice_.between(0, 999), "lux " + std::to_string(lux));
        }
    }

    // Visits one after another: someone walks in, moves now and then, may sit
    // close to the proximity sensor, and leaves.
    void visits(long long day)
    {
        for (long long t = day + dice_.between(0, 60) * ms_per_minute;;) {
            const long long length = dice_.between(20, 40 * 60) * 1000;
            if (t + length >= day + ms_per_day) break;
            for (long long move = t; move < t + length; move += dice_.between(30, 400) * 1000) {
                add(move, "motion on");
                add(move + dice_.between(200, 5000), "motion off");
            }
            if (length > 60 * 1000 && dice_.chance(50)) {
                add(t + 10 * 1000, "near on");
                add(t + length - 10 * 1000, "near off");
            }
            t += length + dice_.between(5, 150) * ms_per_minute;
        }
    }

    void faults(long long day)
    {
        const long long unplugged = day + dice_.between(0, ms_per_day - 1);
        add(unplugged, "sensor off");
        add(unplugged + dice_.between(1, 20) * ms_per_minute, "sensor on");
        for (const char* mode : {"low", "high"}) {
            const long long stuck = day + dice_.between(0, ms_per_day - 1);
            add(stuck, std::string("rx ") + mode);
            add(stuck + dice_.between(1, 40) * ms_per_minute, "rx ok");
        }
        for (int edit = 0; edit < 3; ++edit) add(day + dice_.between(0, ms_per_day - 1), settings());
        add(day + dice_.between(0, ms_per_day - 1), "settings-touch");
        const long long removed = day + dice_.between(0, ms_per_day - 1);
        add(removed, "settings-remove");
        add(removed + dice_.between(1, 30) * ms_per_minute, settings());
        // Once a day the file is replaced by something that is no file, and
        // written again a while later; or an editor saves it by renaming.
        const char* const replacements[] = {"settings-fifo", "settings-dir", "settings-link /dev/zero",
                                            "settings-link /dev/urandom"};
        const long long replaced = day + dice_.between(0, ms_per_day - 1);
        const long long pick = dice_.between(0, 4);
        if (pick < 4) {
            add(replaced, replacements[pick]);
            add(replaced + dice_.between(1, 30) * ms_per_minute, settings());
        } else {
            add(replaced, "settings-rename" + settings().substr(std::string("settings").size()));
        }
    }

    std::string settings()
    {
        return "settings \"lux_threshold=" + std::to_string(dice_.between(5, 40)) +
               "\\ndelay_light_off=" + std::to_string(dice_.between(10, 180)) +
               "\\nlight_ctrl_cycle=" + std::to_string(week_script_cycle_s) + "\\n\"";
    }

    Dice dice_;
    std::vector<Event> events_;
};

}  // namespace

std::string week_scenario(uint32_t seed)
{
    return Week(seed).text();
}

}  // namespace e2e
