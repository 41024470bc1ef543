#!/usr/bin/python3
"""Quits the real program each way a person can: File > Quit Ovelmere chosen through the
accessibility bus, Ctrl+Q typed into the window, and the window manager's close request. Each
quit ends the program with status 0, leaves no write-ahead log beside the catalogue and lets the
next launch start.

Usage: quitting.py PROGRAM SCREENSHOT_FOLDER"""

import os
import sys

from desktop import Desktop, StepFailed
from story import Story


def expect_clean_end(run, desktop):
    status = run.wait_for_end()
    if status != 0:
        raise StepFailed("the program ended with status %d:\n%s" % (status, run.log_tail()))
    if os.path.exists(os.path.join(desktop.data_folder, "catalogue.db.wal")):
        raise StepFailed("the catalogue's write-ahead log was left behind")


def main():
    program, screenshots = sys.argv[1], sys.argv[2]
    with Desktop(screenshots) as desktop:
        story = Story(desktop)
        ways = (
            ("Quit from the File menu", lambda run: run.choose_menu_item("File", "Quit Ovelmere")),
            ("Quit with Ctrl+Q", lambda run: run.type_keys(run.top_window("Ovelmere"), "Control_L", "q")),
            ("Quit with the close button", lambda run: run.request_close(run.top_window("Ovelmere"))),
        )
        for title, quit_action in ways:
            run = desktop.launch(program)

            def quit_and_check(run=run, quit_action=quit_action):
                run.find("page tab", "Photos")  # the launch has finished
                quit_action(run)
                expect_clean_end(run, desktop)

            story.step(title, quit_and_check)
            if run.process.poll() is None:
                run.process.kill()
                run.process.wait()
        return story.finish()


if __name__ == "__main__":
    sys.exit(main())
