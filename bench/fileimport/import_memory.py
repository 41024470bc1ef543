#!/usr/bin/python3
"""The window's memory through a File Import of large photos: launches the real program on a
private desktop, imports COUNT photos (hard links of the JPEGs in SOURCE, for example the
folder `ThumbnailBenchmark 300 FOLDER` leaves), waits for their thumbnails and for the follow-up
passes to go quiet, and prints the process's resident size over time and its peak (VmHWM).

Usage: import_memory.py PROGRAM SOURCE [COUNT]   (run by hand; never part of make test)"""

import os
import shutil
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
from desktop import Desktop  # noqa: E402


def status_kib(pid, field):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def main():
    program, source = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 60
    photos = sorted(name for name in os.listdir(source) if name.lower().endswith(".jpg"))[:count]
    with tempfile.TemporaryDirectory() as screenshots, Desktop(screenshots) as desktop:
        folder = os.path.join(desktop.environment["HOME"], "Pictures", "Import")
        os.makedirs(folder)
        for name in photos:
            try:
                os.link(os.path.join(source, name), os.path.join(folder, name))
            except OSError:  # the private home lies on another file system
                shutil.copyfile(os.path.join(source, name), os.path.join(folder, name))
        run = desktop.launch(program)
        run.find("label", "No photos yet.", timeout=60)
        pid = run.process.pid
        samples = []
        stop = threading.Event()

        def sample():
            started = time.monotonic()
            while not stop.is_set():
                try:
                    samples.append((time.monotonic() - started, status_kib(pid, "VmRSS")))
                except OSError:
                    return
                time.sleep(0.5)

        sampler = threading.Thread(target=sample)
        sampler.start()
        before = status_kib(pid, "VmRSS")
        run.choose_menu_item("File", "Import…")
        chooser = run.window("Select directories or files to import")
        run._search(chooser, "text", "File name", True).queryEditableText().setTextContents(folder)
        run.press(run._search(chooser, "push button", "Import", True))
        cache = desktop.environment["XDG_CACHE_HOME"]
        deadline = time.monotonic() + 600
        while time.monotonic() < deadline:
            built = sum(1 for root, _, names in os.walk(cache) if "thumbnails" in root
                        for name in names if name.endswith(".png"))
            if built >= len(photos):
                break
            time.sleep(1)
        time.sleep(30)  # the culling, search and face passes that follow an import
        stop.set()
        sampler.join()
        peak = status_kib(pid, "VmHWM")
        load = os.getloadavg()[0]
        print("%d photos; resident before the import %.0f MiB; peak %.2f GiB; load %.1f" %
              (len(photos), before / 1024, peak / 1024 / 1024, load))
        for seconds, kib in samples[::10]:
            print("  %6.1f s  %7.0f MiB" % (seconds, kib / 1024))
        run.quit_from_menu()


if __name__ == "__main__":
    main()
