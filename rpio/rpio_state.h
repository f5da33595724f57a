// The module-wide state of RPIO. Shared by the files of rpio/ and read by
// tests; nothing above rpio/ includes it.
#pragma once

#include <cstdint>

namespace RPIO {

struct Wiring;

extern uint32_t _gpio_pins;           // GPIO lines; pin operations ignore pins at or above it
extern uint32_t _model_type;          // board type from bcm_host_get_model_type
extern uint32_t _xosc_freq;           // crystal oscillator, Hz (clock source 1)
extern uint32_t _plld_freq;           // PLLD, Hz (clock source 6)
extern int32_t _gpio_chip;            // 0 BCM2835 family, 1 BCM2711
extern volatile uint32_t* _gpio_reg;  // non-null once the peripherals are mapped
extern volatile uint32_t* _cm_reg;
extern volatile uint32_t* _pwm_reg[2];  // PWM0, PWM1 (BCM2711 only)
extern bool _kernel_way;                // pins and PWM through the kernel's drivers (kernel_way.h)
extern const Wiring* _wiring;           // the program's pins (wiring.h); nullptr until it hands them

}  // namespace RPIO
