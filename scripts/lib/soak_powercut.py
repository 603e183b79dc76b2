#!/usr/bin/env python3
# The power-cut soak itself, run by scripts/soak-powercut.sh (see there for what it checks):
#   soak_powercut.py CAPTURE WORK KILLS SEED DISKFULL
# CAPTURE is the quorvix-capture program, WORK an empty folder for the run (with DISKFULL 1 its
# data/ folder is the small tmpfs the script mounted), KILLS the number of kills, SEED the seed
# of the random choices. Exits 1 when it found a fault.
import os, random, re, signal, struct, subprocess, sys, time, tty

capture, work, kills, seed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
diskfull = sys.argv[5] == "1"
rng = random.Random(seed)
data = os.path.join(work, "data") + "/"
home = os.path.join(work, "home") + "/"
profile = os.path.join(work, "QUORVIX.INI")
link = os.path.join(work, "tty")
os.makedirs(data, exist_ok=True)
os.makedirs(home)
filler = os.path.join(data, "filler.bin")
full_runs = set()   # the starts during which the disk was full at some time

def fill_disk():
    fd = os.open(filler, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
    try:
        for size in (4096, 1):
            try:
                while os.write(fd, b"f" * size) > 0:
                    pass
            except OSError:
                pass
    finally:
        os.close(fd)

def free_disk():
    try:
        os.unlink(filler)
    except FileNotFoundError:
        pass

def disk_is_full():
    return os.path.exists(filler)

master, slave = os.openpty()
tty.setraw(slave)
os.set_blocking(master, False)
os.set_blocking(slave, False)
os.symlink(os.ttyname(slave), link)
with open(profile, "w") as f:
    f.write("[Data]\nDir=%s\n[Devices]\nCOM1=%s\n" % (data, link))

failures = []
def fail(text):
    failures.append(text)
    print("FAULT: " + text, flush=True)

def wait_for(done, limit=10.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if done():
            return True
        time.sleep(0.01)
    return done()

# The counter: protocols of a few numbers, each line with a sequence number of its own.
NUMBERS = [1, 3, 5, 7, 12, 15]
class Counter:
    def __init__(self):
        self.seq = 0
        self.pending = b""       # the rest of the line being printed
        self.left = 0            # lines left in the current protocol, EOP included
        self.number = 0
        self.sent = {}           # seq -> protocol number, printed while the program was up
        self.lost = 0            # lines printed while it was down
    def next_line(self):
        if self.left == 0:
            self.number = rng.choice(NUMBERS)
            self.left = rng.randint(1, 25)
        self.seq += 1
        self.left -= 1
        if self.left == 0:
            text = "%02d,EOP,%d\r\n" % (self.number, self.seq)
        else:
            text = "%02d,%d,1,%d,2\r\n" % (self.number, self.seq, self.seq % 997)
        return self.seq, self.number, text.encode()
    def print_bytes(self, budget, stop_after_eop=False):
        """Prints about `budget` bytes, maybe ending in mid-line."""
        while budget > 0:
            if not self.pending:
                seq, number, self.pending = self.next_line()
                self.sent[seq] = number
                self.current_is_eop = b"EOP" in self.pending
            part = self.pending[:min(budget, rng.choice([1, 3, 17, 64, 400]))]
            written = write_all(part)
            self.pending = self.pending[written:]
            budget -= written
            if written < len(part):
                return
            if not self.pending and stop_after_eop and self.current_is_eop:
                return
    def power_off(self):
        # What waits in the terminal was never read: lost. So is the rest of the line in print
        # and whatever the counter prints while the computer is off.
        try:
            while os.read(slave, 65536):
                pass
        except BlockingIOError:
            pass
        self.pending = b""
        for _ in range(rng.randint(0, 4)):
            self.next_line()
            self.lost += 1

def write_all(part):
    done = 0
    end = time.monotonic() + 5
    while done < len(part) and time.monotonic() < end:
        try:
            done += os.write(master, part[done:])
        except BlockingIOError:
            time.sleep(0.005)
    return done

counter = Counter()
starts = 0
proc = None

def start():
    global proc, starts
    starts += 1
    env = dict(os.environ, QUORVIX_PROFILE=profile, HOME=home)
    env.pop("XDG_CONFIG_HOME", None)
    out = open(os.path.join(work, "out%d" % starts), "wb")
    err = open(os.path.join(work, "err%d" % starts), "wb")
    proc = subprocess.Popen([capture], env=env, stdout=out, stderr=err, stdin=subprocess.DEVNULL)
    out.close()
    err.close()

def err_text():
    with open(os.path.join(work, "err%d" % starts), "rb") as f:
        return f.read()

def had_backlog():
    """The program told of lines waiting for the disk during this start."""
    return any(line.startswith(b"quorvix-capture: fault: ") and b" waiting" in line
               for line in err_text().split(b"\n"))

def online():
    return b"Quorvix Monitor - Online" in err_text()

def parse_profile():
    with open(profile, "rb") as f:
        raw = f.read()
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        fail("profile is not text")
        return {}
    sections, current = {}, None
    for line in text.split("\n"):
        if not line.strip() or line.startswith(";"):
            continue
        m = re.fullmatch(r"\[([^\]]*)\]", line)
        if m:
            current = sections.setdefault(m.group(1).lower(), {})
            continue
        if "=" not in line or current is None:
            fail("profile line does not parse: %r" % line)
            continue
        key, value = line.split("=", 1)
        if key.lower() in current:
            fail("profile key twice: %r" % key)
        current[key.lower()] = value
    return sections

def check_disk(when):
    powrec = parse_profile().get("powrec", {})
    recover = powrec.get("recover", "0")
    if recover not in ("0", "1"):
        fail("%s: Recover=%r" % (when, recover))
    if recover == "1":
        last = powrec.get("lastfile", "")
        if not os.path.isfile(last):
            fail("%s: Recover=1 but LastFile %r is no file" % (when, last))
    log = os.path.join(data, "QUORVIX.LOG")
    if os.path.exists(log):
        size = os.path.getsize(log)
        with open(log, "rb") as f:
            head = f.read(2)
        if len(head) == 2:
            count = struct.unpack("<h", head)[0]
            if count < 0 or 2 + 80 * count > size:
                fail("%s: log count %d but %d bytes" % (when, count, size))
    for folder, _, names in os.walk(work):
        for name in names:
            # The profile's own, and the count of waiting lines beside it (removed at the start).
            if ".tmp" in name and not name.startswith(("QUORVIX.INI.tmp", "QUORVIX.WAITING.tmp")):
                fail("%s: temporary file left: %s" % (when, os.path.join(folder, name)))

modes = ["startup", "midline", "midprotocol", "aftereop", "afteridle"]
tally = {m: 0 for m in modes}
slow_starts = 0
for k in range(kills):
    start()
    if diskfull:
        if disk_is_full():
            full_runs.add(starts)
        if rng.random() < 0.3:
            if disk_is_full():
                free_disk()
            else:
                fill_disk()
                full_runs.add(starts)
    mode = rng.choice(modes)
    tally[mode] += 1
    if mode == "startup":
        time.sleep(rng.uniform(0, 0.15))
    else:
        began = time.monotonic()
        # A port lock that a kill left half written holds the port until it is old enough to
        # be taken for stale; the program retries every second meanwhile.
        if not wait_for(online, 60):
            fail("start %d: not online: %r" % (starts, err_text()[-300:]))
        if time.monotonic() - began > 5:
            slow_starts += 1
        if mode == "midline":
            counter.print_bytes(rng.randint(1, 3000))
            if not counter.pending:
                counter.print_bytes(rng.randint(1, 10))
        elif mode == "midprotocol":
            counter.print_bytes(rng.randint(1, 3000))
            if counter.pending:
                counter.print_bytes(len(counter.pending))
        else:
            counter.print_bytes(rng.randint(1, 3000), stop_after_eop=True)
            while counter.pending or not counter.current_is_eop:
                counter.print_bytes(len(counter.pending) or 1, stop_after_eop=True)
        # Sometimes the program has read it all, sometimes not.
        time.sleep(rng.choice([0, 0, 0.002, 0.01, 0.05 if mode != "afteridle" else 0.2]))
    if proc.poll() is not None:
        fail("start %d: the program ended by itself with %d" % (starts, proc.returncode))
    proc.send_signal(signal.SIGKILL)
    proc.wait(timeout=10)
    if diskfull and had_backlog():
        # The protocols' own files fill the small disk too, filler or not: lines of this run
        # may have waited in memory when the kill came.
        full_runs.add(starts)
    counter.power_off()
    check_disk("after kill %d (%s)" % (k + 1, mode))
    if (k + 1) % 50 == 0:
        print("%d kills, %d lines printed" % (k + 1, counter.seq), flush=True)

# The last run ends the protocol in print and stops cleanly, on a free disk.
free_disk()
start()
if not wait_for(online, 60):
    fail("last start: not online")
counter.print_bytes(400)
counter.print_bytes(len(counter.pending))
while counter.left or counter.pending:
    counter.print_bytes(len(counter.pending) or 1)
time.sleep(1.5 if diskfull else 0.3)  # a backlog is written again within a second
proc.send_signal(signal.SIGTERM)
try:
    code = proc.wait(timeout=10)
    if code != 0:
        fail("SIGTERM: exit status %d" % code)
except subprocess.TimeoutExpired:
    proc.kill()
    fail("SIGTERM: the program did not end")
check_disk("after the last stop")
if parse_profile().get("powrec", {}).get("recover") != "0":
    fail("after a clean stop Recover is not 0")

# What the program echoed: the displayed lines, commas turned into tabs.
echoed = set()
for i in range(1, starts + 1):
    if i in full_runs:
        continue
    with open(os.path.join(work, "out%d" % i), "rb") as f:
        for line in f.read().split(b"\n"):
            fields = line.split(b"\t")
            if len(fields) >= 3:
                seq = fields[2] if fields[1] == b"EOP" else fields[1]
                if seq.isdigit():
                    echoed.add(int(seq))

LINE = re.compile(rb"(\d\d),(?:(\d+),1,(\d+),2|EOP,(\d+))")
# Lines that still waited for the disk at a stop are saved beside the profile, one file per
# protocol file ("QUORVIX-YYYYMMDD-HHMMSS-05-05122500.TXT"): they follow what the protocol's file
# holds, older stops first.
SPILL = re.compile(r"QUORVIX-\d{8}-\d{6}-(\d\d)-(.+)")
spilled = {}
spills = 0
for name in sorted(os.listdir(work)):
    m = SPILL.fullmatch(name)
    if m:
        spills += 1
        with open(os.path.join(work, name), "rb") as f:
            spilled.setdefault((m.group(1), m.group(2)), []).append(f.read())
targets = set(spilled)
for folder in os.listdir(data):
    if re.fullmatch(r"\d\d", folder) and os.path.isdir(os.path.join(data, folder)):
        targets.update((folder, name) for name in os.listdir(os.path.join(data, folder)))
where = {}
filed = 0
files = 0
for folder, name in sorted(targets):
    files += 1
    file = os.path.join(folder, name)
    content = b""
    if os.path.isfile(os.path.join(data, folder, name)):
        with open(os.path.join(data, folder, name), "rb") as f:
            content = f.read()
    if content and not content.endswith(b"\r\n"):
        fail("%s does not end with a whole line" % file)
    for part in spilled.get((folder, name), []):
        if part and not part.endswith(b"\r\n"):
            fail("the lines of %s saved at a stop do not end with a whole line" % file)
        content += part
    own = int(folder)
    segment_number = own   # the protocol the lines of this part of the file belong to
    ended = False
    last = 0
    for line in content.split(b"\r\n")[:-1] if content else []:
        if line == b"POWERFAIL RECOVERY\t":
            segment_number, ended = None, False
            continue
        m = LINE.fullmatch(line)
        if not m:
            fail("%s: broken line %r" % (file, line[:80]))
            continue
        number = int(m.group(1))
        seq = int(m.group(2) or m.group(4))
        filed += 1
        if seq in where:
            fail("line %d in %s and in %s" % (seq, where[seq], file))
        where[seq] = file
        if counter.sent.get(seq) != number:
            fail("%s: line %d was never printed like this" % (file, seq))
        if seq <= last:
            fail("%s: line %d after line %d" % (file, seq, last))
        last = seq
        if ended:
            fail("%s: line %d after the end of the protocol" % (file, seq))
        if segment_number is None:
            segment_number = number
        if number != segment_number:
            fail("%s: line %d of protocol %d among protocol %d" % (file, seq, number, segment_number))
        if m.group(4):
            ended = True

for seq in sorted(echoed):
    if seq not in where:
        fail("line %d was echoed but is in no file" % seq)

print("seed %d: %d kills (%s), %d starts, %d lines printed, %d while the program was down, "
      "%d echoed, %d filed in %d files (%d saved at a stop), %d starts waited for a stale port lock, %d faults"
      % (seed, kills, ", ".join("%s %d" % kv for kv in tally.items()), starts, counter.seq,
         counter.lost, len(echoed), filed, files, spills, slow_starts, len(failures)))
if diskfull:
    print("disk full during %d of %d runs" % (len(full_runs), starts))
sys.exit(1 if failures else 0)
