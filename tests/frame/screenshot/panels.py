"""Drives quorvix with both panels for the README's screenshots (run inside an X server with a
window manager): files two short protocols and a running MultiCalc dual one, opens the
running file in the filed-protocols panel and grabs the window. SIZE gives the window's size
("1180x780" unless told; "default" leaves the size the program opens with), AXIS=1 a
logarithmic value axis, ROW_X and ROW_Y where the row to open is, CROP what is kept."""
import math
import os
import subprocess
import sys
import time

from quorvix_session import print_lines, quorvix_on_pty


def protocol(number, samples, offset):
    lines = []
    for s in range(1, samples + 1):
        a = 1000 + 420 * math.sin(s / 4.0) + 9 * s + offset
        b = 400 + 120 * math.cos(s / 5.0) + 3 * s
        lines.append(f"{number:02d},1,{s:03d},{(s - 1) % 10 + 1},{a:.2f},{2.0 + 0.05 * s:.2f},{b:.2f}")
    return lines


def main() -> int:
    program, out = sys.argv[1], os.path.abspath(sys.argv[2])
    axis = os.environ.get("AXIS", "0")  # 1: logarithmic
    panels = ("[OutputSettings]\nOut3=0\nOut12=1\nOut5=3\n"
              f"[Panels]\nCountPlot=1\nPlotAxis={axis}\nCountPlotSide=0\nFiledProtocols=1\n"
              "FiledProtocolsSide=1\n")
    with quorvix_on_pty(program, "quorvix-panels-", panels, ["--online"]) as master:
        time.sleep(2.5)
        window = subprocess.check_output(["xdotool", "search", "--sync", "--onlyvisible",
                                          "--name", "Quorvix Monitor"],
                                         text=True).split()[0]
        subprocess.check_call(["xdotool", "windowmove", "--sync", window, "0", "28"])
        size = os.environ.get("SIZE", "1180x780")
        if size != "default":
            width, height = size.split("x")
            subprocess.check_call(["xdotool", "windowsize", "--sync", window, width, height])
        time.sleep(0.5)
        text = protocol(3, 6, 0) + ["03,EOP"] + protocol(12, 8, 200) + ["12,EOP"] + protocol(5, 60, 0)
        print_lines(master, text, 0.03)
        time.sleep(1.5)
        # The first row of the filed-protocols list: the running protocol's file.
        subprocess.check_call(["xdotool", "mousemove", "--window", window,
                               os.environ.get("ROW_X", "760"), os.environ.get("ROW_Y", "112"),
                               "click", "1"])
        time.sleep(1.0)
        subprocess.check_call(["import", "-window", "root", "-crop",
                               os.environ.get("CROP", "1182x810+0+0"), out])
    return 0


if __name__ == "__main__":
    sys.exit(main())
