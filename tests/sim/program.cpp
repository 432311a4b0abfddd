// SPDX-License-Identifier: GPL-2.0-or-later
#include "program.h"

#include "card_file.h"
#include "expected.h"
#include "sample_card.h"

#include <cstdio>

std::string program_label(const ::testing::TestParamInfo<Program>& info)
{
    return info.param.label;
}

std::string simulator()
{
    return EUROCHIP_SIM;
}

std::vector<std::string> simulator_arguments(const Program& program, const std::vector<std::string>& options)
{
    std::vector<std::string> args = program.simulator_options;
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(program.path);
    args.insert(args.end(), program.arguments.begin(), program.arguments.end());
    return args;
}

std::vector<std::string> command(const Program& program, const std::vector<std::string>& options)
{
    std::vector<std::string> argv = simulator_arguments(program, options);
    argv.insert(argv.begin(), simulator());
    return argv;
}

std::vector<int> card_bits(const std::string& pattern)
{
    std::vector<int> bits;
    for (size_t n = 0; n < 128; n++)
        bits.push_back(pattern[n % pattern.size()] == '1');
    return bits;
}

std::vector<int> sample_card()
{
    std::vector<uint8_t> bits;
    std::string error;
    EXPECT_TRUE(sim::parse_card_text("sample", sim::kSampleCard, bits, error)) << error;
    std::vector<int> shown;
    for (size_t n = 0; n < 128 && !bits.empty(); n++)
        shown.push_back(bits[n % bits.size()]);
    return shown;
}

std::string digits_of(const std::vector<int>& bits)
{
    std::string text;
    for (int bit : bits)
        text += bit ? '1' : '0';
    return text;
}

std::string mute_warning(const Program& program, char digit)
{
    if (program.newline == "\r\n")
        return std::string("eurochip : que des ") + digit + ", pas de carte ?\r\n";
    return std::string("eurochip: all 128 bits read are ") + digit +
           (digit == '1' ? ": the card's output never went low; no card in the reader, or the adapter is "
                           "unplugged or without power\n"
                         : ": the card's output never went high; the card makes no contact, or the adapter's "
                           "supply is missing, or this is not the right port\n");
}

std::string expected_listing(const std::vector<int>& bits, const std::string& newline)
{
    return expected::Listing(digits_of(bits), newline);
}

std::vector<std::string> expected_accesses(const std::vector<int>& bits)
{
    std::vector<std::string> lines;
    for (const fake::Event& e : expected::Trace(digits_of(bits), 0)) {
        char text[32];
        snprintf(text, sizeof text, "%s 0x%x 0x%02x", e.kind == fake::Kind::Write ? "out" : "in",
                 e.port, e.value);
        lines.push_back(text);
    }
    return lines;
}
