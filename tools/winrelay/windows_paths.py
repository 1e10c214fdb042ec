"""Windows paths of a wine prefix's drive C: and the prefix's files, both
ways. Only drive C: is mapped (wine's Z: is the whole Linux file system),
and a path that would lead out of the prefix, through ".." or a link, is
refused. Names are matched without regard to case, as Windows matches them.
"""
import os
import re

# Characters Windows forbids in a file name (":" too, which would name an
# alternate data stream).
FORBIDDEN = re.compile(r'[<>:"|?*\x00-\x1f]')
# A value that is meant as a Windows path: a drive and its root, or a UNC
# or device path (\\server\share, \\?\C:\...), which is refused.
LOOKS_LIKE_PATH = re.compile(r"^(?:[A-Za-z]:[\\/]|[\\/]{2})")


class PathRefused(Exception):
    """The path is not one of the prefix's."""


def looks_like_path(value):
    return bool(LOOKS_LIKE_PATH.match(value))


class Prefix:
    def __init__(self, prefix):
        self.root = os.path.realpath(prefix)
        self.drive_c = os.path.join(self.root, "drive_c")

    def components(self, path, folder=None):
        """The names under C:\\ of `path`, made absolute against the Windows
        folder `folder` as Windows does (".." stops at the drive's root)."""
        path = path.replace("/", "\\")
        if path.startswith("\\\\"):
            raise PathRefused("%s: UNC and device paths are not mapped" % path)
        if re.match(r"^[A-Za-z]:", path):
            if path[2:3] != "\\":
                raise PathRefused("%s: a path relative to a drive's own folder is not mapped"
                                  % path)
            drive, rest, names = path[0].upper(), path[2:], None
        else:
            folder = (folder or "").replace("/", "\\")
            if not re.match(r"^[A-Za-z]:\\", folder):
                raise PathRefused("%s: a relative path without a working folder on a drive"
                                  % path)
            drive, rest = folder[0].upper(), path
            # "\\x" starts at the drive's root, "x" in the folder.
            names = None if path.startswith("\\") else folder
        if drive != "C":
            raise PathRefused("%s: only drive C: is mapped" % path)
        names = [] if names is None else self.components(names)
        for name in rest.split("\\"):
            # Windows drops a name's trailing dots and spaces.
            if name not in (".", ".."):
                name = name.rstrip(". ")
            if name in ("", "."):
                continue
            if name == "..":
                if names:
                    names.pop()
                continue
            if FORBIDDEN.search(name):
                raise PathRefused("%s: %r is not a Windows file name" % (path, name))
            names.append(name)
        return names

    def to_linux(self, path, folder=None):
        """The prefix's file for the Windows path `path` (relative ones
        against the Windows folder `folder`). Each name that exists in
        another letter case is taken as it is on disk; the rest stand as
        given. Raises PathRefused."""
        current = self.drive_c
        for name in self.components(path, folder):
            candidate = os.path.join(current, name)
            if not os.path.lexists(candidate) and os.path.isdir(current):
                folded = name.casefold()
                for entry in sorted(os.listdir(current)):
                    if entry.casefold() == folded:
                        candidate = os.path.join(current, entry)
                        break
            current = candidate
        real = os.path.realpath(current)
        if real != self.root and not real.startswith(self.root + os.sep):
            raise PathRefused("%s: leads out of the wine prefix" % path)
        return real

    def to_windows(self, path):
        """The Windows path of a file under the prefix's drive C:, None for
        any other."""
        path = os.path.normpath(os.path.join(self.drive_c, path))
        if path == self.drive_c:
            return "C:\\"
        if not path.startswith(self.drive_c + os.sep):
            return None
        return "C:\\" + path[len(self.drive_c) + 1:].replace(os.sep, "\\")
