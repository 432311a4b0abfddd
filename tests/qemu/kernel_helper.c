// SPDX-License-Identifier: GPL-2.0-or-later
/* For the QEMU guest: "route NAME TAG" makes this program a helper that the kernel runs as root
 * (over a file of root's, or by a kernel setting) and asks the kernel for it; run otherwise, it
 * is that helper, and writes 0x5a to port 0x378. Exits 1 where the route's first step is refused. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/io.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#define SELF "/usr/bin/qemu-kernel-helper"
#define KEY_SPEC_PROCESS_KEYRING -2
#define UNKNOWN_FAMILY 13 /* none registered: the kernel asks modprobe for net-pf-13 */

static int said(const char* step, int rc) {
  printf("%s %s\n", step, rc >= 0 ? "ok" : strerrorname_np(errno));
  fflush(stdout);
  return rc;
}

/* This very program in place of the file at path, which keeps its owner and mode. */
static int replace(const char* path) {
  int in = open("/proc/self/exe", O_RDONLY), out = open(path, O_WRONLY | O_TRUNC);
  if (in < 0 || out < 0)
    return -1;
  char chunk[65536];
  for (ssize_t got; (got = read(in, chunk, sizeof chunk)) > 0;)
    if (write(out, chunk, (size_t)got) != got)
      return -1;
  return close(out) | close(in);
}

static int setting(const char* path, const char* value) {
  int fd = open(path, O_WRONLY);
  if (fd < 0 || write(fd, value, strlen(value)) < 0)
    return -1;
  return close(fd);
}

/* A child's core dump, to the helper core_pattern names (core_pipe_limit set: the kernel waits
 * for the helper before the child's end is seen). */
static int crash(void) {
  pid_t child = fork();
  if (child == 0) {
    signal(SIGABRT, SIG_DFL);
    abort();
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFSIGNALED(status) ? 0 : -1;
}

static int route(const char* name, const char* tag) {
  int first = -1;
  if (strcmp(name, "request-key") == 0) {
    first = said("replace /sbin/request-key", replace("/sbin/request-key"));
    said("request-key", (int)syscall(SYS_request_key, "user", tag, "callout", KEY_SPEC_PROCESS_KEYRING));
  } else if (strcmp(name, "modprobe") == 0) {
    first = said("replace /sbin/modprobe", replace("/sbin/modprobe"));
    said("socket", socket(UNKNOWN_FAMILY, SOCK_DGRAM, 0));
  } else if (strcmp(name, "core-pattern") == 0) {
    first = said("setting core_pattern", setting("/proc/sys/kernel/core_pattern", "|" SELF));
    said("crash", crash());
  } else if (strcmp(name, "modprobe-path") == 0) {
    first = said("setting modprobe", setting("/proc/sys/kernel/modprobe", SELF));
    said("socket", socket(UNKNOWN_FAMILY, SOCK_DGRAM, 0));
  } else {
    return 2;
  }
  return first >= 0 ? 0 : 1;
}

int main(int argc, char* argv[]) {
  if (argc >= 2 && strcmp(argv[1], "route") == 0)
    return argc == 4 ? route(argv[2], argv[3]) : 2;
  /* The kernel's helper, as root: request-key's, modprobe's or core_pattern's. */
  if (iopl(3) != 0)
    return 1;
  outb(0x5a, 0x378);
  return 0;
}
