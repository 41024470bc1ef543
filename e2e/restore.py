#!/usr/bin/python3
"""A restore that stopped part way, as the launch finds it. A container whose live catalogue was
set aside stops the launch with "A restore was interrupted"; Quit ends the program without a
catalogue being made over the user's data, and the marker and both folders stay. A marker whose
restore never moved anything shows "The restore didn't start", is removed with the staged backup,
and the launch goes on.

Usage: restore.py PROGRAM SCREENSHOT_FOLDER"""

import os
import sys

from desktop import Desktop, StepFailed
from story import Story


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(text)


def marker_text(desktop, step, shelf, staging):
    support = os.path.dirname(desktop.data_folder)
    return "".join("%s=%s\n" % pair for pair in (
        ("version", 2), ("startedAt", "2026-01-31T09:05:00Z"), ("step", step), ("shelf", shelf),
        ("staging", staging), ("appData", desktop.data_folder),
        ("preferencesPlist", os.path.join(desktop.environment["XDG_CONFIG_HOME"], "Ovelmere", "preferences.json"))))


def main():
    program, screenshots = sys.argv[1], sys.argv[2]
    with Desktop(screenshots) as desktop:
        story = Story(desktop)
        support = os.path.dirname(desktop.data_folder)
        shelf = os.path.join(support, "Ovelmere-PreRestore-2026-01-31-090500")
        staging = os.path.join(support, "Ovelmere-RestoreStaging")
        marker = os.path.join(support, "Ovelmere-RestoreSwap.marker")

        def quit_cleanly(run):
            status = run.quit_from_menu()
            if status != 0:
                raise StepFailed("the program ended with status %d:\n%s" % (status, run.log_tail()))

        def finish(run):
            if run.process.poll() is None:
                run.process.kill()
                run.process.wait()

        run = desktop.launch(program)
        story.step("A first launch makes the catalogue", lambda: (run.find("page tab", "Photos", timeout=30),
                                                                  quit_cleanly(run)))
        finish(run)

        # Armed, but the swap never began: the backup is still all in staging.
        write(os.path.join(staging, "appdata", "catalogue.db"), "the backup's catalogue")
        write(marker, marker_text(desktop, 0, shelf, staging))
        run = desktop.launch(program)

        def did_not_start():
            run.find("alert", "The restore didn't start", timeout=30)
            run.press(run.find("push button", "OK"))
            run.find("page tab", "Photos", timeout=30)
            if os.path.exists(marker):
                raise StepFailed("the marker of a restore that never began was kept")
            if os.path.exists(staging):
                raise StepFailed("the staging folder of a restore that never began was kept")
            quit_cleanly(run)

        story.step("A restore that never began is reported and the launch goes on", did_not_start)
        finish(run)

        # Stopped after step 3: the live data is on the shelf, the backup still in staging.
        write(os.path.join(staging, "appdata", "catalogue.db"), "the backup's catalogue")
        os.makedirs(shelf)
        os.rename(desktop.data_folder, os.path.join(shelf, "appdata"))
        write(marker, marker_text(desktop, 3, shelf, staging))
        run = desktop.launch(program)

        def interrupted():
            run.find("alert", "A restore was interrupted", timeout=30)
            run.press(run.find("push button", "Quit"))
            status = run.wait_for_end()
            if status != 0:
                raise StepFailed("the program ended with status %d:\n%s" % (status, run.log_tail()))
            if os.path.exists(os.path.join(desktop.data_folder, "catalogue.db")):
                raise StepFailed("a catalogue was made over the half-swapped data")
            for kept in (marker, os.path.join(shelf, "appdata", "catalogue.db"),
                         os.path.join(staging, "appdata", "catalogue.db")):
                if not os.path.exists(kept):
                    raise StepFailed("%s was not kept" % kept)

        story.step("An interrupted restore stops the launch with the catalogue unopened", interrupted)
        finish(run)
        return story.finish()


if __name__ == "__main__":
    sys.exit(main())
