// Board: the device tree's model and revision code, and the peripheral base
// and board type as the controller gets them, through bcm_host.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "check/checks.h"
#include "check/system_files.h"
#include "platform/platform.h"
#include "rpio/backend.h"
#include "rpio/rpio.h"

namespace {

constexpr char model_file[] = "/proc/device-tree/model";
constexpr char revision_file[] = "/proc/device-tree/system/linux,revision";
constexpr char cpuinfo_file[] = "/proc/cpuinfo";

// Revision codes of the new scheme: bit 23 set, the processor in bits 15-12.
constexpr uint32_t NEW_STYLE = 1u << 23;
constexpr int PROCESSOR_SHIFT = 12;
constexpr uint32_t PROCESSOR_MASK = 0xF;
constexpr uint32_t PROCESSOR_BCM2712 = 4;
constexpr int ZERO_2_W_MODEL_TYPE = 18;  // an RP3A0: a BCM2710 die

const char* const PROCESSORS[] = {"BCM2835", "BCM2836", "BCM2837", "BCM2711", "BCM2712"};

// The device tree's one big-endian cell, or the "Revision" line of /proc/cpuinfo.
uint32_t revision_code()
{
    char text[4096];
    if (read_system_file(revision_file, text, sizeof text) >= 4) {
        const auto* b = reinterpret_cast<const unsigned char*>(text);
        return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
               static_cast<uint32_t>(b[2]) << 8 | b[3];
    }
    if (read_system_file(cpuinfo_file, text, sizeof text) < 0) return 0;
    for (const char* line = text; line != nullptr && *line != '\0';) {
        if (std::strncmp(line, "Revision", 8) == 0) {
            const char* colon = std::strchr(line, ':');
            if (colon != nullptr) return static_cast<uint32_t>(std::strtoul(colon + 1, nullptr, 16));
        }
        line = std::strchr(line, '\n');
        if (line != nullptr) ++line;
    }
    return 0;
}

// Old-style codes are all Pi 1 boards, with a BCM2835.
uint32_t processor_of(uint32_t revision)
{
    return (revision & NEW_STYLE) != 0 ? (revision >> PROCESSOR_SHIFT) & PROCESSOR_MASK : 0;
}

const char* soc_name(uint32_t revision, int model_type)
{
    if (revision == 0) return "SoC unknown";
    if (model_type == ZERO_2_W_MODEL_TYPE) return "BCM2710";
    const uint32_t processor = processor_of(revision);
    return processor < sizeof PROCESSORS / sizeof PROCESSORS[0] ? PROCESSORS[processor] : "SoC unknown";
}

}  // namespace

void check_board(CheckContext& context)
{
    char model[256];
    system_file_line(model_file, model, sizeof model);
    const uint32_t revision = revision_code();
    const unsigned base = bcm_host_get_peripheral_address();
    const int type = bcm_host_get_model_type();
    // A Pi 5 has no registers to map; the kernel's drivers serve it.
    const bool kernel_way = RPIO::chosenBackend() == RPIO::Backend::kernel;
    context.board_supported = RPIO::boardSupported() || (kernel_way && RPIO::boardWithoutBcm2835Blocks());

    char revision_text[32] = "no revision code";
    if (revision != 0)
        std::snprintf(revision_text, sizeof revision_text, revision > 0xFFFF ? "revision %06x" : "revision %04x",
                      revision);
    const Verdict verdict = context.board_supported ? Verdict::ok : Verdict::fail;
    context.report.line(verdict, "board", "%s, %s, %s, base 0x%08x, type %d",
                        model[0] != '\0' ? model : "no device-tree model", revision_text, soc_name(revision, type),
                        base, type);
    if (context.board_supported) return;
    if (processor_of(revision) == PROCESSOR_BCM2712)
        context.report.todo(
            "a Raspberry Pi 5 has its GPIO on the RP1 chip, without the BCM2835-style GPIO, "
            "clock-manager and PWM registers: unset HALVORY_BACKEND, or set it to kernel, so that "
            "the controller takes the kernel's drivers");
    else
        context.report.todo(
            "not a board the controller knows: it runs on a Raspberry Pi 1 to 4, Zero or "
            "Zero 2 W with its device tree in /proc/device-tree");
}
