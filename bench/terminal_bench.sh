#!/usr/bin/env bash
# Keystroke-to-repaint latency in a pseudo-terminal of 80x25: the program runs
# on the slave side of a pty; a small driver writes one key (Down, which moves
# the main menu's bar) to the master, stamps the time, and reads the repaint
# back. A frame counts as complete when the output has been quiet for 30 ms;
# the figure is the time from the write to the frame's last byte, so the
# quiet period itself is not counted. Also the first byte, and the time from
# start to the painted title panel.
#   bench/terminal_bench.sh [path/to/yastor] [keys]
# Target: a keystroke repainted within 5 ms.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
yastor=${1:-$root/build-release/yastor}
keys=${2:-300}

if [[ ! -x $yastor ]]; then
    cmake -S "$root" -B "$root/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$root/build-release" --target yastor >/dev/null
    yastor=$root/build-release/yastor
fi
if ! command -v python3 >/dev/null; then
    echo "terminal latency: skipped (needs python3 for the pty driver)"
    exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/yastor-term-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$(realpath "$yastor")" "$work" "$keys" <<'EOF'
import fcntl, os, pty, select, struct, sys, termios, time

yastor, work, keys = sys.argv[1], sys.argv[2], int(sys.argv[3])
QUIET = 0.030

pid, fd = pty.fork()
if pid == 0:
    os.chdir(work)
    os.environ["TERM"] = "xterm-256color"
    os.environ.pop("NO_COLOR", None)
    os.execv(yastor, [yastor])
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))

def read_frame(deadline=10.0):
    """Reads until the output has been quiet for QUIET seconds; returns the
    bytes and the times of the first and the last byte."""
    data, first, last = b"", None, None
    end = time.perf_counter() + deadline
    while time.perf_counter() < end:
        wait = QUIET if last is not None else end - time.perf_counter()
        r, _, _ = select.select([fd], [], [], max(wait, 0))
        if not r:
            if last is not None:
                break
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        now = time.perf_counter()
        if first is None:
            first = now
        last = now
        data += chunk
    return data, first, last

def wait_for(text, deadline=10.0):
    seen = b""
    end = time.perf_counter() + deadline
    while text.encode() not in seen:
        if time.perf_counter() > end:
            sys.exit("terminal latency: the program never showed %r" % text)
        chunk, _, _ = read_frame(end - time.perf_counter())
        seen += chunk

t0 = time.perf_counter()
wait_for("Date:")
startup = (time.perf_counter() - t0) * 1000 - QUIET * 1000
os.write(fd, b"\r")
wait_for("RETURN TO DOS SYSTEM")

first_ms, last_ms, sizes = [], [], []
for _ in range(keys):
    t = time.perf_counter()
    os.write(fd, b"\x1b[B")
    data, first, last = read_frame()
    if first is None:
        sys.exit("terminal latency: no repaint after a key")
    first_ms.append((first - t) * 1000)
    last_ms.append((last - t) * 1000)
    sizes.append(len(data))

os.write(fd, b"\x1b")
try:
    while os.read(fd, 65536):
        pass
except OSError:
    pass
_, status = os.waitpid(pid, 0)

def pct(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, int(len(v) * p))]

print("start to title panel     %8.2f ms (quiet wait taken off)" % max(startup, 0))
print("keystroke to repaint     median %6.3f ms   p90 %6.3f ms   max %6.3f ms   target < 5 ms"
      % (pct(last_ms, 0.5), pct(last_ms, 0.9), max(last_ms)))
print("keystroke to first byte  median %6.3f ms   p90 %6.3f ms"
      % (pct(first_ms, 0.5), pct(first_ms, 0.9)))
print("bytes per repaint        median %6d   (%d keys)   exit status %d"
      % (pct(sizes, 0.5), keys, os.waitstatus_to_exitcode(status)))
EOF
