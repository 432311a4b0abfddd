// The port's lines as a Value Change Dump (IEEE 1364), for waveform viewers: the card's supply,
// clock, reset and output lines, and the data and status registers, at the times of the
// program's accesses (microseconds from its start).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace sim {

struct Vcd {
    FILE* file = nullptr; // null: no dump asked for
    int error = 0;        // errno of the first write that failed
    long time = -1;       // of the last timestamp written
    uint8_t data = 0;
    uint8_t status = 0;
};

// Writes the header and the lines' values at time 0.
bool vcd_open(Vcd&, const char* path, uint8_t data, uint8_t status, std::string& error);
// The registers after an access at time_us: what changed, at a time after the last change's.
void vcd_sample(Vcd&, long time_us, uint8_t data, uint8_t status);
// Flushes and closes; false when some of it could not be written.
// end_us: the program's end, where the last values stop.
bool vcd_close(Vcd&, const char* path, long end_us, std::string& error);

} // namespace sim
