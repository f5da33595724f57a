// A byte bus that records every transfer and can refuse chosen ones, for
// checking exactly which bytes a driver sends.
#pragma once

#include <cerrno>
#include <cstdint>
#include <vector>

#include "drivers/iobus.h"

struct Transfer {
    int address;
    std::vector<uint8_t> written;
    size_t read_length;
};

class RecordingBus final : public IOBUS {
public:
    int writeAndRead(int address, const uint8_t* wdata, size_t wlen, uint8_t* rbuf, size_t rlen) override
    {
        Transfer transfer{address, {}, rbuf != nullptr ? rlen : 0};
        if (wdata != nullptr) transfer.written.assign(wdata, wdata + wlen);
        transfers.push_back(transfer);

        const bool refused = (wlen == 1 && wdata != nullptr && wdata[0] == refused_byte) || (rlen != 0 && refuse_reads);
        if (refused) {
            errno = EREMOTEIO;
            return -1;
        }
        for (size_t i = 0; i < rlen && i < sizeof answer; ++i) rbuf[i] = answer[i];
        return 1;
    }

    // One-byte writes of this value fail; -1 refuses none.
    int refused_byte = -1;
    bool refuse_reads = false;
    uint8_t answer[2] = {0, 0};  // what a read returns, high byte first
    std::vector<Transfer> transfers;
};
