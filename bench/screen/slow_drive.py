#!/usr/bin/python3
"""A slow drive for the show: a read-only FUSE view of FOLDER at MOUNT whose
reads come at RATE bytes a second (one drive: all reads share the rate),
each of FOLDER's files shown under COPIES names (c1_name, c2_name, ...) so
that every picture of a round is a file of its own to the system's cache.
What has been read stays in the system's file cache across opens (as a
network share's client keeps it). Logs every open and every read with its
time (monotonic seconds) to LOG.

    slow_drive.py FOLDER MOUNT RATE COPIES LOG      (runs until unmounted)
"""
import errno
import os
import sys
import threading
import time

from fusepy import FUSE, FuseOSError, Operations


class SlowDrive(Operations):
    def __init__(self, folder, rate, copies, log):
        self.folder, self.rate, self.copies = folder, rate, copies
        self.log = open(log, "a", buffering=1)
        self.pace = threading.Lock()  # not `lock`: that name is a FUSE operation
        self.free_at = time.monotonic()

    def _real(self, path):
        name = path.lstrip("/")
        if "_" not in name or not name.startswith("c"):
            raise FuseOSError(errno.ENOENT)
        return os.path.join(self.folder, name.split("_", 1)[1])

    def getattr(self, path, fh=None):
        if path == "/":
            st = os.lstat(self.folder)
        else:
            st = os.lstat(self._real(path))
        return {key: getattr(st, key) for key in
                ("st_mode", "st_size", "st_nlink", "st_uid", "st_gid", "st_atime", "st_mtime", "st_ctime")}

    def readdir(self, path, fh):
        names = sorted(os.listdir(self.folder))
        return [".", ".."] + ["c%d_%s" % (k, n) for k in range(1, self.copies + 1) for n in names]

    def open(self, path, flags):
        self.log.write("%.3f open %s\n" % (time.monotonic(), path))
        return os.open(self._real(path), os.O_RDONLY)

    def read(self, path, size, offset, fh):
        with self.pace:  # one drive: each read waits for the ones before it
            start = max(time.monotonic(), self.free_at)
            self.free_at = start + size / self.rate
        time.sleep(max(0.0, self.free_at - time.monotonic()))
        self.log.write("%.3f read %s %d %d\n" % (time.monotonic(), path, offset, size))
        return os.pread(fh, size, offset)

    def release(self, path, fh):
        os.close(fh)


if __name__ == "__main__":
    folder, mount, rate, copies, log = sys.argv[1:6]
    FUSE(SlowDrive(folder, float(rate), int(copies), log), mount, foreground=True, ro=True, nothreads=False, kernel_cache=True)
