// SPDX-License-Identifier: GPL-2.0-or-later
/* Stops a program mid-run as a terminal's Ctrl-Z would, in the QEMU guest, writes "@@ MARK" to
 * the serial console once it has stopped, then continues it; exits with the command's status.
 * Usage: qemu-stopper SIGNAL MS MARK COMMAND... */
/* COMMAND runs in a process group of its own: a stop signal is discarded in an orphaned group,
 * which every child of init is in. SIGNAL goes after MS milliseconds. */
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

/* The marker is in QEMU's trace once the UART has sent it. */
static void say(const char* mark) {
  int fd = open("/dev/ttyS0", O_WRONLY | O_NOCTTY);
  if (fd < 0) return;
  dprintf(fd, "@@ %s\n", mark);
  tcdrain(fd);
  close(fd);
}

int main(int argc, char* argv[]) {
  if (argc < 5) {
    fprintf(stderr, "usage: qemu-stopper SIGNAL MS MARK COMMAND...\n");
    return 2;
  }
  int sig = atoi(argv[1]);
  long ms = atol(argv[2]);
  pid_t child = fork();
  if (child < 0) {
    perror("fork");
    return 1;
  }
  if (child == 0) {
    setpgid(0, 0);
    execv(argv[4], argv + 4);
    perror(argv[4]);
    _exit(127);
  }
  setpgid(child, child);
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000};
  nanosleep(&t, NULL);
  kill(child, sig);
  int status;
  if (waitpid(child, &status, WUNTRACED) == child && WIFSTOPPED(status)) {
    say(argv[3]);
    kill(child, SIGCONT);
    waitpid(child, &status, 0);
  } else {
    say("not-stopped");
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}
