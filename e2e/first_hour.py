#!/usr/bin/python3
"""A photographer's first hour with the real program, driven only through what the accessibility
bus shows and the keyboard, on a private desktop. Each step saves a screenshot.

Usage: first_hour.py PROGRAM SCREENSHOT_FOLDER"""

import base64
import os
import sys

from desktop import Desktop, StepFailed
from story import Story


# A 16 x 12 black JPEG, small enough to carry here.
TINY_JPEG = base64.b64decode(
    "/9j/4QC8RXhpZgAASUkqAAgAAAAGABIBAwABAAAAAQAAABoBBQABAAAAVgAAABsBBQABAAAAXgAAACgBAwABAAAAAgAAABMCAwABAAAAAQAAAGmH"
    "BAABAAAAZgAAAAAAAAA4YwAA6AMAADhjAADoAwAABgAAkAcABAAAADAyMTABkQcABAAAAAECAwAAoAcABAAAADAxMDABoAMAAQAAAP//AAACoAQA"
    "AQAAABAAAAADoAQAAQAAAAwAAAAAAAAA/9sAQwAQCwwODAoQDg0OEhEQExgoGhgWFhgxIyUdKDozPTw5Mzg3QEhcTkBEV0U3OFBtUVdfYmdoZz5N"
    "cXlwZHhcZWdj/8AACwgADAAQAQERAP/EAB8AAAEFAQEBAQEBAAAAAAAAAAABAgMEBQYHCAkKC//EALUQAAIBAwMCBAMFBQQEAAABfQECAwAEEQUS"
    "ITFBBhNRYQcicRQygZGhCCNCscEVUtHwJDNicoIJChYXGBkaJSYnKCkqNDU2Nzg5OkNERUZHSElKU1RVVldYWVpjZGVmZ2hpanN0dXZ3eHl6g4SF"
    "hoeIiYqSk5SVlpeYmZqio6Slpqeoqaqys7S1tre4ubrCw8TFxsfIycrS09TV1tfY2drh4uPk5ebn6Onq8fLz9PX29/j5+v/aAAgBAQAAPwDz+iii"
    "v//Z")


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

        def import_a_folder():
            folder = os.path.join(desktop.environment["HOME"], "Pictures", "Trip")
            os.makedirs(folder)
            names = ["IMG_0001.jpg", "IMG_0002.jpg", "it's a \"quoted\" café.jpg"]
            for name in names:
                with open(os.path.join(folder, name), "wb") as photo:
                    photo.write(TINY_JPEG)
            run.choose_menu_item("File", "Import…")
            chooser = run.window("Choose photos and folders to import")
            field = run._search(chooser, "text", "File name", True)
            if field is None:
                raise StepFailed("the import panel has no File name field:\n" + run.describe())
            field.queryEditableText().setTextContents(folder)
            run.press(run._search(chooser, "push button", "Import", True))
            run.window_gone("Choose photos and folders to import")
            for name in names:
                run.find("list item", name, timeout=30)  # the gallery shows what was imported
            unnamed = run.unnamed_controls()
            if unnamed:
                raise StepFailed("controls without an accessible name after the import: %s\n%s" % (unnamed, run.describe()))

        def quit_from_menu():
            run.choose_menu_item("File", "Quit Ovelmere")
            status = run.wait_for_end()
            if status != 0:
                raise StepFailed("the program ended with status %d:\n%s" % (status, run.log_tail()))

        story.step("First launch", first_launch, run)
        story.step("Browse and Photos tabs", switch_tabs, run)
        story.step("Logging and Processing Status windows", open_logging_and_processing_status, run)
        story.step("Import a folder with File > Import", import_a_folder, run)
        story.step("Quit from the menu", quit_from_menu)
        return story.finish()


if __name__ == "__main__":
    sys.exit(main())
