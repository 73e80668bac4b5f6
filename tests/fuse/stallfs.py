#!/usr/bin/python3
"""A pass-through file system whose writes stall while a control file exists,
as a network mount does when its server stops answering.
    stallfs.py BACKING-DIR MOUNT-POINT CONTROL-FILE
"""
import os
import sys
import time

from fusepy import FUSE, FuseOSError, Operations


class StallFS(Operations):
    def __init__(self, root, control):
        self.root = root
        self.control = control

    def _path(self, path):
        return os.path.join(self.root, path.lstrip('/'))

    def getattr(self, path, fh=None):
        try:
            st = os.lstat(self._path(path))
        except OSError as error:
            raise FuseOSError(error.errno)
        return {key: getattr(st, key) for key in
                ('st_mode', 'st_nlink', 'st_uid', 'st_gid', 'st_size', 'st_atime', 'st_mtime', 'st_ctime')}

    def readdir(self, path, fh):
        return ['.', '..'] + os.listdir(self._path(path))

    def _call(self, function, *args):
        try:
            return function(*args)
        except OSError as error:
            raise FuseOSError(error.errno)

    def access(self, path, mode):
        if not os.access(self._path(path), mode):
            raise FuseOSError(13)

    def open(self, path, flags):
        return self._call(os.open, self._path(path), flags & ~os.O_APPEND)

    def create(self, path, mode, fi=None):
        return self._call(os.open, self._path(path), os.O_RDWR | os.O_CREAT | os.O_EXCL, mode)

    def read(self, path, size, offset, fh):
        return self._call(os.pread, fh, size, offset)

    def write(self, path, data, offset, fh):
        while os.path.exists(self.control):
            time.sleep(0.05)
        return self._call(os.pwrite, fh, data, offset)

    def truncate(self, path, length, fh=None):
        self._call(os.truncate, self._path(path), length)

    def fsync(self, path, datasync, fh):
        self._call(os.fsync, fh)

    def flush(self, path, fh):
        return 0

    def release(self, path, fh):
        self._call(os.close, fh)

    def rename(self, old, new):
        # Without RENAME_NOREPLACE (the kernel says EINVAL for it) and without
        # hard links, as many FUSE file systems are.
        self._call(os.rename, self._path(old), self._path(new))

    def unlink(self, path):
        self._call(os.unlink, self._path(path))

    def chmod(self, path, mode):
        self._call(os.chmod, self._path(path), mode)

    def chown(self, path, uid, gid):
        self._call(os.chown, self._path(path), uid, gid)

    def utimens(self, path, times=None):
        self._call(os.utime, self._path(path), times)

    def statfs(self, path):
        st = os.statvfs(self._path(path))
        return {key: getattr(st, key) for key in
                ('f_bavail', 'f_bfree', 'f_blocks', 'f_bsize', 'f_favail', 'f_ffree', 'f_files', 'f_flag',
                 'f_frsize', 'f_namemax')}


if __name__ == '__main__':
    backing, mount_point, control = sys.argv[1:4]
    FUSE(StallFS(backing, control), mount_point, foreground=True, nothreads=False)
