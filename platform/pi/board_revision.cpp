// Board revision codes, in the layout the board maker publishes.
//
// New style (bit 23 set):  NOQuuuWu FMMMCCCC PPPPTTTT TTTTRRRR
//   W bit 25 warranty voided, F bit 23 new-style flag, T bits 11-4 board type.
// Old style (Pi 1 boards): a small number per production run, 0x0002 to
// 0x0015, with bit 24 set on a board whose warranty was voided by
// overvolting ("1000002").
#include "platform/pi/bcm_host_reader.h"

namespace {

constexpr uint32_t REVISION_NEW_STYLE = 1u << 23;
constexpr uint32_t REVISION_TYPE_SHIFT = 4;
constexpr uint32_t REVISION_TYPE_MASK = 0xFF;
constexpr uint32_t REVISION_WARRANTY_OLD = 1u << 24;
constexpr uint32_t REVISION_WARRANTY_NEW = 1u << 25;

// Board types of the Pi 1 boards, numbered as the new-style type field.
constexpr int TYPE_A = 0;
constexpr int TYPE_B = 1;
constexpr int TYPE_A_PLUS = 2;
constexpr int TYPE_B_PLUS = 3;
constexpr int TYPE_CM1 = 6;
constexpr int TYPE_UNKNOWN = 0;

struct OldStyleRun {
    uint32_t first;
    uint32_t last;
    int type;
};

constexpr OldStyleRun OLD_STYLE_RUNS[] = {
    {0x0002, 0x0006, TYPE_B},      {0x0007, 0x0009, TYPE_A},   {0x000d, 0x000f, TYPE_B},
    {0x0010, 0x0010, TYPE_B_PLUS}, {0x0011, 0x0011, TYPE_CM1}, {0x0012, 0x0012, TYPE_A_PLUS},
    {0x0013, 0x0013, TYPE_B_PLUS}, {0x0014, 0x0014, TYPE_CM1}, {0x0015, 0x0015, TYPE_A_PLUS},
};

}  // namespace

int bcm_host_model_type_of_revision(uint32_t revision)
{
    uint32_t code = revision & ~(REVISION_WARRANTY_OLD | REVISION_WARRANTY_NEW);
    if (code & REVISION_NEW_STYLE) {
        return static_cast<int>((code >> REVISION_TYPE_SHIFT) & REVISION_TYPE_MASK);
    }
    for (const OldStyleRun& run : OLD_STYLE_RUNS) {
        if (code >= run.first && code <= run.last) {
            return run.type;
        }
    }
    return TYPE_UNKNOWN;
}
