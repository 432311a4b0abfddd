#include "vcd.h"

#include <cerrno>
#include <cstring>

namespace sim {

namespace {

// One identifier character per variable.
constexpr char kSupply = '!', kClock = '"', kReset = '#', kOutput = '$', kData = '%', kStatus = '&';

void vector(FILE* file, uint8_t value, int width, char id)
{
    putc('b', file);
    for (int bit = width - 1; bit >= 0; bit--)
        putc(value >> bit & 1 ? '1' : '0', file);
    fprintf(file, " %c\n", id);
}

void scalar(FILE* file, bool value, char id)
{
    fprintf(file, "%c%c\n", value ? '1' : '0', id);
}

// The card's output line is the status register's bit 7, inverted.
bool output(uint8_t status)
{
    return !(status & 0x80);
}

void changes(Vcd& vcd, uint8_t data, uint8_t status, bool all)
{
    const uint8_t d = all ? 0xFF : data ^ vcd.data;
    const uint8_t s = all ? 0xFF : status ^ vcd.status;
    if (d & 0xF0)
        vector(vcd.file, data >> 4, 4, kSupply);
    if (d & 0x02)
        scalar(vcd.file, data & 0x02, kClock);
    if (d & 0x04)
        scalar(vcd.file, data & 0x04, kReset);
    if (s & 0x80)
        scalar(vcd.file, output(status), kOutput);
    if (d)
        vector(vcd.file, data, 8, kData);
    if (s)
        vector(vcd.file, status, 8, kStatus);
    vcd.data = data;
    vcd.status = status;
}

void note_failure(Vcd& vcd)
{
    if (!vcd.error && ferror(vcd.file))
        vcd.error = errno ? errno : EIO;
}

} // namespace

bool vcd_open(Vcd& vcd, const char* path, uint8_t data, uint8_t status, std::string& error)
{
    vcd.file = fopen(path, "we");
    if (!vcd.file) {
        error = std::string(path) + ": " + strerror(errno);
        return false;
    }
    fprintf(vcd.file,
            "$version eurochip-sim " EUROCHIP_VERSION " $end\n"
            "$timescale 1 us $end\n"
            "$scope module port $end\n"
            "$var wire 4 %c supply $end\n"
            "$var wire 1 %c clock $end\n"
            "$var wire 1 %c reset $end\n"
            "$var wire 1 %c output $end\n"
            "$var wire 8 %c data $end\n"
            "$var wire 8 %c status $end\n"
            "$upscope $end\n"
            "$enddefinitions $end\n"
            "#0\n"
            "$dumpvars\n",
            kSupply, kClock, kReset, kOutput, kData, kStatus);
    changes(vcd, data, status, true);
    fputs("$end\n", vcd.file);
    vcd.time = 0;
    note_failure(vcd);
    return true;
}

void vcd_sample(Vcd& vcd, long time_us, uint8_t data, uint8_t status)
{
    if (!vcd.file || (data == vcd.data && status == vcd.status))
        return;
    // A change in the microsecond of the last goes one later, so that no edge is lost.
    vcd.time = time_us > vcd.time ? time_us : vcd.time + 1;
    fprintf(vcd.file, "#%ld\n", vcd.time);
    changes(vcd, data, status, false);
    note_failure(vcd);
}

bool vcd_close(Vcd& vcd, const char* path, long end_us, std::string& error)
{
    if (!vcd.file)
        return true;
    fprintf(vcd.file, "#%ld\n", end_us > vcd.time ? end_us : vcd.time + 1);
    note_failure(vcd);
    if (fclose(vcd.file) != 0 && !vcd.error)
        vcd.error = errno;
    vcd.file = nullptr;
    if (!vcd.error)
        return true;
    error = std::string(path) + ": the waveform could not be written in full (" + strerror(vcd.error) + ")";
    return false;
}

} // namespace sim
