// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated GPIO chip's character device, /dev/gpiochip0, as gpiolib keeps it: its opens,
// the line requests made through them, and what the kernel knows of each line.
#pragma once

#include "gpio_adapter.h"
#include "linux/fd.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// A line request, as the kernel keeps one for each request's file: the file the simulator put
// in the program, the lines in the request's order and the consumer's name they are held for.
struct GpioRequest {
    Fd file;
    uint64_t id = 0;
    std::vector<unsigned> lines;
    std::string consumer;
};

struct GpioChip {
    std::vector<Fd> opens; // a file of its own for each open of the chip
    std::vector<GpioRequest> requests;
    // Each line's flags as gpiolib keeps them, linux/gpio.h's (active low, drive, bias, edges,
    // event clock), its direction apart; and the request that holds it, 0 for none.
    uint64_t flags[kGpioLines] = {};
    uint64_t holder[kGpioLines] = {};
    uint64_t next_id = 1;
};

} // namespace sim
