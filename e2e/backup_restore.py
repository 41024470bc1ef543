#!/usr/bin/python3
"""A backup and a full restore through the menus, as a person makes them: File > Back Up
Catalog… into a chosen folder gives an archive that unzip and Python's zipfile accept; File >
Restore from Backup… replaces the catalogue after the program quits, keeps the replaced data on
a shelf, and relaunches the program, which opens the restored catalogue and settles the restored
settings.

Usage: backup_restore.py PROGRAM SCREENSHOT_FOLDER"""

import glob
import os
import subprocess
import sys
import time
import zipfile

from desktop import Desktop, Program, StepFailed
from story import Story


class ExistingProcess:
    """A process this story did not start itself (the relaunched program), watched by its id."""

    def __init__(self, pid):
        self.pid = pid
        self.returncode = None

    def poll(self):
        try:
            os.kill(self.pid, 0)
            return None
        except ProcessLookupError:
            self.returncode = 0
            return 0

    def wait(self, timeout=None):
        deadline = time.monotonic() + (timeout or 60)
        while self.poll() is None:
            if time.monotonic() >= deadline:
                raise subprocess.TimeoutExpired("relaunched program", timeout)
            time.sleep(0.2)
        return 0

    def kill(self):
        os.kill(self.pid, 9)


def relaunched_program(desktop, program, timeout=30):
    """The program the restore script started: same executable, same data folder."""
    target = os.path.realpath(program)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if os.path.realpath("/proc/%s/exe" % entry) != target:
                    continue
                with open("/proc/%s/environ" % entry, "rb") as environ:
                    values = environ.read().split(b"\0")
                if ("XDG_DATA_HOME=%s" % desktop.environment["XDG_DATA_HOME"]).encode() in values:
                    run = Program.__new__(Program)
                    run.desktop, run.name = desktop, "Ovelmere"
                    run.log_path = os.path.join(desktop.screenshots, "relaunched.log")
                    run._log = open(run.log_path, "wb")
                    run.process = ExistingProcess(int(entry))
                    return run
            except OSError:
                continue
        time.sleep(0.2)
    raise StepFailed("the restore did not relaunch the program")


def main():
    program, screenshots = sys.argv[1], sys.argv[2]
    with Desktop(screenshots) as desktop:
        story = Story(desktop)
        backups = os.path.join(desktop.environment["HOME"], "Backups")
        os.makedirs(backups)
        support = os.path.dirname(desktop.data_folder)
        run = desktop.launch(program)
        relaunched = []

        def back_up():
            run.find("page tab", "Photos", timeout=30)
            chooser = open_backup_chooser()
            field = run._search(chooser, "text", "Folder", True)
            if field is None:
                raise StepFailed("the folder chooser has no Folder field:\n" + run.describe())
            field.queryEditableText().setTextContents(backups)
            run.press(run._search(chooser, "push button", "Choose", True))
            run.find("alert", "Catalog only backup complete", timeout=60)
            run.press(run.find("push button", "OK"))
            archives = glob.glob(os.path.join(backups, "Ovelmere-Backup-*-Catalog-Only.zip"))
            if len(archives) != 1 or glob.glob(os.path.join(backups, "*.partial")):
                raise StepFailed("the backup folder holds %s" % os.listdir(backups))
            if subprocess.run(["unzip", "-t", archives[0]], capture_output=True).returncode != 0:
                raise StepFailed("unzip -t refused the backup")
            with zipfile.ZipFile(archives[0]) as archive:
                if archive.testzip() is not None or "appdata/catalogue.db" not in archive.namelist():
                    raise StepFailed("Python's zipfile refused the backup")

        def open_backup_chooser():
            # The launch's own passes may still hold the library for a moment: the program says
            # so, and a person answers the alert and tries again.
            deadline = time.monotonic() + 60
            while True:
                run.choose_menu_item("File", "Back Up Catalog…")
                try:
                    return run.window("Choose Backup Folder", timeout=3)
                except StepFailed:
                    pass
                refusal = run._search(run.application(), "alert", "Backup and restore are unavailable", True)
                if refusal is None:
                    return run.window("Choose Backup Folder", timeout=15)
                if time.monotonic() >= deadline:
                    raise StepFailed("the program kept refusing the backup; its log ends:\n" + run.log_tail())
                run.press(run._search(refusal, "push button", "OK", True))
                time.sleep(1)

        def restore():
            run.choose_menu_item("File", "Restore from Backup…")
            chooser = run.window("Restore from Backup")
            run.press(run._search(chooser, "push button", "Restore…", True))
            run.find("alert", "Replace your current catalog with this backup?", timeout=30)
            run.press(run.find("push button", "Restore and Restart"))
            status = run.wait_for_end(timeout=60)
            if status != 0:
                raise StepFailed("the program ended with status %d:\n%s" % (status, run.log_tail()))
            relaunched.append(relaunched_program(desktop, program))
            marker = os.path.join(support, "Ovelmere-RestoreSwap.marker")
            deadline = time.monotonic() + 30
            while os.path.exists(marker) and time.monotonic() < deadline:
                time.sleep(0.2)
            shelves = glob.glob(os.path.join(support, "Ovelmere-PreRestore-*", "appdata", "catalogue.db"))
            if os.path.exists(marker) or len(shelves) != 1:
                raise StepFailed("the swap did not finish: %s" % os.listdir(support))
            if os.path.exists(os.path.join(support, "Ovelmere-RestoreStaging")):
                raise StepFailed("the staging folder was left behind")

        def relaunched_opens_the_restored_catalogue():
            again = relaunched[0]
            again.find("page tab", "Photos", timeout=60)
            pending = os.path.join(desktop.data_folder, ".pending-restored-preferences.json")
            deadline = time.monotonic() + 20
            while os.path.exists(pending) and time.monotonic() < deadline:
                time.sleep(0.2)
            if os.path.exists(pending):
                raise StepFailed("the restored settings were not handed over")
            # The restored catalogue's thumbnails may be building: quitting asks, and the person quits anyway.
            again.quit_from_menu()

        story.step("Back up the catalogue into a chosen folder", back_up)
        if story.failed == 0:
            story.step("Restore it, which quits and swaps the data", restore)
        if relaunched:
            story.step("The relaunched program opens the restored catalogue", relaunched_opens_the_restored_catalogue)
        for done in [run] + relaunched:
            if done.process.poll() is None:
                done.process.kill()
        return story.finish()


if __name__ == "__main__":
    sys.exit(main())
