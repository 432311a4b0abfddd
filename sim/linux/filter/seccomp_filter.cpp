// SPDX-License-Identifier: GPL-2.0-or-later
// The filter's one table of rules, built into code when the simulator is built (filter_gen.cpp)
// and loaded as it stands; libseccomp gives the calls' numbers, and builds the same rules its
// own way for the tests to hold the filter against.
#include "linux/filter/seccomp_filter.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <map>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace sim {

namespace {

constexpr uint32_t kPpdevType = 'p';
constexpr uint32_t kGpioType = 0xB4; // the GPIO character device's, linux/gpio.h
constexpr uint32_t kAll = 0xFFFFFFFFu;

// The fd and the ioctl request are ints, as are kill's pid, prctl's option and seccomp's
// operation: only their low 32 bits count.
constexpr ArgTest kToStdout{0, kAll, 1};
constexpr ArgTest kPpdev{1, 0xFF00u, kPpdevType << 8};
constexpr ArgTest kGpio{1, 0xFF00u, kGpioType << 8};
constexpr ArgTest kOwnGroup{0, kAll, 0}; // pid 0: the caller's process group

constexpr uint32_t eperm = SECCOMP_RET_ERRNO | EPERM;
constexpr uint32_t enosys = SECCOMP_RET_ERRNO | ENOSYS;

// What each call does, in both ABIs.
constexpr FilterRule kRules[] = {
    // The stops are those the tracer places: writes to standard output only, ppdev and GPIO
    // requests only, the others whatever their arguments.
    {"ioperm", Call::Ioperm},
    {"iopl", Call::Iopl},
    {"write", Call::Write, 1, {kToStdout}},
    {"pwrite64", Call::Write, 1, {kToStdout}},
    {"writev", Call::Writev, 1, {kToStdout}},
    {"pwritev", Call::Writev, 1, {kToStdout}},
    {"pwritev2", Call::Writev, 1, {kToStdout}},
    {"open", Call::Open},
    {"creat", Call::Open},
    {"openat", Call::Openat},
    {"openat2", Call::Openat2},
    {"close", Call::Close},
    {"ioctl", Call::Ioctl, 1, {kPpdev}},
    {"ioctl", Call::Ioctl, 1, {kGpio}},
    {"dup2", Call::FdsChange},
    {"dup3", Call::FdsChange},
    {"close_range", Call::FdsChange},
    {"execve", Call::FdsChange},
    {"execveat", Call::FdsChange},
    {"kill", Call::GroupKill, 1, {kOwnGroup}},
    // The ioctls that type into a terminal.
    {"ioctl", Call::Unknown, 1, {{1, kAll, TIOCSTI}}, eperm},
    {"ioctl", Call::Unknown, 1, {{1, kAll, TIOCLINUX}}, eperm},
    // A listener of the program's own could let a call it was notified of go on to the
    // kernel, past this filter: no such listener.
    {"seccomp", Call::Unknown, 2,
     {{0, kAll, SECCOMP_SET_MODE_FILTER},
      {1, SECCOMP_FILTER_FLAG_NEW_LISTENER, SECCOMP_FILTER_FLAG_NEW_LISTENER}},
     eperm},
    // Its opens and writes would bypass the filter: as if this kernel had no io_uring, so
    // that a program falls back to plain calls.
    {"io_uring_setup", Call::Unknown, 0, {}, enosys},
    // What would take the program out of the simulator's sight: a child it does not trace
    // (CLONE_UNTRACED, or clone3, whose flags a filter cannot see: libc falls back to clone),
    // a tracer of the program's own, memory the simulator cannot read (undumpable,
    // memfd_secret).
    {"clone", Call::Unknown, 1, {{0, CLONE_UNTRACED, CLONE_UNTRACED}}, eperm},
    {"clone3", Call::Unknown, 0, {}, enosys},
    {"ptrace", Call::Unknown, 0, {}, eperm},
    {"prctl", Call::Unknown, 1, {{0, kAll, PR_SET_DUMPABLE}}, eperm},
    {"memfd_secret", Call::Unknown, 0, {}, enosys},
};

// 32-bit calls (int 0x80) of a 64-bit program are filtered too, so that no ioperm or iopl can
// slip past; calls of any other ABI (x32, or another architecture) stop for the tracer, which
// ends the run.
constexpr uint32_t kForeign = SECCOMP_RET_TRACE;

long resolve(uint32_t arch, const char* name)
{
    const int nr = seccomp_syscall_resolve_name_arch(arch, name);
    return nr < 0 ? -1 : nr;
}

// The call's low 32 bits in seccomp_data, on a little-endian machine.
constexpr uint32_t arg_offset(uint8_t arg)
{
    return uint32_t(offsetof(seccomp_data, args) + 8 * arg);
}

// A program of labelled instructions, the jumps resolved once it is whole.
class Assembler {
public:
    using Label = int;
    static constexpr Label kNext = -1; // the instruction that follows

    Label label() { return next_label_++; }
    void place(Label label) { places_[label] = int(code_.size()); }

    void load(uint32_t offset) { emit(BPF_LD | BPF_W | BPF_ABS, offset); }
    void mask(uint32_t k) { emit(BPF_ALU | BPF_AND | BPF_K, k); }
    void ret(uint32_t action) { emit(BPF_RET | BPF_K, action); }
    void jump(uint16_t op, uint32_t k, Label yes, Label no)
    {
        jumps_.push_back(Jump{code_.size(), yes, no});
        emit(BPF_JMP | op | BPF_K, k);
    }

    // The resolved program; false where a jump is too long for its 8 bits.
    bool finish(std::vector<sock_filter>& out) const
    {
        std::vector<sock_filter> code = code_;
        for (const Jump& jump : jumps_) {
            const auto offset = [&](Label to, uint8_t* field) {
                if (to == kNext)
                    return true;
                const auto place = places_.find(to);
                if (place == places_.end())
                    return false;
                const long distance = long(place->second) - long(jump.at) - 1;
                *field = uint8_t(distance);
                return distance >= 0 && distance <= 255;
            };
            if (!offset(jump.yes, &code[jump.at].jt) || !offset(jump.no, &code[jump.at].jf))
                return false;
        }
        out = std::move(code);
        return true;
    }

private:
    struct Jump {
        size_t at;
        Label yes, no;
    };
    void emit(uint16_t op, uint32_t k) { code_.push_back(sock_filter{op, 0, 0, k}); }

    std::vector<sock_filter> code_;
    std::vector<Jump> jumps_;
    std::map<Label, int> places_;
    Label next_label_ = 0;
};

// A call's rules, in table order.
struct Case {
    long nr;
    std::vector<const FilterRule*> rules;
};

// Where the tests of each kind of call start: calls of both ABIs that have the same rules
// share them.
struct Bodies {
    std::vector<std::vector<const FilterRule*>> kinds;
    std::vector<Assembler::Label> labels;
};

bool same_rules(const std::vector<const FilterRule*>& a, const std::vector<const FilterRule*>& b)
{
    const auto same = [](const FilterRule* x, const FilterRule* y) {
        if (x->action() != y->action() || x->tests != y->tests)
            return false;
        for (unsigned t = 0; t < x->tests; t++)
            if (x->test[t].arg != y->test[t].arg || x->test[t].mask != y->test[t].mask ||
                x->test[t].value != y->test[t].value)
                return false;
        return true;
    };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), same);
}

// The actions, one return instruction each.
struct Returns {
    std::map<uint32_t, Assembler::Label> labels;
    Assembler::Label of(Assembler& as, uint32_t action)
    {
        const auto known = labels.find(action);
        if (known != labels.end())
            return known->second;
        return labels[action] = as.label();
    }
};

std::vector<Case> cases_of(uint32_t arch)
{
    std::vector<Case> cases;
    for (const FilterRule& rule : kRules) {
        const long nr = resolve(arch, rule.name);
        if (nr < 0)
            continue; // not in this ABI
        auto known = std::find_if(cases.begin(), cases.end(), [nr](const Case& c) { return c.nr == nr; });
        if (known == cases.end())
            cases.push_back(Case{nr, {&rule}});
        else
            known->rules.push_back(&rule);
    }
    std::sort(cases.begin(), cases.end(), [](const Case& a, const Case& b) { return a.nr < b.nr; });
    return cases;
}

// Where a call of this number goes: straight to its action when it has no tests.
Assembler::Label target(Assembler& as, Returns& returns, Bodies& bodies, const Case& c)
{
    if (c.rules.size() == 1 && c.rules[0]->tests == 0)
        return returns.of(as, c.rules[0]->action());
    for (size_t i = 0; i < bodies.kinds.size(); i++)
        if (same_rules(bodies.kinds[i], c.rules))
            return bodies.labels[i];
    bodies.kinds.push_back(c.rules);
    bodies.labels.push_back(as.label());
    return bodies.labels.back();
}

// The number (in the accumulator) found among cases[first, last) by halves, a few compared in
// a row at the end: each call number is placed in a handful of instructions, where a chain of
// comparisons made the kernel run dozens for each number as it loads the filter, to find the
// calls it may let through without running it.
constexpr size_t kRow = 4;

void search(Assembler& as, Returns& returns, Bodies& bodies, const std::vector<Case>& cases, size_t first,
            size_t last)
{
    const Assembler::Label allow = returns.of(as, SECCOMP_RET_ALLOW);
    if (last - first <= kRow) {
        for (size_t i = first; i < last; i++)
            as.jump(BPF_JEQ, uint32_t(cases[i].nr), target(as, returns, bodies, cases[i]),
                    i + 1 == last ? allow : Assembler::kNext);
        return;
    }
    const size_t middle = first + (last - first) / 2;
    const Assembler::Label upper = as.label();
    as.jump(BPF_JGE, uint32_t(cases[middle].nr), upper, Assembler::kNext);
    search(as, returns, bodies, cases, first, middle);
    as.place(upper);
    search(as, returns, bodies, cases, middle, last);
}

// A test of one bit, set: a jump of its own (JSET) tests it, the accumulator left as it is.
bool one_bit(const ArgTest& test)
{
    return test.mask == test.value && test.mask != 0 && (test.mask & (test.mask - 1)) == 0;
}

// Whether the rule's tests change the accumulator, masking it.
bool masks(const FilterRule& rule)
{
    for (unsigned t = 0; t < rule.tests; t++)
        if (rule.test[t].mask != kAll && !one_bit(rule.test[t]))
            return true;
    return false;
}

// A kind of call's rules: the first whose tests all hold gives its action, else the call is
// let through. The rules of one call never hold together (the tests hold the filter against
// libseccomp's), so that their order is free: those whose tests mask the accumulator last,
// the others then needing no load again.
void emit_body(Assembler& as, Returns& returns, std::vector<const FilterRule*> rules)
{
    std::stable_partition(rules.begin(), rules.end(), [](const FilterRule* rule) { return !masks(*rule); });
    const Assembler::Label allow = returns.of(as, SECCOMP_RET_ALLOW);
    long loaded = -1; // the argument the accumulator holds unmasked, if any
    for (size_t r = 0; r < rules.size(); r++) {
        const FilterRule& rule = *rules[r];
        if (rule.tests == 0) {
            as.ret(rule.action()); // whatever its arguments: the rules after it never apply
            return;
        }
        const Assembler::Label next = r + 1 == rules.size() ? allow : as.label();
        for (unsigned t = 0; t < rule.tests; t++) {
            const ArgTest& test = rule.test[t];
            const Assembler::Label yes = t + 1 == rule.tests ? returns.of(as, rule.action()) : Assembler::kNext;
            if (loaded != test.arg) {
                as.load(arg_offset(test.arg));
                loaded = test.arg;
            }
            if (test.mask == kAll) {
                as.jump(BPF_JEQ, test.value, yes, next);
            } else if (one_bit(test)) {
                as.jump(BPF_JSET, test.mask, yes, next);
            } else {
                as.mask(test.mask);
                loaded = -1;
                as.jump(BPF_JEQ, test.value, yes, next);
            }
        }
        if (next != allow) {
            as.place(next);
            if (rule.tests > 1)
                loaded = -1; // which argument it holds depends on the test that failed
        }
    }
}

int add_reference_rule(scmp_filter_ctx ctx, const FilterRule& rule)
{
    const int nr = seccomp_syscall_resolve_name(rule.name);
    if (nr == __NR_SCMP_ERROR)
        return 0; // not on this kernel's ABI
    scmp_arg_cmp args[2];
    for (unsigned t = 0; t < rule.tests; t++)
        args[t] = SCMP_CMP64(rule.test[t].arg, SCMP_CMP_MASKED_EQ, rule.test[t].mask, rule.test[t].value);
    const uint32_t action = rule.action();
    const uint32_t scmp = action == SECCOMP_RET_TRACE        ? SCMP_ACT_TRACE(0)
                          : action == SECCOMP_RET_USER_NOTIF ? SCMP_ACT_NOTIFY
                                                             : SCMP_ACT_ERRNO(action & SECCOMP_RET_DATA);
    return seccomp_rule_add_array(ctx, scmp, nr, rule.tests, args);
}

// The filter as the kernel takes it, from libseccomp's own export.
bool export_filter(scmp_filter_ctx ctx, std::vector<sock_filter>& code)
{
    const int file = memfd_create("filter", MFD_CLOEXEC);
    if (file < 0)
        return false;
    bool ok = seccomp_export_bpf(ctx, file) == 0 && lseek(file, 0, SEEK_SET) == 0;
    sock_filter block[256];
    for (ssize_t got; ok && (got = read(file, block, sizeof block)) != 0;) {
        ok = got > 0 && got % sizeof block[0] == 0;
        if (ok)
            code.insert(code.end(), block, block + got / sizeof block[0]);
    }
    const int error = errno;
    close(file);
    errno = error;
    return ok && !code.empty();
}

} // namespace

uint32_t FilterRule::action() const
{
    if (call == Call::Unknown)
        return denial;
    return notified(call) ? SECCOMP_RET_USER_NOTIF : SECCOMP_RET_TRACE;
}

bool build_filter(std::vector<sock_filter>& code)
{
    Assembler as;
    Returns returns;
    Bodies bodies;
    const Assembler::Label i386 = as.label(), x32 = as.label();
    as.load(offsetof(seccomp_data, arch));
    as.jump(BPF_JEQ, AUDIT_ARCH_X86_64, Assembler::kNext, i386);
    as.load(offsetof(seccomp_data, nr));
    // x32 calls have this bit in their numbers (-1 is none: the kernel skips it).
    as.jump(BPF_JGE, 0x40000000u, x32, Assembler::kNext);
    const std::vector<Case> native = cases_of(SCMP_ARCH_X86_64);
    search(as, returns, bodies, native, 0, native.size());
    as.place(x32);
    as.jump(BPF_JEQ, 0xFFFFFFFFu, returns.of(as, SECCOMP_RET_ALLOW), returns.of(as, kForeign));
    as.place(i386);
    as.jump(BPF_JEQ, AUDIT_ARCH_I386, Assembler::kNext, returns.of(as, kForeign));
    as.load(offsetof(seccomp_data, nr));
    const std::vector<Case> compat = cases_of(SCMP_ARCH_X86);
    search(as, returns, bodies, compat, 0, compat.size());
    for (size_t i = 0; i < bodies.kinds.size(); i++) {
        as.place(bodies.labels[i]);
        emit_body(as, returns, bodies.kinds[i]);
    }
    for (const auto& [action, label] : returns.labels) {
        as.place(label);
        as.ret(action);
    }
    if (native.empty() || compat.empty() || !as.finish(code)) {
        errno = EINVAL;
        return false;
    }
    return true;
}

bool build_reference_filter(std::vector<sock_filter>& code)
{
    // The kernel's support is tried where the filter is loaded (load_filter), not probed
    // here call by call: level 5 is what the filter needs, a listener and its notifications.
    seccomp_api_set(5);
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    if (!ctx)
        return false;
    int rc = seccomp_arch_add(ctx, SCMP_ARCH_X86);
    if (rc == -EEXIST)
        rc = 0;
    if (!rc)
        rc = seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_TRACE(0));
    for (const FilterRule& rule : kRules)
        if (!rc)
            rc = add_reference_rule(ctx, rule);
    if (!rc && !export_filter(ctx, code))
        rc = errno ? -errno : -EINVAL;
    seccomp_release(ctx);
    errno = -rc;
    return rc == 0;
}

std::vector<TracedNumbers> traced_numbers()
{
    std::vector<TracedNumbers> numbers;
    for (const FilterRule& rule : kRules)
        if (rule.call != Call::Unknown)
            numbers.push_back(TracedNumbers{resolve(SCMP_ARCH_X86_64, rule.name), resolve(SCMP_ARCH_X86, rule.name),
                                            rule.call, strcmp(rule.name, "creat") == 0});
    return numbers;
}

std::vector<FilterRule> filter_rules()
{
    return std::vector<FilterRule>(std::begin(kRules), std::end(kRules));
}

} // namespace sim
