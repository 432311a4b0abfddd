// SPDX-License-Identifier: GPL-2.0-or-later
/* Another program on a GPIO line, for the QEMU guest: takes line OFFSET of CHIP as an input
 * (GPIO v2, consumer "qemu-gpio-holder"), creates READY, holds it SECONDS or until SIGTERM.
 * Usage: qemu-gpio-holder CHIP OFFSET SECONDS READY */
#include <fcntl.h>
#include <linux/gpio.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

static void stop(int sig) { (void)sig; }

int main(int argc, char* argv[]) {
  if (argc != 5) {
    fprintf(stderr, "usage: qemu-gpio-holder CHIP OFFSET SECONDS READY\n");
    return 2;
  }
  int chip = open(argv[1], O_RDWR | O_CLOEXEC);
  if (chip < 0) {
    perror(argv[1]);
    return 1;
  }
  struct gpio_v2_line_request request;
  memset(&request, 0, sizeof request);
  request.offsets[0] = (unsigned)atoi(argv[2]);
  request.num_lines = 1;
  request.config.flags = GPIO_V2_LINE_FLAG_INPUT;
  strncpy(request.consumer, "qemu-gpio-holder", sizeof request.consumer - 1);
  if (ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &request) != 0) {
    perror("GPIO_V2_GET_LINE_IOCTL");
    return 1;
  }
  /* SIGTERM ends the sleep early; the line is let go below all the same. */
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = stop;
  sigaction(SIGTERM, &sa, NULL);
  close(open(argv[4], O_WRONLY | O_CREAT, 0644));
  sleep((unsigned)atoi(argv[3]));
  close(request.fd);
  close(chip);
  return 0;
}
