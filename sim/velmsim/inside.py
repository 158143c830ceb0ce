"""Init of the simulated appliance: runs as PID 1 of the appliance's namespaces.

Started by Appliance through `unshare --mount --ipc --pid --uts --net --fork` with a JSON plan. It
names the appliance (its own host name) and gives it the network interfaces of its model, then
builds the
appliance's root (an overlay of the host's root with the appliance's files on top), mounts its
/tmp, /var/log, volumes, /proc, /sys and /dev, changes its root into it, reports readiness on a
pipe and then reaps orphans until the harness stops it or goes away (end of the lifeline pipe).
Every mount lives in the private mount namespace: nothing shows on the host, and everything goes
when this process ends.

Usage: python3 -m velmsim.inside PLAN.json READY_FD LIFELINE_FD
"""

import ctypes
import json
import os
import select
import signal
import socket
import subprocess
import sys
import traceback

from velmsim import paths

MS_RDONLY = 1
MS_NOSUID = 2
MS_NODEV = 4
MS_NOEXEC = 8
MS_REMOUNT = 32
MS_BIND = 4096
MS_REC = 16384
MS_PRIVATE = 1 << 18
MNT_DETACH = 2

_libc = ctypes.CDLL(None, use_errno=True)
_libc.mount.argtypes = [ctypes.c_char_p] * 3 + [ctypes.c_ulong, ctypes.c_char_p]
_libc.umount2.argtypes = [ctypes.c_char_p, ctypes.c_int]


def _b(s):
    return None if s is None else s.encode()


def mount(source, target, fstype, flags=0, data=None):
    if _libc.mount(_b(source), _b(target), _b(fstype), flags, _b(data)) != 0:
        err = ctypes.get_errno()
        raise OSError(err, "mount %s on %s (%s, %s): %s" % (source, target, fstype, data, os.strerror(err)))


def umount(target, flags=MNT_DETACH):
    if _libc.umount2(_b(target), flags) != 0:
        err = ctypes.get_errno()
        raise OSError(err, "umount %s: %s" % (target, os.strerror(err)))


def bind(source, target, read_only=False):
    mount(source, target, None, MS_BIND | MS_REC)
    if read_only:
        mount(None, target, None, MS_BIND | MS_REMOUNT | MS_RDONLY)


def mkpoint(path, like):
    """Makes a mount point at path of the same kind (directory or file) as `like`."""
    if os.path.isdir(like):
        os.makedirs(path, exist_ok=True)
    else:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if not os.path.lexists(path):
            open(path, "ab").close()


def host_pid():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("NSpid:"):
                return int(line.split()[1])
    return os.getpid()


# The appliance's interfaces in its own network namespace: the two wired ports (a linked pair)
# and the wireless LAN bridge, so that programs enumerating interfaces meet the names they expect.
INTERFACE_COMMANDS = [
    ["ip", "link", "set", "lo", "up"],
    ["ip", "link", "add", "eth0", "type", "veth", "peer", "name", "eth1"],
    ["ip", "link", "add", "lbr0", "type", "bridge"],
]


def name_and_network(plan):
    """Host name and interfaces; both namespaces are the appliance's own, so nothing here (nor
    a /bin/hostname run inside later) reaches the machine."""
    socket.sethostname(plan.get("hostname", "velmsim"))
    for argv in INTERFACE_COMMANDS:
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def build(plan):
    state = plan["state"]
    name_and_network(plan)
    ns = os.path.join(state, "ns")
    root = os.path.join(ns, "root")
    mount(None, "/", None, MS_REC | MS_PRIVATE)

    # Upper and work directories on a tmpfs of their own, outside the lower layer.
    os.makedirs(ns, exist_ok=True)
    mount("velmsim", ns, "tmpfs", 0, "mode=0755,size=%dm" % plan.get("upper_mb", 1024))
    for d in ("upper", "work", "root", "kernel"):
        os.mkdir(os.path.join(ns, d))
    mount(
        "velmroot",
        root,
        "overlay",
        0,
        "lowerdir=/,upperdir=%s/upper,workdir=%s/work" % (ns, ns),
    )

    def at(path):
        # Links in the host's tree (absolute ones such as /var/run -> /run) resolve within the
        # new root, never out of it; the last component stays as it is (a file replaces a link).
        return paths.resolve(root, path, follow_last=False)

    for path in plan.get("remove", []):
        p = at(path)
        if os.path.isdir(p) and not os.path.islink(p):
            import shutil

            shutil.rmtree(p)
        elif os.path.lexists(p):
            os.unlink(p)
    for path in plan.get("dirs", []):
        os.makedirs(at(path), exist_ok=True)
    def write_file(f):
        p = at(f["path"])
        os.makedirs(os.path.dirname(p), exist_ok=True)
        if os.path.lexists(p) and (os.path.islink(p) or not os.path.isfile(p)):
            os.unlink(p)
        with open(p, "wb") as out:
            out.write(bytes.fromhex(f["hex"]))
        os.chmod(p, f.get("mode", 0o644))

    # Files below a tmpfs path (old logs in /var/log, ...) are written once it is mounted.
    tmpfs_paths = [t["path"].rstrip("/") + "/" for t in plan.get("tmpfs", [])]
    for f in plan.get("files", []):
        if not any(f["path"].startswith(p) for p in tmpfs_paths):
            write_file(f)

    # Host directories visible at the same path (the build and source trees).
    for src in plan.get("host_binds", []):
        if not any(src.startswith(p) for p in tmpfs_paths):
            mkpoint(at(src), src)
            bind(src, at(src))

    # tmpfs mounts in order: /tmp, /var/log, then the volumes in the profile's order (the order
    # in which they appear in /proc/mounts).
    for t in plan.get("tmpfs", []):
        os.makedirs(at(t["path"]), exist_ok=True)
        flags = MS_RDONLY if t.get("ro") else 0
        mount(t.get("source", "tmpfs"), at(t["path"]), "tmpfs", flags, t["options"])
        for f in plan.get("files", []):
            if f["path"].startswith(t["path"].rstrip("/") + "/") and not t.get("ro"):
                write_file(f)
        # Host trees below a tmpfs path (a checkout under /tmp) are bound again on top.
        for src in plan.get("host_binds", []):
            if src.startswith(t["path"].rstrip("/") + "/"):
                mkpoint(at(src), src)
                bind(src, at(src))

    for src, dst in plan.get("ro_binds", []):
        mkpoint(at(dst), src)
        bind(src, at(dst), read_only=True)

    # /dev: a tmpfs with the basic nodes, the syslog socket and the disks.
    dev = at("/dev")
    os.makedirs(dev, exist_ok=True)
    mount("udev", dev, "tmpfs", MS_NOSUID, "mode=0755,size=1m")
    for name, major, minor, mode in [
        ("null", 1, 3, 0o666), ("zero", 1, 5, 0o666), ("full", 1, 7, 0o666),
        ("random", 1, 8, 0o666), ("urandom", 1, 9, 0o666), ("tty", 5, 0, 0o666),
    ]:
        os.mknod(os.path.join(dev, name), 0o020000 | mode, os.makedev(major, minor))
        os.chmod(os.path.join(dev, name), mode)
    for name, target in [
        ("fd", "/proc/self/fd"), ("stdin", "/proc/self/fd/0"), ("stdout", "/proc/self/fd/1"),
        ("stderr", "/proc/self/fd/2"), ("ptmx", "pts/ptmx"),
    ]:
        os.symlink(target, os.path.join(dev, name))
    os.mkdir(os.path.join(dev, "pts"))
    mount("devpts", os.path.join(dev, "pts"), "devpts", MS_NOSUID | MS_NOEXEC, "newinstance,ptmxmode=0666,mode=0620")
    os.mkdir(os.path.join(dev, "shm"))
    mount("shm", os.path.join(dev, "shm"), "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777,size=64m")
    log = os.path.join(dev, "log")
    open(log, "w").close()
    bind(plan["syslog_socket"], log)
    for d in plan.get("devices", []):
        p = at(d["path"])
        os.makedirs(os.path.dirname(p), exist_ok=True)
        os.mknod(p, 0o060000 | 0o660, os.makedev(d["major"], d["minor"]))

    # /proc of the appliance's pid namespace, with the kernel flag files on a tmpfs.
    proc = at("/proc")
    mount("proc", proc, "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC)
    kernel = os.path.join(proc, "sys/kernel")
    keep = os.path.join(ns, "kernel")
    bind(kernel, keep)
    mount("velmkernel", kernel, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0755,size=1m")
    # The kernel's own entries stay reachable through links into one bind of the real directory.
    real = os.path.join(kernel, ".kernel")
    os.mkdir(real)
    bind(keep, real)
    umount(keep)
    for name in os.listdir(real):
        if name not in plan.get("kernel_flags", {}):
            os.symlink(".kernel/" + name, os.path.join(kernel, name))
    for name, value in plan.get("kernel_flags", {}).items():
        with open(os.path.join(kernel, name), "w") as f:
            f.write(value)
        os.chmod(os.path.join(kernel, name), 0o644)
    mount("sysfs", at("/sys"), "sysfs", MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC)

    flash = plan.get("flash")
    if flash:
        # The flash simulator runs as a child of this init, so it ends with the appliance; its
        # FUSE mount sits outside the appliance's root and each partition is bound onto /dev/mtdN.
        from velmsim.flash import FlashSim

        global FLASH
        FLASH = FlashSim(flash["section"], flash["state_dir"], flash["build_dir"])
        mount_dir = os.path.join(ns, "flash")
        os.mkdir(mount_dir)
        FLASH.start(mount_dir)
        for device, src in FLASH.devices().items():
            open(at(device), "w").close()
            bind(src, at(device))
    return root


FLASH = None


def serve(lifeline):
    """PID 1's duty: reap every child and orphan until the lifeline closes or SIGTERM comes."""
    signal.signal(signal.SIGCHLD, lambda *_: None)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    while True:
        while True:
            try:
                pid, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                break
            if pid == 0:
                break
        ready, _, _ = select.select([lifeline], [], [], 0.2)
        if ready and not os.read(lifeline, 64):
            return  # the harness is gone: end the appliance


def main(argv):
    plan_path, ready_fd, lifeline = argv[1], int(argv[2]), int(argv[3])
    with open(plan_path) as f:
        plan = json.load(f)
    try:
        pid = host_pid()
        root = build(plan)
        os.chdir(root)
        os.chroot(".")
        os.chdir("/")
        os.write(ready_fd, (json.dumps({"pid": pid}) + "\n").encode())
    except BaseException as e:  # report every setup failure to the harness
        msg = "".join(traceback.format_exception(e))
        os.write(ready_fd, (json.dumps({"error": msg}) + "\n").encode())
        return 1
    finally:
        os.close(ready_fd)
    serve(lifeline)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
