#!/usr/bin/python3
"""A photographer's first hour with the real program, driven only through what the accessibility
bus shows and the keyboard, on a private desktop. Each step saves a screenshot.

Usage: first_hour.py PROGRAM SCREENSHOT_FOLDER"""

import os
import sys

from desktop import Desktop, StepFailed
from story import Story


def main():
    program, screenshots = sys.argv[1], sys.argv[2]
    with Desktop(screenshots) as desktop:
        story = Story(desktop)
        run = desktop.launch(program)

        def first_launch():
            photos = run.find("page tab", "Photos")
            run.find("page tab", "Browse")
            run.find("check box", "Collapse RAW + JPEG")
            run.find("label", "No photos yet.")  # the gallery says why it is empty
            if not os.path.exists(os.path.join(desktop.data_folder, "catalogue.db")):
                raise StepFailed("no catalogue was created in " + desktop.data_folder)
            import pyatspi
            if not photos.getState().contains(pyatspi.STATE_SELECTED):
                raise StepFailed("the Photos tab is not the current one at first launch")
            unnamed = run.unnamed_controls()
            if unnamed:
                raise StepFailed("controls without an accessible name: %s\n%s" % (unnamed, run.describe()))

        def switch_tabs():
            import pyatspi
            run.press(run.find("page tab", "Browse"))
            browse = run.find("page tab", "Browse")
            if not browse.getState().contains(pyatspi.STATE_SELECTED):
                raise StepFailed("pressing Browse did not make it the current tab:\n" + run.describe())
            run.press(run.find("page tab", "Photos"))

        def open_logging_and_processing_status():
            for item in ("Logging", "Processing Status"):
                run.choose_menu_item("View", item)
                run.window(item)
                unnamed = run.unnamed_controls()
                if unnamed:
                    raise StepFailed("the %s window has controls without an accessible name: %s\n%s" %
                                     (item, unnamed, run.describe()))
                desktop.screenshot(item + " window")
                run.request_close(run.top_window(item))
                run.window_gone(item)

        def quit_from_menu():
            run.choose_menu_item("File", "Quit Ovelmere")
            status = run.wait_for_end()
            if status != 0:
                raise StepFailed("the program ended with status %d:\n%s" % (status, run.log_tail()))

        story.step("First launch", first_launch, run)
        story.step("Browse and Photos tabs", switch_tabs, run)
        story.step("Logging and Processing Status windows", open_logging_and_processing_status, run)
        story.step("Quit from the menu", quit_from_menu)
        return story.finish()


if __name__ == "__main__":
    sys.exit(main())
