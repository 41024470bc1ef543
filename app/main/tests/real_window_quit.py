#!/usr/bin/python3
"""Starts the real program on a virtual X display and quits it as a person would: Ctrl+Q typed into its
window, then, after a second launch, the window manager's close request. Each quit must end the program
with status 0, leave no write-ahead log beside the catalogue and let the next launch start.

Usage: real_window_quit.py PROGRAM"""

import os
import subprocess
import sys
import tempfile
import time

from Xlib import X, XK, display, protocol
from Xlib.ext import xtest


def fail(message):
    print("FAILED: " + message, file=sys.stderr)
    sys.exit(1)


def start_virtual_display():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            fail("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


def find_window(connection, title, deadline):
    def walk(window):
        name = window.get_wm_name()
        if name == title and window.get_attributes().map_state == X.IsViewable:
            return window
        for child in window.query_tree().children:
            found = walk(child)
            if found:
                return found
        return None

    while time.monotonic() < deadline:
        found = walk(connection.screen().root)
        if found:
            return found
        time.sleep(0.1)
    return None


def launch(program, environment, data_folder):
    process = subprocess.Popen([program], env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    catalogue = os.path.join(data_folder, "catalogue.db")
    deadline = time.monotonic() + 30
    while not os.path.exists(catalogue) and time.monotonic() < deadline and process.poll() is None:
        time.sleep(0.1)
    if not os.path.exists(catalogue):
        process.kill()
        fail("the program did not create its catalogue: " + process.stderr.read().decode(errors="replace")[-2000:])
    time.sleep(1.5)  # the launch finishes its steps after the open
    return process


def press_control_q(connection, window):
    window.set_input_focus(X.RevertToParent, X.CurrentTime)
    connection.sync()
    time.sleep(0.3)
    control = connection.keysym_to_keycode(XK.XK_Control_L)
    q = connection.keysym_to_keycode(XK.XK_q)
    for kind, code in ((X.KeyPress, control), (X.KeyPress, q), (X.KeyRelease, q), (X.KeyRelease, control)):
        xtest.fake_input(connection, kind, code)
        connection.sync()
        time.sleep(0.02)


def request_close(connection, window):
    protocols = connection.intern_atom("WM_PROTOCOLS")
    delete = connection.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    connection.sync()


def expect_clean_end(process, data_folder, way):
    try:
        status = process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
        fail(way + ": the program was still running 20 s after the quit")
    if status != 0:
        fail(way + ": the program ended with status %d: %s" % (status, process.stderr.read().decode(errors="replace")[-2000:]))
    if os.path.exists(os.path.join(data_folder, "catalogue.db.wal")):
        fail(way + ": the catalogue's write-ahead log was left behind")
    print(way + ": ended with status 0, catalogue closed")


def main():
    if len(sys.argv) != 2:
        fail(__doc__)
    program = sys.argv[1]
    server, display_name = start_virtual_display()
    try:
        with tempfile.TemporaryDirectory(prefix="ovelmere-quit-") as home:
            environment = {k: v for k, v in os.environ.items() if k != "QT_QPA_PLATFORM"}
            environment.update({
                "DISPLAY": display_name,
                "XDG_DATA_HOME": os.path.join(home, "data"),
                "XDG_CONFIG_HOME": os.path.join(home, "config"),
                "XDG_CACHE_HOME": os.path.join(home, "cache"),
                "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
                "TMPDIR": os.path.join(home, "tmp"),
            })
            for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"):
                os.makedirs(environment[key], mode=0o700, exist_ok=True)
            data_folder = os.path.join(environment["XDG_DATA_HOME"], "Ovelmere")
            connection = display.Display(display_name)

            for way, act in (("Ctrl+Q", press_control_q), ("close button", request_close)):
                process = launch(program, environment, data_folder)
                window = find_window(connection, "Ovelmere", time.monotonic() + 15)
                if window is None:
                    process.kill()
                    fail(way + ": no window titled Ovelmere appeared")
                act(connection, window)
                expect_clean_end(process, data_folder, way)
    finally:
        server.terminate()
        server.wait()
    print("2 passed, 0 failed")


if __name__ == "__main__":
    main()
