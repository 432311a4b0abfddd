// SPDX-License-Identifier: GPL-2.0-or-later
#include "linux/opens/resolve.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr int kMostLinks = 40;      // the kernel's own limit (MAXSYMLINKS)
constexpr ino_t kProcRootInode = 1; // the root directory of every proc

// Where a directory is: its mount and its inode.
struct Place {
    uint64_t mount = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const Place&) const = default;
};

bool place_of(int fd, Place* place, mode_t* mode = nullptr)
{
    struct statx node;
    if (statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_MNT_ID, &node) != 0)
        return false;
    *place = Place{node.stx_mnt_id, makedev(node.stx_dev_major, node.stx_dev_minor), node.stx_ino};
    if (mode)
        *mode = node.stx_mode;
    return true;
}

bool on_proc(int fd)
{
    struct statfs fs;
    return fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// The thread's process and its own id in its namespace's /proc: the second of NStgid and
// NSpid, the first being the simulator's namespace's (any more, of namespaces it made itself).
bool own_ids(pid_t thread, long* process, long* self)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", int(thread));
    FILE* status = fopen(path, "re");
    if (!status)
        return false;
    char line[256];
    long ids[2] = {0, 0};
    while (fgets(line, sizeof line, status)) {
        const int which = strncmp(line, "NStgid:", 7) == 0 ? 0 : strncmp(line, "NSpid:", 6) == 0 ? 1 : -1;
        if (which < 0)
            continue;
        // The simulator's namespace first, then the program's.
        long outer = 0, inner = 0;
        if (sscanf(strchr(line, ':') + 1, "%ld %ld", &outer, &inner) == 2)
            ids[which] = inner;
    }
    fclose(status);
    *process = ids[0];
    *self = ids[1];
    return ids[0] > 0 && ids[1] > 0;
}

// The walk, one part at a time: symbolic links read and put in place of their part, magic
// links followed by the kernel.
class Walk {
public:
    Walk(const Walker& walker, int start, bool follow, bool create)
        : walker_(walker), start_(start), follow_(follow), create_(create)
    {
    }

    Reached run(const char* path)
    {
        Reached reached;
        todo_ = path;
        if (!place_of(walker_.root, &root_) || !place_of(start_, &beneath_))
            fail(reached, errno);
        else if (dir_.reset(dup(todo_[0] == '/' ? walker_.root : start_)); !dir_)
            fail(reached, errno);
        else
            while (step(reached)) {
            }
        return reached;
    }

private:
    void fail(Reached& reached, int error) { reached.error = error; }

    bool flag(uint64_t resolve) const { return (walker_.resolve & resolve) != 0; }

    // One part of the path; false once reached says where it ends.
    bool step(Reached& reached)
    {
        while (at_ < todo_.size() && todo_[at_] == '/')
            at_++;
        if (at_ == todo_.size()) { // "/", "dir/": the directory itself
            reached.object = std::move(dir_);
            return false;
        }
        const size_t end = std::min(todo_.find('/', at_), todo_.size());
        const std::string name = todo_.substr(at_, end - at_);
        at_ = end;
        const bool slash = at_ < todo_.size(); // a slash after it: a directory is meant
        size_t next = at_;
        while (next < todo_.size() && todo_[next] == '/')
            next++;
        const bool last = next == todo_.size();
        if (name == ".")
            return last ? (reached.object = std::move(dir_), false) : true;
        if (name == "..")
            return up(reached, last);
        Fd node(openat(dir_.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!node) {
            if (errno == ENOENT && last && create_ && !slash) {
                reached.parent = std::move(dir_);
                reached.name = name;
                return false;
            }
            return fail(reached, errno), false;
        }
        Place place;
        mode_t mode;
        if (!place_of(node.get(), &place, &mode))
            return fail(reached, errno), false;
        if (S_ISLNK(mode) && (!last || follow_ || slash))
            return link(reached, std::move(node), name, last);
        if (last && !slash)
            return reach(reached, std::move(node), place);
        if (!S_ISDIR(mode))
            return fail(reached, ENOTDIR), false;
        return enter(reached, std::move(node), place, last);
    }

    // Whether place is across a mount where none may be crossed: the walk never left the
    // start's mount.
    bool crossing(const Place& place) const { return flag(RESOLVE_NO_XDEV) && place.mount != beneath_.mount; }

    // The last part, whatever it is.
    bool reach(Reached& reached, Fd node, const Place& place)
    {
        if (crossing(place))
            return fail(reached, EXDEV), false;
        reached.object = std::move(node);
        return false;
    }

    bool enter(Reached& reached, Fd dir, const Place& place, bool last)
    {
        if (crossing(place))
            return fail(reached, EXDEV), false;
        dir_ = std::move(dir);
        if (last)
            reached.object = std::move(dir_);
        return !last;
    }

    bool up(Reached& reached, bool last)
    {
        Place here;
        if (!place_of(dir_.get(), &here))
            return fail(reached, errno), false;
        if (flag(RESOLVE_BENEATH) && here == beneath_)
            return fail(reached, EXDEV), false;
        if (here == root_) // ".." of the root is the root
            return last ? (reached.object = std::move(dir_), false) : true;
        Fd parent(openat(dir_.get(), "..", O_PATH | O_CLOEXEC));
        Place place;
        if (!parent || !place_of(parent.get(), &place))
            return fail(reached, errno), false;
        return enter(reached, std::move(parent), place, last);
    }

    bool link(Reached& reached, Fd node, const std::string& name, bool last)
    {
        if (flag(RESOLVE_NO_SYMLINKS) || ++links_ > kMostLinks)
            return fail(reached, ELOOP), false;
        std::string text;
        if (on_proc(node.get())) {
            Place dir;
            if (!place_of(dir_.get(), &dir))
                return fail(reached, errno), false;
            if (dir.ino != kProcRootInode) // /proc/PID/fd/N, cwd, root, exe, ns/...
                return magic(reached, name, last);
            if (name == "self" || name == "thread-self") {
                // Of another /proc than its namespace's, nobody can say whose.
                long process, self;
                if (dir.dev != walker_.proc || !own_ids(walker_.thread, &process, &self))
                    return fail(reached, EACCES), false;
                text = name == "self" ? std::to_string(process)
                                      : std::to_string(process) + "/task/" + std::to_string(self);
            }
        }
        if (text.empty()) {
            char target[PATH_MAX];
            const ssize_t length = readlinkat(node.get(), "", target, sizeof target);
            if (length < 0)
                return fail(reached, errno), false;
            if (length == 0 || size_t(length) == sizeof target)
                return fail(reached, length ? ENAMETOOLONG : ENOENT), false;
            text.assign(target, size_t(length));
        }
        todo_ = text + todo_.substr(at_);
        at_ = 0;
        if (text[0] == '/') {
            if (flag(RESOLVE_BENEATH))
                return fail(reached, EXDEV), false;
            dir_.reset(dup(walker_.root));
            if (!dir_)
                return fail(reached, errno), false;
        }
        return true;
    }

    // Followed by the kernel, which knows what it leads to: the process's own file or
    // directory, wherever that is; so never within a scope (beneath the start, in a root).
    bool magic(Reached& reached, const std::string& name, bool last)
    {
        if (flag(RESOLVE_NO_MAGICLINKS))
            return fail(reached, ELOOP), false;
        if (flag(RESOLVE_BENEATH | RESOLVE_IN_ROOT))
            return fail(reached, EXDEV), false;
        Fd target(openat(dir_.get(), name.c_str(), O_PATH | O_CLOEXEC));
        Place place;
        mode_t mode;
        if (!target || !place_of(target.get(), &place, &mode))
            return fail(reached, errno), false;
        if (last && at_ == todo_.size())
            return reach(reached, std::move(target), place);
        if (!S_ISDIR(mode))
            return fail(reached, ENOTDIR), false;
        return enter(reached, std::move(target), place, last);
    }

    const Walker& walker_;
    const int start_;
    const bool follow_, create_;
    Place root_, beneath_;
    std::string todo_;
    size_t at_ = 0;
    Fd dir_;
    int links_ = 0;
};

// The kernel's own walk where it needs no help: no magic link, nothing out of the program's
// root (an absolute path walked in it) or out of the start (a relative one, whose absolute
// links would be walked from the simulator's root). Errors that may come of /proc/self, a
// magic link or such a link are the slow walk's to settle, and so is a missing last part to
// create.
bool quick_walk(const Walker& walker, int start, const char* path, bool follow, bool create, Reached* reached)
{
    open_how how = {};
    how.flags = O_PATH | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
    const bool in_root = path[0] == '/' || (walker.resolve & RESOLVE_IN_ROOT);
    how.resolve = RESOLVE_NO_MAGICLINKS | (walker.resolve & ~uint64_t(RESOLVE_IN_ROOT)) |
                  (in_root ? RESOLVE_IN_ROOT : RESOLVE_BENEATH);
    if (in_root)
        how.resolve &= ~uint64_t(RESOLVE_BENEATH);
    const int from = path[0] == '/' && !(walker.resolve & RESOLVE_IN_ROOT) ? walker.root : start;
    int fd = int(syscall(SYS_openat2, from, path, &how, sizeof how));
    // A part missing: the program's answer too where the walk could not have gone through a
    // /proc, whose self and thread-self are the simulator's to the kernel. From a start that is
    // none and along no mount, it did not.
    if (fd < 0 && errno == ENOENT && !create && !on_proc(from)) {
        how.resolve |= RESOLVE_NO_XDEV;
        fd = int(syscall(SYS_openat2, from, path, &how, sizeof how));
        if (fd < 0 && errno == ENOENT) {
            reached->error = ENOENT;
            return true;
        }
        if (fd >= 0) // there now: another thread's doing, for the slow walk to see
            close(fd);
        errno = ENOENT;
        fd = -1;
    }
    if (fd >= 0) {
        // Within another /proc than the program's, the kernel took self and thread-self for the
        // simulator's own: the slow walk says whose they are, or refuses.
        struct stat found;
        if (on_proc(fd) && (fstat(fd, &found) != 0 || found.st_dev != walker.proc)) {
            close(fd);
            return false;
        }
        reached->object.reset(fd);
        return true;
    }
    if (errno == ENOENT || errno == ELOOP || errno == EAGAIN || (errno == EXDEV && !(walker.resolve & RESOLVE_BENEATH)))
        return false;
    reached->error = errno;
    return true;
}

} // namespace

Reached walk(const Walker& walker, int start, const char* path, bool follow, bool create)
{
    Reached reached;
    if (!*path) {
        reached.error = ENOENT;
        return reached;
    }
    if (walker.resolve & RESOLVE_BENEATH && path[0] == '/') {
        reached.error = EXDEV;
        return reached;
    }
    if (quick_walk(walker, start, path, follow, create, &reached))
        return reached;
    Walker from = walker;
    if (walker.resolve & RESOLVE_IN_ROOT)
        from.root = start; // its dirfd is its root
    return Walk(from, start, follow, create).run(path);
}

} // namespace sim
