#!/usr/bin/python3
"""The program killed (SIGKILL) in the middle of a backup: no archive appears under a final name,
the data set is unchanged, the next launch opens the catalogue, and the next backup sweeps the
temporary files the killed one left and completes.

Usage: backup_kill.py PROGRAM SCREENSHOT_FOLDER"""

import glob
import hashlib
import os
import sys
import time

from desktop import Desktop, StepFailed
from story import Story


def digest(path):
    hashed = hashlib.sha256()
    with open(path, "rb") as source:
        for block in iter(lambda: source.read(1 << 20), b""):
            hashed.update(block)
    return hashed.hexdigest()


def choose_backup_folder(run, folder):
    chooser = run.window("Choose Backup Folder")
    field = run._search(chooser, "text", "Folder", True)
    if field is None:
        raise StepFailed("the folder chooser has no Folder field:\n" + run.describe())
    field.queryEditableText().setTextContents(folder)
    run.press(run._search(chooser, "push button", "Choose", True))


def main():
    program, screenshots = sys.argv[1], sys.argv[2]
    with Desktop(screenshots) as desktop:
        story = Story(desktop)
        env = desktop.environment
        backups = os.path.join(env["HOME"], "Backups")
        os.makedirs(backups)
        large = os.path.join(desktop.data_folder, "large-store.bin")  # deflated, like the catalogue
        state = {}

        run = desktop.launch(program)

        def kill_mid_backup():
            run.find("page tab", "Photos", timeout=30)
            with open(large, "wb") as out:  # enough incompressible data that the backup takes a while
                for _ in range(600):
                    out.write(os.urandom(1 << 20))
            state["before"] = digest(large)
            run.choose_menu_item("File", "Back Up Catalog…")
            choose_backup_folder(run, backups)
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                partial = glob.glob(os.path.join(backups, "*.zip.partial"))
                if partial and os.path.getsize(partial[0]) > (32 << 20):
                    break
                time.sleep(0.05)
            else:
                raise StepFailed("the backup never got going: %s" % os.listdir(backups))
            run.process.kill()
            run.process.wait()
            if glob.glob(os.path.join(backups, "*.zip")):
                raise StepFailed("a killed backup left an archive under a final name: %s" % os.listdir(backups))
            if digest(large) != state["before"]:
                raise StepFailed("the killed backup changed the data it read")

        story.step("Kill the program while it writes a backup", kill_mid_backup)
        if run.process.poll() is None:
            run.process.kill()
            run.process.wait()
        again = desktop.launch(program)

        def next_run_completes():
            again.find("page tab", "Photos", timeout=30)
            again.choose_menu_item("File", "Back Up Catalog…")
            again.find("alert", "Catalog only backup complete", timeout=120)
            again.press(again.find("push button", "OK"))
            finals = glob.glob(os.path.join(backups, "Ovelmere-Backup-*.zip"))
            if len(finals) != 1:
                raise StepFailed("the backup folder holds %s" % os.listdir(backups))
            left = [name for name in os.listdir(env["TMPDIR"])
                    if name.startswith(("ovelmere-zip-directory-", "ovelmere-manifest-"))]
            if left:
                raise StepFailed("the killed backup's temporary files were not swept: %s" % left)
            status = again.quit_from_menu()
            if status != 0:
                raise StepFailed("the program ended with status %d:\n%s" % (status, again.log_tail()))

        story.step("The next launch opens the catalogue and the next backup completes", next_run_completes)
        for done in (run, again):
            if done.process.poll() is None:
                done.process.kill()
                done.process.wait()
        return story.finish()


if __name__ == "__main__":
    sys.exit(main())
