// SPDX-License-Identifier: GPL-2.0-or-later
// The seccomp filter the simulator loads, built by its own generator, against the one
// libseccomp builds from the same rules and the generator's earlier shape: the same action for
// every call of every ABI, whatever its arguments, run as the kernel runs a classic BPF program.
#include "linux/filter/seccomp_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <optional>
#include <seccomp.h>
#include <set>
#include <string>
#include <vector>

namespace {

struct Outcome {
    uint32_t action;
    size_t placed; // instructions run before the first load of anything but the number or the arch
};

// A classic BPF program run on one call: its action, or nothing where it does what a seccomp
// filter may not (an unknown instruction, a jump or a load out of bounds, no return).
std::optional<Outcome> run(const sock_filter* code, size_t length, const seccomp_data& data)
{
    uint32_t a = 0;
    size_t steps = 0, placed = 0;
    for (size_t pc = 0; pc < length; pc++) {
        const sock_filter& insn = code[pc];
        steps++;
        switch (insn.code) {
        case BPF_LD | BPF_W | BPF_ABS:
            if (insn.k % 4 != 0 || insn.k + 4 > sizeof data)
                return std::nullopt;
            if (insn.k != offsetof(seccomp_data, nr) && insn.k != offsetof(seccomp_data, arch) && !placed)
                placed = steps;
            memcpy(&a, reinterpret_cast<const char*>(&data) + insn.k, 4);
            break;
        case BPF_ALU | BPF_AND | BPF_K:
            a &= insn.k;
            break;
        case BPF_RET | BPF_K:
            return Outcome{insn.k, placed ? placed : steps};
        case BPF_JMP | BPF_JA:
            pc += insn.k;
            break;
        case BPF_JMP | BPF_JEQ | BPF_K:
        case BPF_JMP | BPF_JGT | BPF_K:
        case BPF_JMP | BPF_JGE | BPF_K:
        case BPF_JMP | BPF_JSET | BPF_K: {
            const uint16_t op = BPF_OP(insn.code);
            const bool taken = op == BPF_JEQ   ? a == insn.k
                               : op == BPF_JGT ? a > insn.k
                               : op == BPF_JGE ? a >= insn.k
                                               : (a & insn.k) != 0;
            pc += taken ? insn.jt : insn.jf;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Argument values on each side of every test of the rules: each one's value, one bit off it
// inside its mask, the bits outside it set, and the plain ones.
std::vector<uint32_t> argument_values()
{
    std::set<uint32_t> values{0, 1, 2, 0xFFFFFFFFu, 0x80000000u};
    for (const sim::FilterRule& rule : sim::filter_rules())
        for (unsigned t = 0; t < rule.tests; t++) {
            const sim::ArgTest& test = rule.test[t];
            values.insert(test.value);
            values.insert(test.value | ~test.mask);
            values.insert(test.value ^ (test.mask & -test.mask)); // its lowest bit
            values.insert(test.value ^ (test.mask & ~(test.mask >> 1))); // its highest
        }
    return std::vector<uint32_t>(values.begin(), values.end());
}

// Every call number of x86-64 and i386 (and x32's, and another architecture's), with every pair
// of interesting values in its first two arguments and the others, and with upper halves that
// only a 64-bit comparison would see: the filter's action, and another filter's for the same call.
void expect_same_actions(const sock_filter* other, size_t length)
{
    const std::vector<uint32_t> values = argument_values();
    std::vector<uint32_t> numbers;
    for (uint32_t nr = 0; nr < 600; nr++)
        numbers.push_back(nr);
    for (uint32_t nr : {0x3FFFFFFFu, 0x40000000u, 0x40000001u, 0x40000101u, 0x400001B3u, 0x7FFFFFFFu, 0xFFFFFFFFu})
        numbers.push_back(nr);
    size_t compared = 0, traced = 0;
    for (uint32_t arch : {uint32_t(AUDIT_ARCH_X86_64), uint32_t(AUDIT_ARCH_I386), uint32_t(AUDIT_ARCH_AARCH64)})
        for (uint32_t nr : numbers)
            for (uint32_t first : values)
                for (uint32_t second : values)
                    for (uint64_t upper : {0ull, 0xDEADBEEF00000000ull}) {
                        seccomp_data data{};
                        data.nr = int(nr);
                        data.arch = arch;
                        data.instruction_pointer = upper | first;
                        data.args[0] = upper | first;
                        data.args[1] = upper | second;
                        for (int n = 2; n < 6; n++)
                            data.args[n] = upper | first;
                        const auto ours = run(sim::kFilterCode, sim::kFilterLength, data);
                        const auto theirs = run(other, length, data);
                        ASSERT_TRUE(ours && theirs) << "arch 0x" << std::hex << arch << " nr " << nr;
                        ASSERT_EQ(ours->action, theirs->action)
                            << std::hex << "arch 0x" << arch << " nr 0x" << nr << " args 0x" << data.args[0] << " 0x"
                            << data.args[1];
                        compared++;
                        traced += ours->action != SECCOMP_RET_ALLOW;
                    }
    EXPECT_GT(traced, 0u);
    EXPECT_GT(compared, traced);
}

} // namespace

TEST(Filter, DoesWhatLibseccompsDoesForEveryCall)
{
    std::vector<sock_filter> reference;
    ASSERT_TRUE(sim::build_reference_filter(reference));
    expect_same_actions(reference.data(), reference.size());
}

// Reshaped to load faster, it decides every call as it did before: the earlier shape built from
// the same rules, rows of 4 at the search's leaves and each call number tried by the kernel.
TEST(Filter, DoesWhatItsEarlierShapeDidForEveryCall)
{
    std::vector<sock_filter> earlier;
    ASSERT_TRUE(sim::build_filter(earlier, sim::FilterShape{4, false}));
    ASSERT_NE(earlier.size(), sim::kFilterLength);
    expect_same_actions(earlier.data(), earlier.size());
}

// What makes it quick to load: the kernel runs it for each call number as it loads it, until it
// loads anything but the number or the arch, to find the calls it may let through unfiltered;
// here that trial ends at the first instruction, where libseccomp's runs on through its chain of
// comparisons.
TEST(Filter, EndsTheKernelsTrialOfEachCallAtOnce)
{
    std::vector<sock_filter> reference;
    ASSERT_TRUE(sim::build_reference_filter(reference));
    size_t ours = 0, theirs = 0;
    for (uint32_t arch : {uint32_t(AUDIT_ARCH_X86_64), uint32_t(AUDIT_ARCH_I386)})
        for (uint32_t nr = 0; nr < 600; nr++) {
            seccomp_data data{};
            data.nr = int(nr);
            data.arch = arch;
            ours = std::max(ours, run(sim::kFilterCode, sim::kFilterLength, data)->placed);
            theirs = std::max(theirs, run(reference.data(), reference.size(), data)->placed);
        }
    EXPECT_EQ(ours, 1u);
    EXPECT_GT(theirs, 10u);
}

// The calls after which an fd number may be another file's, without a close the simulator sees:
// each of both ABIs waits at the listener, which then forgets the fd it knew for the device.
TEST(Filter, WhatMayChangeAnFdWaitsAtTheListener)
{
    for (const char* name : {"close_range", "execveat", "execve", "dup2", "dup3"})
        for (uint32_t arch : {uint32_t(AUDIT_ARCH_X86_64), uint32_t(AUDIT_ARCH_I386)}) {
            SCOPED_TRACE(std::string(name) + (arch == AUDIT_ARCH_I386 ? " (i386)" : ""));
            const int nr = seccomp_syscall_resolve_name_arch(arch, name);
            ASSERT_GE(nr, 0);
            const bool compat = arch == AUDIT_ARCH_I386;
            const auto* traced = std::find_if(sim::kTracedNumbers, sim::kTracedNumbers + sim::kTracedCount,
                                              [&](const sim::TracedNumbers& t) { return (compat ? t.compat : t.native) == nr; });
            ASSERT_NE(traced, sim::kTracedNumbers + sim::kTracedCount) << "not among the calls the tracer places";
            EXPECT_EQ(traced->call, sim::Call::FdsChange);
            seccomp_data data{};
            data.nr = nr;
            data.arch = arch;
            const auto outcome = run(sim::kFilterCode, sim::kFilterLength, data);
            ASSERT_TRUE(outcome);
            EXPECT_EQ(outcome->action & SECCOMP_RET_ACTION_FULL, SECCOMP_RET_USER_NOTIF);
        }
}
