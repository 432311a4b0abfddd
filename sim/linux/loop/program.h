// SPDX-License-Identifier: GPL-2.0-or-later
// Everything the simulator does to the traced program, by ptrace on a stopped thread or at
// the filter's listener on a held call, each with the one result below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/user.h>

namespace sim {

// Gone is no fault of the tool: the thread was killed (exit_group or SIGKILL) while stopped,
// and waitpid will report its end; or the kernel withdrew the held call. Fault: an address
// the program cannot use. Failed: the simulator could not do it, errno says why.
enum class Result { Done, Gone, Fault, Failed };

// A stopped thread.
Result get_registers(pid_t, user_regs_struct*);
Result set_registers(pid_t, const user_regs_struct&);
// Its registers as get_registers gave them, those from the first up to rip set (a call's
// answer, a port instruction's result and next address): the kernel sets the flags, stack,
// segment and base registers after them at a cost of their own, and they stay as they are.
// In 32-bit code, whose registers the kernel lays out another way but in PTRACE_SETREGS,
// all of them.
Result set_registers_to_rip(pid_t, const user_regs_struct&);
Result set_return_value(pid_t, long value); // the call's result, at its exit
Result restart(pid_t, int request, int sig); // PTRACE_CONT, PTRACE_SYSCALL
Result call_info(pid_t, __ptrace_syscall_info*);
Result signal_info(pid_t, siginfo_t*);
Result event_message(pid_t, unsigned long*);
Result set_trace_options(pid_t, long options);
// Done only when all of it could be read.
Result read_memory(pid_t, uint64_t address, void* into, size_t size);
// Up to size bytes from address, *got of them: the rest of its page when the next one is not
// mapped. Done when there was at least one.
Result read_memory_start(pid_t, uint64_t address, void* into, size_t size, size_t* got);

// At the filter's listener.
Result take_notice(int listener, seccomp_notif*);
Result send_answer(int listener, uint64_t id, long value, int error, uint32_t flags);
Result add_fd(int listener, uint64_t id, int file, bool cloexec);
// The same without answering the call: the fd the program got, or -1 with errno.
int add_fd_only(int listener, uint64_t id, int file, bool cloexec);
// Still the call the kernel holds (after the simulator has looked at /proc/<pid>).
bool notice_valid(int listener, uint64_t id);

} // namespace sim
