"""The appliance's syslog socket (/dev/log): a unix datagram socket read by the harness.

Each datagram is one syslog() call. glibc sends "<PRI>Mmm dd hh:mm:ss TAG[PID]: MESSAGE"; the
harness keeps the priority and MESSAGE exactly as the program passed it (trailing newline
included), so tests can compare log lines byte for byte.
"""

import dataclasses
import re
import select
import socket
import threading

_LINE = re.compile(
    rb"^<(\d{1,3})>"
    rb"(?:[A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d )?"  # RFC 3164 timestamp
    rb"(?:([^\s:\[\]]+)(?:\[(\d+)\])?: )?"  # tag and optional [pid]
    rb"(.*)\Z",
    re.S,
)


@dataclasses.dataclass(frozen=True)
class LogLine:
    """priority: the severity (0 LOG_EMERG .. 7 LOG_DEBUG); facility: the facility code (PRI >> 3);
    text: the message as passed to syslog(); tag: the program tag; raw: the datagram as sent."""

    priority: int
    text: str
    facility: int = 1
    tag: str = ""
    pid: int = 0
    raw: bytes = b""

    def __str__(self):
        return "<%d> %s" % (self.priority, self.text)


def parse(datagram):
    """LogLine of one datagram; a datagram without "<PRI>" counts as user.notice."""
    m = _LINE.match(datagram)
    if not m:
        return LogLine(5, datagram.decode("utf-8", "replace"), 1, "", 0, datagram)
    pri = int(m.group(1))
    text = m.group(4)
    if text.endswith(b"\0"):
        text = text[:-1]
    return LogLine(
        pri & 7,
        text.decode("utf-8", "replace"),
        pri >> 3,
        (m.group(2) or b"").decode("utf-8", "replace"),
        int(m.group(3) or 0),
        datagram,
    )


class SyslogReceiver:
    """Binds `path` and collects every datagram sent to it until close()."""

    def __init__(self, path):
        self.path = path
        self.lines = []
        self._lock = threading.Lock()
        self._sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        self._sock.bind(path)
        self._sock.setblocking(False)
        self._stop_r, self._stop_w = socket.socketpair()
        self._thread = threading.Thread(target=self._run, name="velmsim-syslog", daemon=True)
        self._thread.start()

    def _drain(self):
        while True:
            try:
                data = self._sock.recv(65536)
            except (BlockingIOError, InterruptedError):
                return
            except OSError:
                return
            self.lines.append(parse(data))

    def _run(self):
        # Reading continuously matters: a datagram socket queues few messages, and a sender
        # whose receiver's queue is full blocks.
        while True:
            ready, _, _ = select.select([self._sock, self._stop_r], [], [])
            if self._stop_r in ready:
                return
            with self._lock:
                self._drain()

    def snapshot(self):
        """Every line received so far (what was sent before this call is included)."""
        with self._lock:
            self._drain()
            return list(self.lines)

    def clear(self):
        with self._lock:
            self._drain()
            self.lines.clear()

    def close(self):
        if self._thread.is_alive():
            self._stop_w.send(b"x")
            self._thread.join(5)
        with self._lock:
            self._drain()
        self._sock.close()
        self._stop_r.close()
        self._stop_w.close()
