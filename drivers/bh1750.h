// BH1750: 16-bit ambient light sensor on I2C. It takes one-byte instructions
// and answers a read with its count, high byte first.
#pragma once

#include <cstdint>

#include "drivers/iobus.h"

enum BH1750_MODE : int {
    CONTINUOUS_HIGH_RES = 0,
    CONTINUOUS_HIGH_RES2 = 1,
    CONTINUOUS_LOW_RES = 2,
    ONE_TIME_HIGH_RES = 3,
    ONE_TIME_HIGH_RES2 = 4,
    ONE_TIME_LOW_RES = 5,
};

class BH1750 {
public:
    // The datasheet's instruction set.
    enum INSTRUCTIONS : uint8_t {
        POWER_DOWN = 0x00,
        POWER_ON = 0x01,
        CONT_H_RES_MODE = 0x10,
        CONT_H_RES_MODE2 = 0x11,
        CONT_L_RES_MODE = 0x13,
        ONE_TIME_H_RES_MODE = 0x20,
        ONE_TIME_H_RES_MODE2 = 0x21,
        ONE_TIME_L_RES_MODE = 0x23,
        CHANGE_MT_HIGH = 0x40,  // register bits 7..5 in bits 2..0
        CHANGE_MT_LOW = 0x60,   // register bits 4..0 in bits 4..0
    };

    // The bus must outlive the driver: the destructor still powers the sensor down.
    BH1750(IOBUS* iobus, uint8_t addr);
    virtual ~BH1750();

    // Starts a measurement in that mode; a one-time mode also waits for it and
    // reads the result. False on a bus failure or a mode outside the six.
    bool start(BH1750_MODE mode);
    // The last result in 1/16 lx; accuracy is the sensor's output/illuminance
    // ratio in hundredths (120 is the typical 1.2).
    uint32_t lux(uint8_t accuracy) const;
    bool power(bool on);
    bool stop();

protected:
    bool measurement(INSTRUCTIONS inst);
    bool write(INSTRUCTIONS inst);
    bool read();
    int64_t millis() const;
    void delay(uint32_t ms) const;

    IOBUS* _iobus;
    uint8_t _addr;
    INSTRUCTIONS _inst = POWER_DOWN;  // last measurement instruction accepted
    bool _half = false;               // the count is in half-lux steps
    uint8_t _mtreg;                   // measurement-time value still to write; 0: none
    uint16_t _wait = 0;               // ms from _start until the result is due
    uint16_t _mtime = 0;              // nominal measurement time of _inst, ms
    uint16_t _start = 0;              // low 16 bits of the ms clock at _inst
    uint16_t _data = 0;               // last raw count
};
