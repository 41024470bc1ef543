#!/usr/bin/python3
"""File > Reset All App Data and Bookmarks…: Cancel changes nothing; after "Reset and
Quit" the program ends and, once it has, the app data folder, the thumbnail cache and the
preferences file are gone while the user's photos and every other file stay.

Usage: reset.py PROGRAM SCREENSHOT_FOLDER"""

import glob
import os
import sys
import time

from desktop import Desktop, StepFailed
from story import Story


def main():
    program, screenshots = sys.argv[1], sys.argv[2]
    with Desktop(screenshots) as desktop:
        story = Story(desktop)
        env = desktop.environment
        photo = os.path.join(env["HOME"], "Pictures", "keep.jpg")
        os.makedirs(os.path.dirname(photo))
        with open(photo, "wb") as out:
            out.write(b"a photo")
        other_config = os.path.join(env["XDG_CONFIG_HOME"], "Ovelmere", "other-settings.txt")
        thumbnails = os.path.join(env["XDG_CACHE_HOME"], "com.quenmoor.Ovelmere", "thumbnails")
        os.makedirs(thumbnails)
        with open(os.path.join(thumbnails, "a.png"), "wb") as out:
            out.write(b"thumbnail")
        preferences = os.path.join(env["XDG_CONFIG_HOME"], "Ovelmere", "preferences.json")
        run = desktop.launch(program)

        def cancel_first():
            run.find("page tab", "Photos", timeout=30)
            os.makedirs(os.path.dirname(other_config), exist_ok=True)
            with open(other_config, "w") as out:
                out.write("kept")
            run.choose_menu_item("File", "Reset All App Data and Bookmarks…", timeout=60)
            run.find("alert", "Reset all Ovelmere data?", timeout=30)
            run.press(run.find("push button", "Cancel"))
            run.wait_until_gone("alert", "Reset all Ovelmere data?")
            if not os.path.exists(os.path.join(desktop.data_folder, "catalogue.db")):
                raise StepFailed("a cancelled reset deleted the catalogue")

        def reset_and_quit():
            run.choose_menu_item("File", "Reset All App Data and Bookmarks…", timeout=60)
            run.find("alert", "Reset all Ovelmere data?", timeout=30)
            run.press(run.find("push button", "Reset and Quit"))
            status = run.wait_for_end(timeout=30)
            if status != 0:
                raise StepFailed("the program ended with status %d:\n%s" % (status, run.log_tail()))
            scripts = os.path.join(env["TMPDIR"], "ovelmere-reset-*.sh")
            deadline = time.monotonic() + 15
            # The script removes itself last, a moment after the data.
            while time.monotonic() < deadline and (os.path.exists(desktop.data_folder) or os.path.exists(thumbnails)
                                                   or os.path.exists(preferences) or glob.glob(scripts)):
                time.sleep(0.2)
            for gone in (desktop.data_folder, thumbnails, preferences):
                if os.path.exists(gone):
                    raise StepFailed("%s is still there after the reset" % gone)
            for kept in (photo, other_config):
                if not os.path.exists(kept):
                    raise StepFailed("the reset deleted %s" % kept)
            if glob.glob(scripts):
                raise StepFailed("the reset script was left in the temporary folder")

        story.step("A cancelled reset changes nothing", cancel_first)
        story.step("Reset and Quit deletes the data once the program has ended", reset_and_quit)
        if run.process.poll() is None:
            run.process.kill()
            run.process.wait()
        return story.finish()


if __name__ == "__main__":
    sys.exit(main())
