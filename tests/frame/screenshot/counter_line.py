"""Drives quorvix on a pseudo-terminal for the screenshot (run inside an X server)."""
import os
import subprocess
import sys
import time

from quorvix_session import print_lines, quorvix_on_pty

PROTOCOL = [
    "05,QUORVIX DEMO,CPM A,21-MAY-96,14:02",
    "POS,TIME,CPMA,SIS,TSIE,A%,RACK",
    "1,10.00,48213,412.7,618,0.91,1",
    "2,10.00,47980,409.1,611,0.92,1",
    "3,10.00,1204,391.0,598,5.76,1",
    "4,10.00,1198,388.4,602,5.78,1",
    "5,10.00,23517,402.2,605,1.30,1",
    "6,10.00,23602,401.9,607,1.30,1",
    "7,10.00,96,380.5,590,20.41,1",
    "8,10.00,102,379.8,588,19.80,1",
]


def main() -> int:
    program, out = sys.argv[1], os.path.abspath(sys.argv[2])
    with quorvix_on_pty(program, "quorvix-shot-") as master:
        time.sleep(2.0)
        window = subprocess.check_output(["xdotool", "search", "--sync", "--name", "Quorvix Monitor"],
                                         text=True).split()[0]
        subprocess.check_call(["xdotool", "windowfocus", "--sync", window])
        subprocess.check_call(["xdotool", "key", "--window", window, "alt+f"])
        time.sleep(0.5)
        subprocess.check_call(["xdotool", "key", "--window", window, "o"])
        time.sleep(1.0)
        print_lines(master, PROTOCOL, 0.15)
        time.sleep(1.0)
        subprocess.check_call(["import", "-window", window, out])
    return 0


if __name__ == "__main__":
    sys.exit(main())
