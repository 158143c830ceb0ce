"""Paths inside the appliance's root, seen from outside it.

A path of the appliance may cross symbolic links, and an absolute link ("/var/run" -> "/run")
means the appliance's root, not the machine's. Resolving through the root by hand keeps every
access inside the appliance.
"""

import errno
import os


def resolve(root, path, follow_last=True, proc_self=None):
    """root + path with every symbolic link resolved within root (the last one only when
    follow_last). proc_self: the name that "/proc/self" stands for (the caller's pid inside)."""
    parts = [p for p in path.split("/") if p and p != "."]
    resolved = []
    hops = 0
    while parts:
        part = parts.pop(0)
        if part == "..":
            if resolved:
                resolved.pop()
            continue
        if proc_self and resolved == ["proc"] and part in ("self", "thread-self"):
            part = proc_self
        candidate = os.path.join(root, *resolved, part)
        if (parts or follow_last) and os.path.islink(candidate):
            hops += 1
            if hops > 40:
                raise OSError(errno.ELOOP, "too many levels of symbolic links", path)
            target = os.readlink(candidate)
            if target.startswith("/"):
                resolved = []
            parts = [p for p in target.split("/") if p and p != "."] + parts
            continue
        resolved.append(part)
    return os.path.join(root, *resolved)
