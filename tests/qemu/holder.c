// SPDX-License-Identifier: GPL-2.0-or-later
/* Another program on the port, for the QEMU guest: claims a ppdev device (exclusively with
 * --exclusive), holds it for SECONDS or until SIGTERM, then releases it and exits.
 * Usage: qemu-holder [--exclusive] DEVICE SECONDS */
#include <fcntl.h>
#include <linux/ppdev.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

static void stop(int sig) { (void)sig; }

int main(int argc, char* argv[]) {
  int exclusive = argc > 1 && strcmp(argv[1], "--exclusive") == 0;
  if (argc != 3 + exclusive) {
    fprintf(stderr, "usage: qemu-holder [--exclusive] DEVICE SECONDS\n");
    return 2;
  }
  const char* device = argv[1 + exclusive];
  unsigned seconds = (unsigned)atoi(argv[2 + exclusive]);
  int fd = open(device, O_RDWR);
  if (fd < 0) {
    perror(device);
    return 1;
  }
  if (exclusive && ioctl(fd, PPEXCL) != 0) {
    perror("PPEXCL");
    return 1;
  }
  if (ioctl(fd, PPCLAIM) != 0) {
    perror("PPCLAIM");
    return 1;
  }
  /* SIGTERM ends the sleep early; the release below still runs. */
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = stop;
  sigaction(SIGTERM, &sa, NULL);
  sleep(seconds);
  if (ioctl(fd, PPRELEASE) != 0) {
    perror("PPRELEASE");
    return 1;
  }
  close(fd);
  return 0;
}
