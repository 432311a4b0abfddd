# SPDX-License-Identifier: GPL-2.0-or-later
# Debian's cross toolchain for i386 (crossbuild-essential-i386): the reader for the QEMU
# test's i386 guest.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
