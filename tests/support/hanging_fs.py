#!/usr/bin/python3
"""A pass-through file system over BACKING whose disk hangs while a control file exists.

    hanging_fs.py BACKING MOUNTPOINT --control FILE

Mounts BACKING at MOUNTPOINT and stays in the foreground, one thread per request, so that a
call that hangs blocks no other. While FILE exists, every write, fsync (fdatasync, and fsync of
a folder), flush (each close) and truncate waits, looking for FILE every 50 ms, until FILE is
removed; then it goes on as if nothing had happened. A caller that is killed, or that ends its
process, is let go at once with EINTR (its write is not done), as an NFS server that does not
answer holds a process only until it is killed: without that no program could end while the
disk hangs (a close at the exit flushes). Every other call passes straight through.

Prints "ready" on standard output once the kernel has the file system. Exits with status 77
when python3-fusepy is not installed. End it with `fusermount3 -u -z MOUNTPOINT`.
"""

import argparse
import errno
import os
import sys
import time

try:
    from fusepy import FUSE, FuseOSError, Operations, fuse_get_context
except ImportError:
    try:
        from fuse import FUSE, FuseOSError, Operations, fuse_get_context
    except ImportError:
        sys.stderr.write("hanging_fs.py: the python module fusepy cannot be imported\n")
        sys.exit(77)


PF_EXITING = 0x4
SIGKILL_BIT = 1 << 8


def _dying(tid):
    """Whether thread `tid` is being killed or ends its process: the kernel waits for the
    answer to its call all the same, and it could never end while the disk hangs."""
    if tid <= 0:
        return False  # a call of the kernel's own
    try:
        with open("/proc/%d/stat" % tid) as stat:
            flags = int(stat.read().rsplit(")", 1)[1].split()[6])
        with open("/proc/%d/status" % tid) as status:
            pending = 0
            for line in status:
                if line.startswith(("SigPnd:", "ShdPnd:")):
                    pending |= int(line.split()[1], 16)
    except (OSError, ValueError, IndexError):
        return True  # gone
    return bool(flags & PF_EXITING or pending & SIGKILL_BIT)


class HangingFs(Operations):
    def __init__(self, backing, control):
        self.backing = os.path.realpath(backing)
        self.control = control

    def _path(self, path):
        return os.path.join(self.backing, path.lstrip("/"))

    def _hang(self):
        caller = fuse_get_context()[2]
        while os.path.lexists(self.control):
            if _dying(caller):
                raise FuseOSError(errno.EINTR)
            time.sleep(0.05)

    def init(self, path):
        print("ready", flush=True)

    # The calls that hang.
    def write(self, path, data, offset, fh):
        self._hang()
        return os.pwrite(fh, data, offset)

    def fsync(self, path, datasync, fh):
        self._hang()
        if datasync:
            os.fdatasync(fh)
        else:
            os.fsync(fh)

    def fsyncdir(self, path, datasync, fh):
        self._hang()
        fd = os.open(self._path(path), os.O_RDONLY | os.O_DIRECTORY)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)

    def flush(self, path, fh):
        self._hang()
        # What a close of the backing file would report, without closing it.
        os.close(os.dup(fh))

    def truncate(self, path, length, fh=None):
        self._hang()
        if fh is not None:
            os.ftruncate(fh, length)
        else:
            os.truncate(self._path(path), length)

    # The calls that pass through.
    def getattr(self, path, fh=None):
        st = os.fstat(fh) if fh is not None else os.lstat(self._path(path))
        return {key: getattr(st, key) for key in (
            "st_mode", "st_ino", "st_dev", "st_nlink", "st_uid", "st_gid", "st_size",
            "st_atime", "st_mtime", "st_ctime")}

    def access(self, path, mode):
        if not os.access(self._path(path), mode):
            raise FuseOSError(errno.EACCES)

    def chmod(self, path, mode):
        os.chmod(self._path(path), mode)

    def chown(self, path, uid, gid):
        os.lchown(self._path(path), uid, gid)

    def readlink(self, path):
        return os.readlink(self._path(path))

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._path(path))

    def mknod(self, path, mode, dev):
        os.mknod(self._path(path), mode, dev)

    def mkdir(self, path, mode):
        os.mkdir(self._path(path), mode)

    def rmdir(self, path):
        os.rmdir(self._path(path))

    def unlink(self, path):
        os.unlink(self._path(path))

    def symlink(self, target, source):
        os.symlink(source, self._path(target))

    def link(self, target, source):
        os.link(self._path(source), self._path(target))

    def rename(self, old, new):
        os.rename(self._path(old), self._path(new))

    def utimens(self, path, times=None):
        os.utime(self._path(path), times, follow_symlinks=False)

    def statfs(self, path):
        st = os.statvfs(self._path(path))
        return {key: getattr(st, key) for key in (
            "f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files",
            "f_flag", "f_frsize", "f_namemax")}

    def open(self, path, flags):
        return os.open(self._path(path), flags)

    def create(self, path, mode, fi=None):
        # Asked only for a name the kernel found missing.
        return os.open(self._path(path), os.O_RDWR | os.O_CREAT | os.O_EXCL, mode)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def release(self, path, fh):
        os.close(fh)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("backing")
    parser.add_argument("mountpoint")
    parser.add_argument("--control", required=True,
                        help="while this file exists, writes, syncs, flushes and truncates wait")
    args = parser.parse_args()
    FUSE(HangingFs(args.backing, os.path.abspath(args.control)), args.mountpoint,
         foreground=True, nothreads=False, use_ino=True, default_permissions=True,
         fsname="hanging_fs")


if __name__ == "__main__":
    main()
