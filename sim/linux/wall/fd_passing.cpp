// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/wall/fd_passing.h"

#include <cstring>
#include <sys/socket.h>

namespace sim {

namespace {

struct Message {
    char data = 0;
    iovec part{&data, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr header{};
    Message()
    {
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
    }
};

} // namespace

bool send_fd(int channel, int fd)
{
    Message message;
    if (fd >= 0) {
        cmsghdr* header = CMSG_FIRSTHDR(&message.header);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof fd);
        memcpy(CMSG_DATA(header), &fd, sizeof fd);
    } else {
        message.header.msg_control = nullptr;
        message.header.msg_controllen = 0;
    }
    return sendmsg(channel, &message.header, MSG_NOSIGNAL) == 1;
}

ssize_t receive_fd(int channel, int flags, int* fd)
{
    Message message;
    *fd = -1;
    const ssize_t got = recvmsg(channel, &message.header, flags | MSG_CMSG_CLOEXEC);
    const cmsghdr* header = got > 0 ? CMSG_FIRSTHDR(&message.header) : nullptr;
    if (header && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
        header->cmsg_len == CMSG_LEN(sizeof(int)))
        memcpy(fd, CMSG_DATA(header), sizeof *fd);
    return got;
}

} // namespace sim
