# SPDX-License-Identifier: GPL-2.0-or-later
# Debian's cross toolchain for arm64 (crossbuild-essential-arm64), its -dev packages from
# `dpkg --add-architecture arm64`; the tests run under qemu-user, through the cross libc's
# loader named outright: with -L instead, qemu-user 7.2 hangs the child of every fork.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 /usr/aarch64-linux-gnu/lib/ld-linux-aarch64.so.1
                                  --library-path /usr/aarch64-linux-gnu/lib)
