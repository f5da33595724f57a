#include "sim/models/kernel/pwm_sysfs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sim/models/kernel/kernel_state.h"
#include "sim/outputs/trace.h"
#include "sim/room/sim_clock.h"
#include "sim/room/world.h"

namespace sim {

namespace {

const char class_folder[] = "/sys/class/pwm";
const char chip_prefix[] = "pwmchip";
constexpr int max_chips = 2;
constexpr uint32_t max_channels = 4;
constexpr uint32_t ir_led_pin = 13;
constexpr uint32_t ir_led_channel = 1;
// The receiver module's band, 36 to 40 kHz, as periods.
constexpr uint64_t lit_period_min_ns = 25000;
constexpr uint64_t lit_period_max_ns = 27777;
// A controller killed in a lit slot: 38 kHz at a duty of one third.
constexpr uint64_t left_period_ns = 26316;
constexpr uint64_t left_duty_ns = 8772;

struct Channel {
    bool exported;
    uint64_t period;
    uint64_t duty;
    bool enabled;
    bool inversed;
};

struct Chip {
    bool present;
    bool drives_led;  // the block of GPIO12, 13, 18 and 19
    uint32_t number;
    const char* device;  // the platform device's name
    uint32_t npwm;
    Channel channels[max_channels];
};

Chip chips[max_chips];

struct BoardPwm {
    const char* board;
    const char* device;
    uint32_t number;
    uint32_t npwm;
};

const BoardPwm board_pwms[] = {
    {"pi1b", "2020c000.pwm", 0, 2}, {"pi3b", "3f20c000.pwm", 0, 2},  {"zero2w", "3f20c000.pwm", 0, 2},
    {"pi4b", "fe20c000.pwm", 0, 2}, {"pi5", "1f00098000.pwm", 2, 4},
};
const char pi5_fan_device[] = "1f0009c000.pwm";
constexpr uint32_t pi5_fan_channels = 4;

int fail(int error)
{
    errno = error;
    return -1;
}

const BoardPwm* board_pwm(const BoardInfo& board)
{
    for (const BoardPwm& pwm : board_pwms)
        if (std::strcmp(pwm.board, board.name) == 0) return &pwm;
    return nullptr;
}

// A number as its decimal digits up to the end or a '/'; false for anything else.
const char* parse_number(const char* text, uint32_t* number)
{
    if (*text < '0' || *text > '9') return nullptr;
    uint64_t value = 0;
    while (*text >= '0' && *text <= '9') {
        value = value * 10 + static_cast<uint64_t>(*text - '0');
        if (value > UINT32_MAX) return nullptr;
        ++text;
    }
    *number = static_cast<uint32_t>(value);
    return text;
}

int chip_numbered(uint32_t number)
{
    for (int c = 0; c < max_chips; ++c)
        if (chips[c].present && chips[c].number == number) return c;
    return -1;
}

PwmFile chip_file(const char* name)
{
    if (std::strcmp(name, "npwm") == 0) return PwmFile::npwm;
    if (std::strcmp(name, "export") == 0) return PwmFile::export_channel;
    if (std::strcmp(name, "unexport") == 0) return PwmFile::unexport_channel;
    if (std::strcmp(name, "device") == 0) return PwmFile::device;
    return PwmFile::none;
}

PwmFile channel_file(const char* name)
{
    if (std::strcmp(name, "period") == 0) return PwmFile::period;
    if (std::strcmp(name, "duty_cycle") == 0) return PwmFile::duty_cycle;
    if (std::strcmp(name, "enable") == 0) return PwmFile::enable;
    if (std::strcmp(name, "polarity") == 0) return PwmFile::polarity;
    return PwmFile::none;
}

// The parts below a chip's folder: its own files, or a channel's folder and files.
PwmFile below_chip(const Chip& chip, const char* rest, uint32_t* channel)
{
    if (*rest == '\0') return PwmFile::chip_folder;
    if (std::strncmp(rest, "pwm", 3) == 0 && rest[3] >= '0' && rest[3] <= '9') {
        const char* after = parse_number(rest + 3, channel);
        if (after == nullptr || *channel >= chip.npwm || !chip.channels[*channel].exported) return PwmFile::none;
        if (*after == '\0') return PwmFile::channel_folder;
        if (*after != '/') return PwmFile::none;
        return channel_file(after + 1);
    }
    return chip_file(rest);
}

// kstrtou64 with base 0: an optional '+', then "0x" hex, a leading 0 octal,
// or decimal; one newline may follow.
bool parse_u64(const char* data, size_t size, uint64_t* value)
{
    size_t i = 0;
    if (i < size && data[i] == '+') ++i;
    unsigned base = 10;
    if (i + 1 < size && data[i] == '0' && (data[i + 1] == 'x' || data[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (i < size && data[i] == '0') {
        base = 8;
    }
    const size_t first = i;
    uint64_t v = 0;
    for (; i < size; ++i) {
        const char c = data[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            break;
        if (digit >= base) break;
        if (v > (UINT64_MAX - digit) / base) return false;
        v = v * base + digit;
    }
    if (i == first) return false;
    if (i < size && data[i] == '\n') ++i;
    if (i != size) return false;
    *value = v;
    return true;
}

// sysfs_streq: equal, but for one newline at the end of the written text.
bool written_is(const char* data, size_t size, const char* word)
{
    const size_t length = std::strlen(word);
    if (size == length + 1 && data[length] == '\n') --size;
    return size == length && std::memcmp(data, word, length) == 0;
}

// pwm_apply_state of 6.1: a period of 0, or a duty above the period, is refused.
int apply(const PwmPath& where, Channel& channel, const Channel& wanted, const char* attribute, const char* shown)
{
    if (wanted.period == 0 || wanted.duty > wanted.period) return fail(EINVAL);
    channel = wanted;
    trace("pwmchip %u %u %s %s", chips[where.chip].number, where.channel, attribute, shown);
    after_register_store(now_ns());
    return 0;
}

int store_channel(const PwmPath& where, const char* data, size_t size)
{
    Channel& channel = chips[where.chip].channels[where.channel];
    Channel wanted = channel;
    char shown[24];
    uint64_t value = 0;
    switch (where.file) {
    case PwmFile::period:
    case PwmFile::duty_cycle:
        if (!parse_u64(data, size, &value)) return fail(EINVAL);
        if (where.file == PwmFile::period)
            wanted.period = value;
        else
            wanted.duty = value;
        std::snprintf(shown, sizeof shown, "%llu", static_cast<unsigned long long>(value));
        return apply(where, channel, wanted, where.file == PwmFile::period ? "period" : "duty_cycle", shown);
    case PwmFile::enable:
        if (!parse_u64(data, size, &value) || value > 1) return fail(EINVAL);
        wanted.enabled = value == 1;
        return apply(where, channel, wanted, "enable", value == 1 ? "1" : "0");
    case PwmFile::polarity:
        if (written_is(data, size, "normal"))
            wanted.inversed = false;
        else if (written_is(data, size, "inversed"))
            wanted.inversed = true;
        else
            return fail(EINVAL);
        return apply(where, channel, wanted, "polarity", wanted.inversed ? "inversed" : "normal");
    default: break;
    }
    return fail(EIO);
}

// export_store and unexport_store: a channel beyond npwm is ENODEV; exporting
// one that is exported is EBUSY, unexporting one that is not is ENODEV.
int store_export(const PwmPath& where, const char* data, size_t size, bool exporting)
{
    Chip& chip = chips[where.chip];
    uint64_t number = 0;
    if (!parse_u64(data, size, &number) || number > UINT32_MAX) return fail(EINVAL);
    if (number >= chip.npwm) return fail(ENODEV);
    if (exporting && kernel_setup().pwm_export_denied) return fail(EACCES);
    Channel& channel = chip.channels[number];
    if (exporting && channel.exported) return fail(EBUSY);
    if (!exporting && !channel.exported) return fail(ENODEV);
    channel.exported = exporting;
    trace("pwmchip %u %llu %s", chip.number, static_cast<unsigned long long>(number),
          exporting ? "export" : "unexport");
    return 0;
}

void set_up_chip(Chip& chip, uint32_t number, const char* device, uint32_t npwm, bool drives_led)
{
    chip = Chip{};
    chip.present = true;
    chip.drives_led = drives_led;
    chip.number = number;
    chip.device = device;
    chip.npwm = npwm < max_channels ? npwm : max_channels;
}

}  // namespace

void pwm_sysfs_reset(const KernelSetup& setup)
{
    for (Chip& chip : chips) chip = Chip{};
    const BoardPwm* const pwm = board_pwm(*world().board);
    if (pwm == nullptr) return;
    const uint32_t number = setup.pwmchip_given ? setup.pwmchip_number : pwm->number;
    const bool present = !setup.pwmchip_given || setup.pwmchip_present;
    if (present) set_up_chip(chips[0], number, pwm->device, pwm->npwm, true);
    // The Pi 5's fan chip is there whatever the overlay; it takes the lowest
    // number that the other leaves free.
    if (std::strcmp(world().board->name, "pi5") == 0)
        set_up_chip(chips[1], present && number == 0 ? 1 : 0, pi5_fan_device, pi5_fan_channels, false);
    if (present && setup.pwm_left_lit)
        chips[0].channels[ir_led_channel] = Channel{true, left_period_ns, left_duty_ns, true, false};
}

bool pwm_path(const char* path, PwmPath* where)
{
    const size_t prefix = sizeof class_folder - 1;
    if (std::strncmp(path, class_folder, prefix) != 0) return false;
    if (path[prefix] != '\0' && path[prefix] != '/') return false;
    *where = PwmPath{PwmFile::none, -1, 0};
    const char* rest = path + prefix;
    if (*rest == '/') ++rest;
    if (*rest == '\0') {
        where->file = PwmFile::class_folder;
        return true;
    }
    if (std::strncmp(rest, chip_prefix, sizeof chip_prefix - 1) != 0) return true;
    uint32_t number = 0;
    const char* after = parse_number(rest + sizeof chip_prefix - 1, &number);
    if (after == nullptr || (*after != '\0' && *after != '/')) return true;
    const int chip = chip_numbered(number);
    if (chip < 0) return true;
    where->chip = chip;
    where->file = below_chip(chips[chip], *after == '/' ? after + 1 : after, &where->channel);
    return true;
}

bool pwm_is_folder(PwmFile file)
{
    return file == PwmFile::class_folder || file == PwmFile::chip_folder || file == PwmFile::channel_folder;
}

long pwm_show(const PwmPath& where, char* text, size_t size)
{
    if (where.chip < 0) return fail(EIO);
    const Chip& chip = chips[where.chip];
    const Channel& channel = chip.channels[where.channel];
    int n;
    switch (where.file) {
    case PwmFile::npwm: n = std::snprintf(text, size, "%u\n", chip.npwm); break;
    case PwmFile::period:
        n = std::snprintf(text, size, "%llu\n", static_cast<unsigned long long>(channel.period));
        break;
    case PwmFile::duty_cycle:
        n = std::snprintf(text, size, "%llu\n", static_cast<unsigned long long>(channel.duty));
        break;
    case PwmFile::enable: n = std::snprintf(text, size, "%d\n", channel.enabled ? 1 : 0); break;
    case PwmFile::polarity: n = std::snprintf(text, size, "%s\n", channel.inversed ? "inversed" : "normal"); break;
    default: return fail(EIO);
    }
    return n < 0 ? fail(EIO) : n;
}

int pwm_store(const PwmPath& where, const char* data, size_t size)
{
    if (where.file == PwmFile::export_channel) return store_export(where, data, size, true);
    if (where.file == PwmFile::unexport_channel) return store_export(where, data, size, false);
    if (where.file == PwmFile::npwm || where.chip < 0) return fail(EIO);
    return store_channel(where, data, size);
}

long pwm_link(const PwmPath& where, char* buffer, size_t size)
{
    if (where.chip < 0) return fail(EINVAL);
    const Chip& chip = chips[where.chip];
    char target[128];
    int n;
    if (where.file == PwmFile::device)
        n = std::snprintf(target, sizeof target, "../../../%s", chip.device);
    else if (where.file == PwmFile::chip_folder)
        n = std::snprintf(target, sizeof target, "../../devices/platform/soc/%s/pwm/%s%u", chip.device, chip_prefix,
                          chip.number);
    else
        return fail(EINVAL);
    const size_t length = static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size;
    std::memcpy(buffer, target, length);
    return static_cast<long>(length);
}

int pwm_list(const PwmPath& where, void (*visit)(const char* name, void* context), void* context)
{
    char name[32];
    if (where.file == PwmFile::class_folder) {
        for (const Chip& chip : chips) {
            if (!chip.present) continue;
            std::snprintf(name, sizeof name, "%s%u", chip_prefix, chip.number);
            visit(name, context);
        }
        return 0;
    }
    if (where.file == PwmFile::chip_folder) {
        const char* const files[] = {"device", "export", "npwm", "unexport"};
        for (const char* file : files) visit(file, context);
        const Chip& chip = chips[where.chip];
        for (uint32_t c = 0; c < chip.npwm; ++c) {
            if (!chip.channels[c].exported) continue;
            std::snprintf(name, sizeof name, "pwm%u", c);
            visit(name, context);
        }
        return 0;
    }
    if (where.file == PwmFile::channel_folder) {
        const char* const files[] = {"duty_cycle", "enable", "period", "polarity"};
        for (const char* file : files) visit(file, context);
        return 0;
    }
    return fail(where.file == PwmFile::none ? ENOENT : ENOTDIR);
}

long pwm_overlay_file(const char* path, char* buffer, size_t size)
{
    static const char overlay_pins[] = "/proc/device-tree/soc/gpio@7e200000/pwm_pins/brcm,pins";
    const bool bcm2835_style = world().board->gpio != GpioChip::none;
    if (!chips[0].present || !bcm2835_style || std::strcmp(path, overlay_pins) != 0) return fail(ENOENT);
    const uint32_t pin = kernel_setup().overlay_pin;
    const char cell[] = {0, 0, static_cast<char>(pin >> 8), static_cast<char>(pin)};
    const size_t n = size < sizeof cell ? size : sizeof cell;
    std::memcpy(buffer, cell, n);
    return static_cast<long>(n);
}

bool pwm_led_lit()
{
    const Chip& chip = chips[0];
    if (!chip.present || !chip.drives_led || kernel_setup().overlay_pin != ir_led_pin) return false;
    const Channel& channel = chip.channels[ir_led_channel];
    return channel.enabled && channel.period >= lit_period_min_ns && channel.period <= lit_period_max_ns &&
           channel.duty > 0 && channel.duty < channel.period;
}

}  // namespace sim
