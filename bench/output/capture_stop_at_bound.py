#!/usr/bin/env python3
# quorvix-capture as a black box with its output backlog at the bound: the data folder is a
# small tmpfs filled to the last byte, the counter's lines come as fast as the program reads
# them until it says the backlog is full, a while more are dropped, then SIGTERM. Prints how
# fast it took the lines, its resident memory at the bound, and the time from SIGTERM to its
# exit (systemd's TimeoutStopSec=30s; the goal is well under 5 s). Needs root (the tmpfs).
#
#   bench/output/capture_stop_at_bound.py build/release/src/capture/quorvix-capture
import os, signal, subprocess, sys, tempfile, time, tty

capture = os.path.abspath(sys.argv[1])
work = tempfile.mkdtemp(prefix="quorvix-stop-bench.")
data = os.path.join(work, "data") + "/"
os.makedirs(data)
os.makedirs(os.path.join(work, "home"))
if subprocess.call(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", data]) != 0:
    sys.exit("cannot mount a tmpfs (root?)")
try:
    master, slave = os.openpty()
    tty.setraw(slave)
    link = os.path.join(work, "tty")
    os.symlink(os.ttyname(slave), link)
    profile = os.path.join(work, "QUORVIX.INI")
    with open(profile, "w") as f:
        f.write("[Data]\nDir=%s\n[Devices]\nCOM1=%s\n" % (data, link))
    env = dict(os.environ, QUORVIX_PROFILE=profile, HOME=os.path.join(work, "home"))
    errpath = os.path.join(work, "err")
    with open(errpath, "wb") as err:
        proc = subprocess.Popen([capture, "--quiet"], env=env, stdout=subprocess.DEVNULL, stderr=err)
    while b"Online" not in open(errpath, "rb").read():
        time.sleep(0.05)
    os.write(master, b"05,1,000001,1,000001,2\r\n")
    time.sleep(0.5)
    fd = os.open(os.path.join(data, "filler"), os.O_WRONLY | os.O_CREAT)
    for size in (4096, 1):
        try:
            while os.write(fd, b"f" * size) > 0:
                pass
        except OSError:
            pass
    os.close(fd)
    chunk = b"05,1,000123,1,004567,2\r\n" * 4000  # 24-byte lines
    sent, began = 0, time.monotonic()
    while b"backlog is full" not in open(errpath, "rb").read():
        for _ in range(100):
            os.write(master, chunk)
        sent += 400000
    took = time.monotonic() - began
    for _ in range(100):  # dropped at the bound
        os.write(master, chunk)
    sent += 400000
    rss = open("/proc/%d/status" % proc.pid).read().split("VmRSS:")[1].split()[0]
    stop = time.monotonic()
    proc.send_signal(signal.SIGTERM)
    code = proc.wait(timeout=300)
    print("%d lines until the backlog was full, %.1f s (%.0f lines/s); resident %s kB at the bound; "
          "SIGTERM to exit %.2f s, status %d" % (sent - 400000, took, (sent - 400000) / took, rss,
                                                 time.monotonic() - stop, code))
    sys.stdout.write(open(errpath).read()[-600:])
finally:
    subprocess.call(["umount", "-l", data])
    subprocess.call(["rm", "-rf", work])
