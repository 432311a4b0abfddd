// SPDX-License-Identifier: GPL-2.0-or-later
#include "waveform.h"

#include <fstream>
#include <sstream>

namespace {

// The port's wires and the card's contacts, from the data and control registers as the wiring
// table has it: the data lines drive the card unless turned to input (control bit 5).
std::map<std::string, int> from_registers(int data, int control)
{
    std::map<std::string, int> wires;
    // Each name built from characters: "D" + to_string draws a false -Wrestrict from GCC 12 at -O2.
    for (int bit = 0; bit < 8; bit++)
        wires[{'D', char('0' + bit)}] = data >> bit & 1;
    const char* control_bits[] = {"STROBE", "AUTOFD", "INIT", "SELECTIN", "IRQ", "DIR"};
    for (int bit = 0; bit < 6; bit++)
        wires[control_bits[bit]] = control >> bit & 1;
    const int driven = !(control & 0x20);
    wires["C1_Vcc"] = driven && (data & 0xF0) == 0xF0;
    wires["C3_CLK"] = driven && (data & 0x02);
    wires["C2_RST"] = driven && (data & 0x04);
    return wires;
}

std::string describe(const std::map<std::string, int>& wires)
{
    std::string text;
    for (const auto& [name, level] : wires)
        text += name + "=" + std::to_string(level) + " ";
    return text;
}

} // namespace

Waveform read_waveform(const std::string& path)
{
    Waveform waveform;
    std::ifstream in(path);
    if (!in) {
        waveform.fault = "cannot read " + path;
        return waveform;
    }
    std::map<std::string, std::string> names; // by identifier
    std::map<std::string, int> now;
    std::vector<bool> changes; // of each sample: whether any wire changed there
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "$var") {
            std::string type, width, id, name;
            words >> type >> width >> id >> name;
            names[id] = name;
            waveform.wires.push_back(name);
        } else if (first.starts_with("#")) {
            waveform.times.push_back(std::stoll(first.substr(1)));
            waveform.samples.push_back(now);
            changes.push_back(false);
        } else if (!first.empty() && (first[0] == '0' || first[0] == '1') && names.count(first.substr(1)) &&
                   !waveform.samples.empty()) {
            now[names[first.substr(1)]] = first[0] - '0';
            waveform.samples.back() = now;
            changes.back() = true;
        }
    }
    if (waveform.samples.empty()) {
        waveform.fault = path + " has no time stamp";
    } else if (waveform.samples.size() > 1 && !changes.back()) {
        waveform.samples.pop_back();
        waveform.times.pop_back();
    }
    return waveform;
}

WaveformCheck check_waveform(const Waveform& waveform, const runner::Traced& traced, bool card)
{
    WaveformCheck check;
    auto fault = [&](const std::string& text) {
        if (check.faults.size() < 10)
            check.faults.push_back(text);
    };
    if (!waveform.fault.empty()) {
        fault(waveform.fault);
        return check;
    }
    for (const char* wire : {"C1_Vcc", "C2_RST", "C3_CLK", "C7_IO", "D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7",
                             "BUSY", "DIR", "STROBE", "AUTOFD", "INIT", "SELECTIN", "IRQ"})
        if (!waveform.samples[0].count(wire)) {
            fault(std::string("no wire ") + wire + " in the waveform");
            return check;
        }
    for (size_t k = 1; k < waveform.times.size(); k++)
        if (waveform.times[k] <= waveform.times[k - 1])
            fault("sample " + std::to_string(k) + " at " + std::to_string(waveform.times[k]) +
                  " us, no later than the one before");
    for (size_t k = 0; k < waveform.samples.size(); k++) {
        const std::map<std::string, int>& sample = waveform.samples[k];
        if (sample.at("C1_Vcc") == 0 && sample.at("C7_IO") != 0)
            fault("sample " + std::to_string(k) + ": the card's output high with no supply");
        if (!card && sample.at("C7_IO") != 0)
            fault("sample " + std::to_string(k) + ": an output with no card");
    }

    // As the simulated PC's parport_pc leaves the port: data lines low, nInit high, nSelectIn low.
    int data = 0x00, control = 0x0C;
    std::map<std::string, int> expected = from_registers(data, control);
    size_t k = 0;
    auto held = [&](const std::string& where) {
        for (const auto& [name, level] : expected)
            if (waveform.samples[k].at(name) != level) {
                fault(where + ": the waveform's sample " + std::to_string(k) + " shows " +
                      describe(waveform.samples[k]) + "instead of " + describe(expected));
                return;
            }
    };
    held("before the first access");
    for (size_t n = 0; n < traced.trace.size(); n++) {
        const runner::Event& e = traced.trace[n];
        if (e.kind != "out" && e.kind != "in")
            continue;
        if (e.kind == "out" && e.port == 0x378)
            data = e.value;
        else if (e.kind == "out" && e.port == 0x37a)
            control = e.value & 0x3F;
        const std::map<std::string, int> now = from_registers(data, control);
        const std::string where = "after trace line " + std::to_string(n + 1) + " (" + traced.lines[n] + ")";
        if (now != expected) {
            expected = now;
            if (++k >= waveform.samples.size()) {
                fault(where + ": the waveform has no more samples");
                return check;
            }
            held(where);
        }
        if (e.kind == "in" && e.port == 0x379) {
            const int busy = !(e.value & 0x80);
            if (waveform.samples[k].at("BUSY") != busy)
                fault(where + ": BUSY is " + std::to_string(waveform.samples[k].at("BUSY")) + ", not " +
                      std::to_string(busy));
            check.output_unlike_busy += waveform.samples[k].at("C7_IO") != busy;
        }
    }
    if (k + 1 != waveform.samples.size())
        fault(std::to_string(waveform.samples.size() - k - 1) + " samples after the last change of the trace's");
    return check;
}
