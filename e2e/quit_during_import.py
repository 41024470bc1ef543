#!/usr/bin/python3
"""A quit from the menu while an import reads its folder: the program ends with status 0 and leaves
the receipt of the running intake in its preferences (the job, the attempt, the stage "intake" and
the catalogue it belongs to). The next launch uses the receipt once and carries the import on by
itself until every photo is catalogued exactly once. Each step saves a screenshot.

Usage: quit_during_import.py PROGRAM SCREENSHOT_FOLDER PHOTO_WRITER"""

import json
import os
import re
import subprocess
import sys
import time

from desktop import Desktop, StepFailed
from interrupted_import import PHOTOS, PICK_BOOKMARK, catalogued_count, import_folder, scanned_count
from story import Story

RECEIPT = "fileImportAcceptedQuitAttempt"
UUID = re.compile(r"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")


def main():
    program, screenshots, writer = sys.argv[1], sys.argv[2], sys.argv[3]
    with Desktop(screenshots) as desktop:
        story = Story(desktop)
        folder = os.path.join(desktop.environment["HOME"], "Pictures", "Many")
        files = len(subprocess.run([writer, folder, str(PHOTOS)], check=True, capture_output=True,
                                   text=True).stdout.splitlines())
        settings = os.path.join(desktop.environment["XDG_CONFIG_HOME"], "Ovelmere")
        os.makedirs(settings, exist_ok=True)
        preferences_file = os.path.join(settings, "preferences.json")
        with open(preferences_file, "w") as stored:
            json.dump({"browseHideDuplicates": False}, stored)
        runs = [desktop.launch(program)]

        def preferences():
            try:
                with open(preferences_file) as stored:
                    return json.load(stored)
            except (OSError, ValueError):
                return {}

        def quit_during_intake():
            run = runs[0]
            run.find("label", "No photos yet.", timeout=60)
            import_folder(run, folder)
            deadline = time.monotonic() + 60
            while True:
                scanned = scanned_count(run)
                if scanned is not None and 0 < scanned < files:
                    break
                if time.monotonic() > deadline:
                    raise StepFailed("no import progress showed within a minute:\n" + run.describe())
                time.sleep(0.05)
            desktop.screenshot("import in progress")
            status = run.quit_from_menu()
            if status != 0:
                raise StepFailed("the program ended with status %d:\n%s" % (status, run.log_tail()))

        def receipt_on_disk():
            stored = preferences().get(RECEIPT)
            if not isinstance(stored, str):
                raise StepFailed("no accepted-quit receipt was left; the preferences hold %r" % sorted(preferences()))
            receipt = json.loads(stored)
            if receipt.get("stage") != "intake":
                raise StepFailed("the receipt names the stage %r, not the intake: %r" % (receipt.get("stage"), receipt))
            for key in ("job", "attempt"):
                if not UUID.fullmatch(receipt.get(key, "")):
                    raise StepFailed("the receipt's %s is %r" % (key, receipt.get(key)))
            binding = receipt.get("binding", {})
            if not binding.get("incarnation") or not binding.get("fileIdentity"):
                raise StepFailed("the receipt names no catalogue: %r" % receipt)

        def carries_on_after_relaunch():
            runs.append(desktop.launch(program))
            run = runs[-1]
            run.find("page tab", "Photos", timeout=120)
            # The job closes after the thumbnails and culling of 2,000 photos, slow on a loaded machine.
            deadline = time.monotonic() + 420
            while True:
                time.sleep(1)
                # The Browse tab's count is looked at once the job has closed (its pick bookmark pruned).
                bookmarks = [key for key in preferences() if key.startswith(PICK_BOOKMARK)]
                if bookmarks == [] and scanned_count(run) is None and catalogued_count(run) == files:
                    break
                if time.monotonic() > deadline:
                    raise StepFailed("the import did not carry on to its end: the catalogue holds %d photos for %d "
                                     "files, pick bookmarks %r:\n%s" %
                                     (catalogued_count(run), files, bookmarks,
                                      run.log_tail() + "\nThe window shows: " + run.labels() + "\n" + run.stacks()))
            if RECEIPT in preferences():
                raise StepFailed("the receipt is still stored after the launch that used it")

        def quit_from_menu():
            status = runs[-1].quit_from_menu()
            if status != 0:
                raise StepFailed("the program ended with status %d:\n%s" % (status, runs[-1].log_tail()))

        story.step("Quit during the import's intake", quit_during_intake)
        story.step("The receipt of the intake is on disk", receipt_on_disk)
        story.step("Launch again: the import carries on, every photo once", carries_on_after_relaunch)
        story.step("Quit from the menu", quit_from_menu)
        return story.finish()


if __name__ == "__main__":
    sys.exit(main())
