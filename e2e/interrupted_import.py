#!/usr/bin/python3
"""An import killed part-way (kill -9), then the program launched again: the catalogue opens, the
saved import carries on by itself until every photo is catalogued exactly once, its run closes
("Imported n of d discovered files." in the Logging window) and the bookmark of its pick is pruned;
importing the folder again adds nothing. Each step saves
a screenshot.

Usage: interrupted_import.py PROGRAM SCREENSHOT_FOLDER PHOTO_WRITER"""

import json
import os
import re
import subprocess
import sys
import time

from desktop import Desktop, StepFailed
from story import Story

PHOTOS = 2000
PICK_BOOKMARK = "scannedDirectoryBookmark.fileImportPick."


def scanned_count(run):
    """The count a running import's strip shows, or None while none shows."""
    for _, role, name, _ in run.nodes():
        # A carried-on pass puts its own line above the count.
        found = re.search(r"(?m)^Scanning… ([\d,]+) of ([\d,]+)", name) if role == "label" else None
        if found:
            return int(found.group(1).replace(",", ""))
    return None


def catalogued_count(run, timeout=15):
    """The Browse tab's count of every catalogued photo, once it has loaded one."""
    run.press(run.find("page tab", "Browse"))
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for _, role, name, _ in run.nodes():
            found = re.fullmatch(r"([\d,]+) images?", name) if role == "label" else None
            if found and found.group(1) != "0":
                run.press(run.find("page tab", "Photos"))
                return int(found.group(1).replace(",", ""))
        time.sleep(0.2)
    run.press(run.find("page tab", "Photos"))
    return 0


def import_folder(run, folder):
    run.choose_menu_item("File", "Import…", timeout=180)
    chooser = run.window("Select directories or files to import")
    field = run._search(chooser, "text", "File name", True)
    if field is None:
        raise StepFailed("the import panel has no File name field:\n" + run.describe())
    field.queryEditableText().setTextContents(folder)
    run.press(run._search(chooser, "push button", "Import", True))
    run.window_gone("Select directories or files to import")


def main():
    program, screenshots, writer = sys.argv[1], sys.argv[2], sys.argv[3]
    with Desktop(screenshots) as desktop:
        story = Story(desktop)
        folder = os.path.join(desktop.environment["HOME"], "Pictures", "Many")
        files = len(subprocess.run([writer, folder, str(PHOTOS)], check=True, capture_output=True,
                                   text=True).stdout.splitlines())
        # Stored settings as a person would have chosen them: the Browse count shows duplicates too,
        # so a photo catalogued twice would count twice.
        settings = os.path.join(desktop.environment["XDG_CONFIG_HOME"], "Ovelmere")
        os.makedirs(settings, exist_ok=True)
        with open(os.path.join(settings, "preferences.json"), "w") as stored:
            json.dump({"browseHideDuplicates": False}, stored)
        runs = [desktop.launch(program)]

        def import_and_kill():
            run = runs[0]
            run.find("label", "No photos yet.")
            import_folder(run, folder)
            deadline = time.monotonic() + 60
            while True:
                scanned = scanned_count(run)
                if scanned is not None and scanned >= files // 4:
                    break
                if time.monotonic() > deadline:
                    raise StepFailed("no import progress showed within a minute:\n" + run.describe())
                time.sleep(0.05)
            desktop.screenshot("import in progress")
            run.process.kill()
            run.process.wait()

        def launch_again():
            runs.append(desktop.launch(program))
            run = runs[-1]
            run.find("page tab", "Photos", timeout=30)
            catalogued = catalogued_count(run)
            # The saved import may already be carrying on, so it may even have finished.
            if not 0 < catalogued <= files:
                raise StepFailed("after the kill the catalogue holds %d of %d files" % (catalogued, files))

        def pick_bookmarks():
            try:
                with open(os.path.join(settings, "preferences.json")) as stored:
                    return [key for key in json.load(stored) if key.startswith(PICK_BOOKMARK)]
            except (OSError, ValueError):
                return None

        def resumes_by_itself():
            run = runs[-1]
            deadline = time.monotonic() + 240
            while True:
                time.sleep(1)
                # The job's pick keeps its bookmark while the job is open; its pruning tells that the
                # carried-on job went through its stages and closed its run. The catalogue's count is
                # read (a look at the Browse tab) only then, as a person glances at it once the work ends.
                if pick_bookmarks() == [] and scanned_count(run) is None and catalogued_count(run) == files:
                    return
                if time.monotonic() > deadline:
                    raise StepFailed("the saved import did not finish by itself: the catalogue holds %d photos "
                                     "for %d files, pick bookmarks %r:\n%s" %
                                     (catalogued_count(run), files, pick_bookmarks(),
                                      run.log_tail() + "\nThe window shows: " + run.labels() + "\n" + run.stacks()))

        def run_closed_with_its_summary():
            run = runs[-1]
            run.choose_menu_item("View", "Logging")
            window = run.window("Logging")
            deadline = time.monotonic() + 15
            cell = None
            while cell is None:
                cell = run._search(window, "table cell", "Operation: File Import", True)
                if cell is None and time.monotonic() > deadline:
                    raise StepFailed("the Logging window lists no File Import:\n" + run.describe())
                time.sleep(0.2)
            run.click(cell)
            expected = "Summary: Imported %d of %d discovered files." % (files, files)
            deadline = time.monotonic() + 15
            while True:
                summaries = [name for _, role, name, _ in run.nodes() if name.startswith("Summary: ")]
                if expected in summaries:
                    break
                if time.monotonic() > deadline:
                    raise StepFailed("the File Import's run shows %r, not \"%s\"" % (summaries, expected))
                time.sleep(0.2)
            run.request_close(run.top_window("Logging"))
            run.window_gone("Logging")

        def import_again_adds_nothing():
            run = runs[-1]
            import_folder(run, folder)
            deadline = time.monotonic() + 120
            while True:
                time.sleep(0.5)
                if scanned_count(run) is None and pick_bookmarks() == []:
                    break
                if time.monotonic() > deadline:
                    raise StepFailed("importing again did not finish:\n" + run.describe())
            catalogued = catalogued_count(run)
            if catalogued != files:
                raise StepFailed("after importing again the catalogue holds %d photos for %d files" %
                                 (catalogued, files))

        def quit_from_menu():
            run = runs[-1]
            status = run.quit_from_menu()
            if status != 0:
                raise StepFailed("the program ended with status %d:\n%s" % (status, run.log_tail()))

        story.step("Import, killed part-way", import_and_kill)
        story.step("Launch again after the kill", launch_again, runs[-1] if len(runs) > 1 else None)
        story.step("Resuming by itself: every photo once", resumes_by_itself)
        story.step("The run closed: every discovered file imported", run_closed_with_its_summary)
        story.step("Import again: nothing added", import_again_adds_nothing)
        story.step("Quit from the menu", quit_from_menu)
        return story.finish()


if __name__ == "__main__":
    sys.exit(main())
