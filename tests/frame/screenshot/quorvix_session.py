"""Runs quorvix for a screenshot with a throwaway home folder and profile whose COM1 is a
pseudo-terminal."""
import contextlib
import os
import subprocess
import tempfile
import time


@contextlib.contextmanager
def quorvix_on_pty(program, prefix, profile_extra="", args=()):
    """Starts program with the profile's [Devices] and [Data] sections followed by
    profile_extra; yields the pseudo-terminal's master end and ends the program on leaving."""
    work = tempfile.mkdtemp(prefix=prefix)
    home = os.path.join(work, "home")
    os.makedirs(home)
    master, slave = os.openpty()
    profile = os.path.join(work, "QUORVIX.INI")
    with open(profile, "w", encoding="ascii") as f:
        f.write(f"[Devices]\nCOM1={os.ttyname(slave)}\n[Data]\nDir={home}/\n" + profile_extra)
    env = dict(os.environ, QUORVIX_PROFILE=profile, HOME=home,
               XDG_CONFIG_HOME=os.path.join(home, ".config"))
    app = subprocess.Popen([program, *args], env=env)
    try:
        yield master
    finally:
        app.terminate()
        app.wait(timeout=10)


def print_lines(master, lines, pause):
    """Prints each line into the pseudo-terminal as the counter does, CR LF ended."""
    for line in lines:
        os.write(master, (line + "\r\n").encode("ascii"))
        time.sleep(pause)
