"""Appliance: builds a simulated appliance from a profile, runs commands in it, tears it down.

The appliance lives in private mount, IPC, PID, host-name and network namespaces created with
`unshare`; its init (velmsim.inside) builds the root and holds the namespaces. The harness keeps the loop devices
(auto-clearing) and the syslog socket, and a lifeline pipe: if the harness dies, init sees the
pipe close and ends, the kernel tears the namespaces down and the loop devices detach. Nothing
of an appliance is mounted on the host at any time.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from . import images, paths
from .loopdev import LoopDevice
from .profile import complete, load_profile
from .syslog import SyslogReceiver

SIM_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE_DIR = os.path.dirname(SIM_DIR)
DEFAULT_BUILD_DIR = os.environ.get("UPDATER_BUILD_DIR", os.path.join(SOURCE_DIR, "build"))
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
APPLIANCE_PATH = "/sbin:/bin:/usr/sbin:/usr/bin:/usr/velm/sbin:/usr/velm/bin"

# Appliance helper programs from the build dir: build-relative path -> path in the appliance.
RUNNER = "/usr/velm/bin/velmschedtask"
RUNNER_STANDIN = (
    "#!/bin/sh\n"
    "# Stand-in for the appliance's task runner (\"velmschedtask --run id=N\"): logs the run.\n"
    "exec /usr/bin/logger -t velmschedtask -- \"run $*\"\n"
)
TOOLS = {"tools/cksum": "/usr/bin/cksum", "tools/get_key_value": "/bin/get_key_value"}

STATE_PARENT = "/dev/shm" if os.path.isdir("/dev/shm") else tempfile.gettempdir()
STATE_PREFIX = "velmsim-"


class ApplianceError(RuntimeError):
    pass


class RunResult:
    """What app.run() returns: returncode, stdout and stderr (str), and the argv."""

    def __init__(self, args, returncode, stdout, stderr):
        self.args, self.returncode, self.stdout, self.stderr = args, returncode, stdout, stderr

    def __repr__(self):
        return "RunResult(returncode=%r, stdout=%r, stderr=%r)" % (self.returncode, self.stdout[-500:], self.stderr[-500:])

    def check(self):
        if self.returncode != 0:
            raise subprocess.CalledProcessError(self.returncode, self.args, self.stdout, self.stderr)
        return self


def _pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def cleanup_stale():
    """Removes state directories left by harnesses that died (their appliances are gone)."""
    try:
        entries = os.listdir(STATE_PARENT)
    except OSError:
        return
    for name in entries:
        if not name.startswith(STATE_PREFIX):
            continue
        path = os.path.join(STATE_PARENT, name)
        try:
            with open(os.path.join(path, "owner")) as f:
                owner = int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            continue
        if not _pid_alive(owner):
            shutil.rmtree(path, ignore_errors=True)


class Appliance:
    """One simulated appliance (see sim_api in the README): use as a context manager."""

    def __init__(self, profile="flash", build_dir=None, overrides=None):
        if isinstance(profile, str):
            profile = load_profile(profile, overrides)
        elif overrides:
            from .profile import merge

            profile = merge(profile, overrides)
        self.profile = complete(profile)
        self.build_dir = os.path.abspath(build_dir or DEFAULT_BUILD_DIR)
        self.pid = None
        self.state = None
        self.flash = None
        self.flash_error = None
        self.missing_tools = []
        self.partitions = []  # /dev/hda's partitions: dicts(number, start, sectors, type)
        self.devices = {}  # path in the appliance -> (major, minor)
        self._boot_files = {}
        self._proc = None
        self._loops = []
        self._syslog = None
        self._lifeline = None

    # ---- life cycle ----

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        cleanup_stale()
        self.state = tempfile.mkdtemp(prefix=STATE_PREFIX, dir=STATE_PARENT)
        with open(os.path.join(self.state, "owner"), "w") as f:
            f.write("%d\n" % os.getpid())
        try:
            self._start()
        except BaseException:
            self.stop()
            raise
        return self

    def _start(self):
        prof = self.profile
        plan = {
            "state": self.state,
            "files": [],
            "dirs": list(prof.get("dirs", [])),
            "remove": list(prof.get("remove", [])),
            "tmpfs": [],
            "ro_binds": [],
            "devices": [],
            "syslog_socket": os.path.join(self.state, "log.sock"),
        }
        self._plan_files(plan)
        self._plan_mounts(plan)
        self._plan_disks(plan)
        self._syslog = SyslogReceiver(plan["syslog_socket"])
        self._plan_flash(plan)
        plan_path = os.path.join(self.state, "plan.json")
        with open(plan_path, "w") as f:
            json.dump(plan, f)
        self._spawn(plan_path)
        if prof.get("lived_in"):
            from . import livedin

            livedin.populate(self)

    def _plan_files(self, plan):
        prof = self.profile
        files = images.start_files(prof)
        # The task runner that the task scheduler's crontab lines start as root, in a
        # directory only root may write; a stand-in that logs the run.
        files[RUNNER] = {"content": RUNNER_STANDIN, "mode": 0o755}
        for path, entry in prof.get("files", {}).items():
            files[path] = entry
        for path, entry in files.items():
            data, mode = images.file_entry(entry)
            plan["files"].append({"path": path, "hex": data.hex(), "mode": mode})
        plan["dirs"] += ["/usr/velm/etc", "/usr/velm/etc.defaults", "/usr/velm/bin", "/usr/velm/sbin", "/etc/sysconfig"]
        if prof.get("network_install"):
            plan["remove"].append("/initrd")
        else:
            plan["dirs"].append("/initrd")

    def _plan_mounts(self, plan):
        prof = self.profile
        plan["tmpfs"].append({"path": "/tmp", "options": "mode=1777,size=%dm" % prof["tmp_size_mb"]})
        plan["tmpfs"].append({"path": "/var/log", "options": "mode=0755,size=%dm" % prof["varlog_size_mb"]})
        usb = sata = internal = 0
        for mnt, vol in prof["volumes"].items():
            name = os.path.basename(mnt.rstrip("/"))
            # Device names as the appliance's mount table shows them: data volumes on the
            # internal disks sit on a logical volume, USB and eSATA disks on their own partition.
            if name.startswith("volumeUSB"):
                usb += 1
                source = "/dev/usb%d1" % usb
            elif name.startswith("volumeSATA"):
                sata += 1
                source = "/dev/sata%d1" % sata
            else:
                internal += 1
                source = "/dev/vg1000/lv%d" % internal if prof.get("raid") else "/dev/sda%d" % (internal + 2)
            source = vol.get("device", source)
            size = vol["size_mb"]
            size_opt = "size=%dk" % int(size * 1024) if isinstance(size, float) else "size=%dm" % size
            plan["tmpfs"].append(
                {"path": mnt, "source": source, "options": "mode=0777," + size_opt, "ro": bool(vol.get("readonly"))}
            )
        hosts = []
        for path in ("/work", SOURCE_DIR, self.build_dir):
            path = os.path.realpath(path)
            if os.path.isdir(path) and not any(path == h or path.startswith(h + "/") for h in hosts):
                hosts = [h for h in hosts if not h.startswith(path + "/")] + [path]
        plan["host_binds"] = hosts
        for rel, dest in TOOLS.items():
            src = os.path.join(self.build_dir, rel)
            if os.access(src, os.X_OK):
                plan["ro_binds"].append([src, dest])
            else:
                self.missing_tools.append(dest)
        plan["kernel_flags"] = {
            "velm_dyn_module": "%d\n" % (1 if prof["layout"] == "bootdev" else 0),
            "velm_install_flag": "0\n",
        }
        plan["upper_mb"] = int(prof.get("upper_mb", 1024))

    def _attach(self, image, **kw):
        loop = LoopDevice(image, **kw)
        self._loops.append(loop)
        return loop

    def _add_device(self, plan, path, dev):
        self.devices[path] = dev
        plan["devices"].append({"path": path, "major": dev[0], "minor": dev[1]})

    def _disk_system_files(self):
        prof = self.profile
        ds = prof.get("disk_system") or {}
        version = dict(prof["system"]["version"])
        version.update({k: v for k, v in (ds.get("version") or {}).items()})
        files = {
            "etc.defaults/VERSION": images.render_kv(images.version_pairs(version)),
            "etc.defaults/velminfo.conf": images.render_kv(images.defaults_velminfo(prof, ds.get("unique"))),
            "etc/VERSION": images.render_kv(images.version_pairs(version)),
            "etc/velminfo.conf": images.render_kv(images.live_velminfo(prof)),
        }
        for path, data in (ds.get("files") or {}).items():
            files[path.lstrip("/")] = data
        return files

    def _make_root_fs(self, path, size_bytes):
        ds = self.profile.get("disk_system") or {}
        fstype = ds.get("fs", "ext4")
        if fstype in (None, "none"):
            return
        files = self._disk_system_files() if ds.get("installed", True) else {}
        images.make_fs_image(path, size_bytes, fstype, files)

    def _plan_disks(self, plan):
        prof = self.profile
        st = self.state
        hda_img = os.path.join(st, "hda.img")
        self.partitions = images.make_disk_image(hda_img, prof["disk"])
        raid = bool(prof.get("raid"))
        if not raid and self.partitions:
            # The root partition of a single-disk model is the disk's first partition.
            p1 = self.partitions[0]
            fs_img = os.path.join(st, "root.img")
            self._make_root_fs(fs_img, p1["sectors"] * images.SECTOR)
            if os.path.exists(fs_img):
                images.copy_into(fs_img, hda_img, p1["start"] * images.SECTOR)
                os.unlink(fs_img)
        hda = self._attach(hda_img, partscan=True)
        for p in self.partitions:
            hda.add_partition(p["number"], p["start"], p["sectors"])
        self._add_device(plan, "/dev/hda", hda.dev)
        self._add_device(plan, "/dev/sda", hda.dev)
        for number, dev in hda.partitions():
            self._add_device(plan, "/dev/hda%d" % number, dev)
            self._add_device(plan, "/dev/sda%d" % number, dev)
        if raid:
            md_img = os.path.join(st, "md0.img")
            size = int(prof["md0"]["size_kb"]) * 1024
            self._make_root_fs(md_img, size)
            with open(md_img, "ab") as f:
                f.truncate(size)
            self._add_device(plan, "/dev/md0", self._attach(md_img).dev)
        if prof["layout"] == "bootdev":
            self._plan_bootdev(plan)

    def boot_images(self):
        """The boot device's files as built: dict name -> bytes (images and checksum.velm)."""
        return dict(self._boot_files)

    def _plan_bootdev(self, plan):
        # The installed images are those a package of the running build carries, made by the
        # package builder, with its checksum file.
        sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
        import mkpackage

        bd = self.profile["bootdev"]
        tree = os.path.join(self.state, "bootdev")
        build = int(self.profile["system"]["version"].get("buildnumber") or 0)
        given = bd.get("images") or {}
        sizes = {k: (v["size"] if isinstance(v, dict) else int(v)) for k, v in given.items() if v is not None}
        mkpackage.make_package(
            tree,
            profile=self.profile,
            build=build,
            seed=bd.get("seed"),
            image_sizes=sizes,
            omit=[k for k, v in given.items() if v is None],
            checksum_summary=bd.get("checksum_summary", True),
            hda1=False,
            packages=False,
            indexdb=False,
        )
        os.unlink(os.path.join(tree, "VERSION"))
        if not bd.get("checksum", True):
            os.unlink(os.path.join(tree, "checksum.velm"))
        for path, data in (bd.get("files") or {}).items():
            dest = os.path.join(tree, path.lstrip("/"))
            os.makedirs(os.path.dirname(dest), exist_ok=True)
            with open(dest, "wb") as f:
                f.write(data.encode() if isinstance(data, str) else data)
        self._boot_files = {}
        for name in os.listdir(tree):
            if os.path.isfile(os.path.join(tree, name)):
                with open(os.path.join(tree, name), "rb") as f:
                    self._boot_files[name] = f.read()
        img = os.path.join(self.state, "velmboot2.img")
        images.make_fs_from_dir(img, int(bd.get("size_kb", 8192)) * 1024, bd.get("fs", "ext2"), tree)
        shutil.rmtree(tree)
        self._add_device(plan, "/dev/velmboot2", self._attach(img).dev)

    def _plan_flash(self, plan):
        prof = self.profile
        if prof["layout"] != "flash" or prof.get("flash") is None:
            return
        try:
            from .flash import FlashSim
        except ImportError as e:
            self.flash_error = "flash simulator module missing: %s" % e
            return
        binary = os.path.join(self.build_dir, "sim", "flashsim")
        if not os.access(binary, os.X_OK):
            self.flash_error = "flash simulator not built: %s (configure with -DUPDATER_SIM=ON)" % binary
            return
        state = os.path.join(self.state, "flash")
        self.flash = FlashSim(prof["flash"], state, self.build_dir)
        plan["flash"] = {"section": prof["flash"], "state_dir": state, "build_dir": self.build_dir}

    def _spawn(self, plan_path):
        ready_r, ready_w = os.pipe()
        life_r, life_w = os.pipe()
        env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "PYTHONPATH": SIM_DIR, "LANG": "C.UTF-8"}
        argv = ["unshare", "--mount", "--ipc", "--pid", "--uts", "--net", "--fork", "--kill-child",
                "--propagation", "private"]
        argv += ["--", PYTHON, "-m", "velmsim.inside", plan_path, str(ready_w), str(life_r)]
        with open(os.path.join(self.state, "init.log"), "wb") as log:
            self._proc = subprocess.Popen(
                argv, stdin=subprocess.DEVNULL, stdout=log, stderr=log, pass_fds=(ready_w, life_r), env=env, cwd="/"
            )
        os.close(ready_w)
        os.close(life_r)
        self._lifeline = life_w
        os.set_inheritable(life_w, False)
        data = b""
        try:
            deadline = time.monotonic() + 60
            while not data.endswith(b"\n"):
                import select

                r, _, _ = select.select([ready_r], [], [], max(0.0, deadline - time.monotonic()))
                if not r:
                    raise ApplianceError("appliance did not start in time")
                chunk = os.read(ready_r, 65536)
                if not chunk:
                    break
                data += chunk
        finally:
            os.close(ready_r)
        if not data:
            self._proc.wait(10)
            with open(os.path.join(self.state, "init.log"), errors="replace") as f:
                raise ApplianceError("appliance init failed: " + f.read())
        msg = json.loads(data)
        if "error" in msg:
            raise ApplianceError("appliance setup failed:\n" + msg["error"])
        self.pid = msg["pid"]

    def stop(self):
        """Ends every process of the appliance and removes all it left (idempotent)."""
        if self._proc is not None:
            if self.pid and self._proc.poll() is None:
                try:
                    os.kill(self.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            if self._lifeline is not None:
                os.close(self._lifeline)
                self._lifeline = None
            try:
                self._proc.wait(15)
            except subprocess.TimeoutExpired:
                self._proc.kill()
                self._proc.wait()
            self._proc = None
        if self.flash is not None:
            self.flash.stop()
        if self._syslog is not None:
            self._syslog.close()
        leftover = []
        for loop in self._loops:
            loop.close()
        for loop in self._loops:
            if not loop.wait_detached():
                leftover.append(loop.path)
        self._loops = []
        if self.state and os.path.isdir(self.state):
            shutil.rmtree(self.state, ignore_errors=True)
        self.state = None
        if leftover:
            raise ApplianceError("loop devices still attached after teardown: %s" % leftover)

    # ---- inside the appliance ----

    def _env(self, env):
        base = {"PATH": APPLIANCE_PATH, "HOME": "/root", "LANG": "C", "TERM": os.environ.get("TERM", "dumb")}
        base.update(env or {})
        return base

    def command(self, argv, cwd="/"):
        """The host argv that runs argv inside the appliance (for interactive use)."""
        if not self.pid:
            raise ApplianceError("appliance not running")
        return ["nsenter", "-t", str(self.pid), "-m", "-i", "-p", "-u", "-n", "-r", "-W", cwd, "--"] + list(argv)

    def run(self, argv, cwd="/", timeout=300, env=None, input=None, check=False):
        """Runs argv inside; returns RunResult. On timeout the command and its children are killed
        and subprocess.TimeoutExpired is raised."""
        if isinstance(argv, str):
            argv = [argv]
        cmd = self.command(argv, cwd)
        proc = subprocess.Popen(
            cmd,
            stdin=subprocess.PIPE if input is not None else subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env=self._env(env),
            start_new_session=True,
        )
        try:
            out, err = proc.communicate(input.encode() if isinstance(input, str) else input, timeout=timeout)
        except subprocess.TimeoutExpired:
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            try:
                proc.communicate(timeout=5)
            except subprocess.TimeoutExpired:
                # A process that left the group still holds the output pipes: stop reading.
                for pipe in (proc.stdin, proc.stdout, proc.stderr):
                    if pipe:
                        pipe.close()
                proc.wait()
            raise
        result = RunResult(argv, proc.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace"))
        return result.check() if check else result

    def sh(self, script, cwd="/", timeout=300, env=None, input=None, check=False):
        """Runs one /bin/sh -c script inside."""
        return self.run(["/bin/sh", "-c", script], cwd=cwd, timeout=timeout, env=env, input=input, check=check)

    def host_path(self, path):
        """Host path of an inside path; symbolic links resolve within the appliance's root."""
        if not self.pid:
            raise ApplianceError("appliance not running")
        # The harness has no pid inside: /proc/self reads as the appliance's init.
        return paths.resolve("/proc/%d/root" % self.pid, path, proc_self="1")

    def read(self, path):
        with open(self.host_path(path), "rb") as f:
            return f.read()

    def read_text(self, path):
        return self.read(path).decode("utf-8", "replace")

    def write(self, path, data, mode=0o644):
        host = self.host_path(path)
        os.makedirs(os.path.dirname(host), exist_ok=True)
        with open(host, "wb") as f:
            f.write(data.encode() if isinstance(data, str) else data)
        os.chmod(host, mode)

    def exists(self, path):
        return os.path.lexists(self.host_path(path))

    def remove(self, path):
        """Removes a file, link (not its target) or directory tree inside."""
        if not self.pid:
            raise ApplianceError("appliance not running")
        host = paths.resolve("/proc/%d/root" % self.pid, path, follow_last=False, proc_self="1")
        if os.path.isdir(host) and not os.path.islink(host):
            shutil.rmtree(host)
        elif os.path.lexists(host):
            os.unlink(host)

    def listdir(self, path):
        return sorted(os.listdir(self.host_path(path)))

    # ---- syslog ----

    @property
    def syslog(self):
        """Every syslog line so far: list of LogLine(priority, text, ...)."""
        return self._syslog.snapshot() if self._syslog else []

    def syslog_texts(self):
        return [line.text for line in self.syslog]

    def clear_syslog(self):
        if self._syslog:
            self._syslog.clear()
