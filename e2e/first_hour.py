#!/usr/bin/python3
"""A photographer's first hour with the real program, driven only through what the accessibility
bus shows and the keyboard, on a private desktop. Each step saves a screenshot.

Usage: first_hour.py PROGRAM SCREENSHOT_FOLDER PHOTO_WRITER"""

import hashlib
import os
import subprocess
import sys
import time

from desktop import Desktop, StepFailed
from story import Story


def write_photos(writer, folder):
    """Writes the photographer's folder; answers {file name: (year, camera model)}."""
    listing = subprocess.run([writer, folder], check=True, capture_output=True, text=True).stdout
    written = {}
    for line in listing.splitlines():
        name, year, model = line.split("\t")
        written[name] = (int(year), model)
    return written


def gallery_names(run, pages):
    """Every tile's name over the gallery's pages, from page 1 on. The end of an import takes the
    gallery back to page 1, so a walk that is sent back starts again, as a person would."""
    for attempt in range(3):
        names = []
        try:
            for page in range(1, pages + 1):
                run.find("label", "Page %d of %d" % (page, pages), timeout=30 if page == 1 else 15)
                names += run.children_names(run.find("list", "Photos"))
                if page < pages:
                    run.press(run.find("push button", "Next Page"))
            return names
        except StepFailed:
            if attempt == 2 or not names:
                raise
            run.find("label", "Page 1 of %d" % pages, timeout=30)


def file_digest(path):
    with open(path, "rb") as data:
        return hashlib.sha256(data.read()).hexdigest()


def pages_for(count, per_page=50):
    return max(1, (count + per_page - 1) // per_page)


def main():
    program, screenshots, writer = sys.argv[1], sys.argv[2], sys.argv[3]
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
            unnamed = run.unnamed_controls()
            if unnamed:
                raise StepFailed("the Browse tab has controls without an accessible name: %s\n%s" %
                                 (unnamed, run.describe()))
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

        folder = os.path.join(desktop.environment["HOME"], "Pictures", "Two years")
        written = {}
        marked = "IMG_0196.jpg"
        marks = "Picked, red label, 3 stars"

        def import_a_folder():
            written.update(write_photos(writer, folder))
            run.choose_menu_item("File", "Import…")
            chooser = run.window("Select directories or files to import")
            field = run._search(chooser, "text", "File name", True)
            if field is None:
                raise StepFailed("the import panel has no File name field:\n" + run.describe())
            field.queryEditableText().setTextContents(folder)
            run.press(run._search(chooser, "push button", "Import", True))
            run.window_gone("Select directories or files to import")
            shown = gallery_names(run, pages_for(len(written)))
            if sorted(shown) != sorted(written):
                raise StepFailed("the gallery's tiles are not one per file: missing %s, unexpected %s" %
                                 (sorted(set(written) - set(shown)), sorted(set(shown) - set(written))))
            run.press(run.find("push button", "Previous Page"))
            cache = desktop.environment["XDG_CACHE_HOME"]
            deadline = time.monotonic() + 240  # a loaded machine builds them slowly
            while True:
                thumbnails = [name for root, _, names in os.walk(cache) if "thumbnails" in root
                              for name in names if name.endswith(".png")]
                if len(thumbnails) == len(written) or time.monotonic() > deadline:
                    break
                time.sleep(0.5)
            if len(thumbnails) != len(written):
                raise StepFailed("the thumbnail cache holds %d PNGs for %d files" % (len(thumbnails), len(written)))
            unnamed = run.unnamed_controls()
            if unnamed:
                raise StepFailed("controls without an accessible name after the import: %s\n%s" % (unnamed, run.describe()))

        def open_query_sheet():
            run.press(run.find("push button", "Query"))
            sheet = run.window("Query")
            unnamed = run.unnamed_controls()
            if unnamed:
                raise StepFailed("the Query sheet has controls without an accessible name: %s\n%s" %
                                 (unnamed, run.describe()))
            return sheet

        def query_one_camera():
            sheet = open_query_sheet()
            add = run._search(sheet, "push button", "Add condition", True)
            # The field menu is a popup, which the accessibility bus does not list: chosen by keyboard.
            run.press(add, ("SetFocus",))
            window = run.top_window("Query")
            run.type_keys(window, "space")
            for _ in range(12):  # Camera Model is the twelfth field
                run.type_keys(window, "Down")
            run.type_keys(window, "Return")
            run.find("push button", "Condition field: Camera Model")
            run._search(sheet, "text", "Value", True).queryEditableText().setTextContents("H2")
            run.press(run.find("push button", "Add"))
            run.find("push button", "Condition: Camera is H2")
            run.press(run.find("push button", "Save Query…"))
            run.find("text", "Query name").queryEditableText().setTextContents("Halvard only")
            run.press(run.find("push button", "Save"))
            run.find("label", "Saved as “Halvard only”")
            run.press(run.find("push button", "Search"))
            run.window_gone("Query")
            wanted = sorted(name for name, (_, model) in written.items() if model == "H2")
            shown = sorted(gallery_names(run, pages_for(len(wanted))))
            if shown != wanted:
                raise StepFailed("the camera query shows %d tiles, not the %d from that camera: unexpected %s" %
                                 (len(shown), len(wanted), sorted(set(shown) - set(wanted))))
            run.press(run.find("push button", "Clear the query"))
            run.find("label", "Page 1 of %d" % pages_for(len(written)))

        def date_tree_years():
            run.press(run.find("push button", "Show Dates"))
            run.press(run.find("push button", "Show Detail"))
            for year in sorted({year for year, _ in written.values()}):
                count = sum(1 for y, _ in written.values() if y == year)
                run.find("table cell", "%d (%d)" % (year, count))
            run.find("table cell", "All Photos (%d)" % len(written))
            run.press(run.find("page tab", "Browse"))
            images = "%d images" % len(written) if len(written) < 1000 else "{:,} images".format(len(written))
            run.find("label", images)
            # The Browse tab's own query header: its Description Search field, and Refresh reads the page again.
            run.find("text", "Description Search")
            run.press(run.find("push button", "Refresh"))
            run.find("label", images)
            unnamed = run.unnamed_controls()
            run.press(run.find("page tab", "Photos"))
            if unnamed:
                raise StepFailed("controls without an accessible name with the side panels open: %s\n%s" %
                                 (unnamed, run.describe()))

        def mark_a_photo():
            run.click(run.find("list item", marked))
            window = run.top_window("Ovelmere")
            for key in ("3", "p", "6"):  # three stars, pick, red label
                run.type_keys(window, key)
            deadline = time.monotonic() + 10
            while not run.find("list item", marked).description.startswith(marks):
                if time.monotonic() > deadline:
                    raise StepFailed("the tile reads \"%s\", not its marks \"%s\"" %
                                     (run.find("list item", marked).description, marks))
                time.sleep(0.2)

        def copy_to_a_folder():
            destination = os.path.join(desktop.environment["HOME"], "Copies")
            os.makedirs(destination)
            run.press(run.find("page tab", "Browse"))
            run.press(run.find("push button", "Select All"))
            run.find("label", "%d selected" % len(written) if len(written) < 1000 else "{:,} selected".format(len(written)))
            # The row menu is a popup the accessibility bus does not list: opened with the mouse, chosen by keyboard.
            run.click(run.find("table cell", "File Name: " + marked), 3)
            window = run.top_window("Ovelmere")
            # past Create Stack, Collection… and Find Photos Like This One to Copy without duplicates
            for key in ("Down", "Down", "Down", "Down", "Return"):
                run.type_keys(window, key)
            chooser = run.window("Select a destination folder to copy photos to")
            run._search(chooser, "text", "Directory:", True).queryEditableText().setTextContents(destination)
            run.press(run._search(chooser, "push button", "Copy Here", True))
            run.window_gone("Select a destination folder to copy photos to")
            originals = sorted(file_digest(os.path.join(folder, name)) for name in written)
            deadline = time.monotonic() + 120
            def finished_copies():
                # Files still being written sit in a hidden staging folder and are renamed into place.
                found = []
                for root, folders, names in os.walk(destination):
                    folders[:] = [f for f in folders if not f.startswith(".")]
                    for name in names:
                        try:
                            found.append(file_digest(os.path.join(root, name)))
                        except FileNotFoundError:
                            pass
                return sorted(found)

            while True:
                copies = finished_copies()
                if copies == originals:
                    break
                if time.monotonic() > deadline:
                    raise StepFailed("the folder holds %d files, %d of them byte-identical to the %d originals" %
                                     (len(copies), len(set(copies) & set(originals)), len(originals)))
                time.sleep(0.5)
            run.press(run.find("page tab", "Photos"))

        edited = []

        def edit_and_save_a_photo():
            page = run.children_names(run.find("list", "Photos"))
            name = next(n for n in page if n.endswith(".jpg") and written.get(n, (0, "H2"))[1] != "H2")
            # The tile menu is a popup the accessibility bus does not list: opened with the mouse,
            # its first item, "Open in Ovelmere Editor…", chosen by keyboard.
            run.click(run.find("list item", name), 3)
            window = run.top_window("Ovelmere")
            for key in ("Down", "Return"):
                run.type_keys(window, key)
            title = "Edit — " + name
            editor = run.window(title, timeout=30)
            photo = run.named(editor, "Photo")
            if photo is None:
                raise StepFailed("the editor shows no photo:\n" + run.describe())
            tone = run._search(editor, "push button", "Tone", True) or run._search(editor, "toggle button", "Tone", True)
            if tone is None:
                raise StepFailed("the editor has no Tone section:\n" + run.describe())
            run.press(tone)
            exposure = run.find("slider", "Exposure", timeout=30)
            import pyatspi
            deadline = time.monotonic() + 60
            while not exposure.getState().contains(pyatspi.STATE_ENABLED):
                if time.monotonic() > deadline:
                    raise StepFailed("the editor's sliders stayed unavailable: the photo never loaded")
                time.sleep(0.25)
            unnamed = run.unnamed_controls()
            if unnamed:
                raise StepFailed("the editor has controls without an accessible name: %s\n%s" % (unnamed, run.describe()))

            def settled():
                """The preview once two looks half a second apart agree (the sharper render lands late)."""
                last = run.pixels(photo)
                deadline = time.monotonic() + 30
                while True:
                    time.sleep(0.5)
                    now = run.pixels(photo)
                    if now == last or time.monotonic() > deadline:
                        return now
                    last = now

            def difference(a, b):
                step = 97  # a sample of the bytes is enough to tell a brighter preview from the same one
                return sum(abs(x - y) for x, y in zip(a[::step], b[::step])) / max(1, len(a[::step]))

            def wait_for(wanted, close, what):
                deadline = time.monotonic() + 30
                while True:
                    now = settled()
                    if (difference(now, wanted) < 1.0) == close:
                        return now
                    if time.monotonic() > deadline:
                        raise StepFailed("the preview did not %s (%.1f apart)" % (what, difference(now, wanted)))

            before = settled()
            run.click_at(exposure, 0.8)
            value = exposure.queryValue().currentValue
            if value <= 0:
                raise StepFailed("a click on the Exposure slider left it at %.2f" % value)
            brighter = wait_for(before, False, "change after the Exposure slider moved")
            desktop.screenshot("editor after the slider moved")
            keys = run.top_window(title)
            run.type_keys(keys, "Control_L", "z")
            wait_for(before, True, "return to the photo as it was after Undo")
            if exposure.queryValue().currentValue != 0:
                raise StepFailed("after Undo the Exposure slider reads %.2f" % exposure.queryValue().currentValue)
            run.type_keys(keys, "Control_L", "Shift_L", "z")
            wait_for(brighter, True, "show the edit again after Redo")

            run.press(run._search(editor, "push button", "Save", True))
            panel = run.window("Save Edited Photo")
            saved = os.path.join(folder, name[:-4] + " edited.jpg")
            deadline = time.monotonic() + 15
            while True:
                # The file dialog names its field by its label, "File name:".
                field = run._search(panel, "text", "File name:", True) or run._search(panel, "text", "File name", True)
                if field is not None:
                    break
                if time.monotonic() > deadline:
                    raise StepFailed("the save panel has no File name field:\n" + run.describe())
                time.sleep(0.2)
            field.queryEditableText().setTextContents(saved)
            run.press(run._search(panel, "push button", "Save", True))
            run.window_gone("Save Edited Photo")
            # The imported folder is not one of the active folders yet: the save asks for access to
            # keep its sidecar and the catalogue there, and a person grants it in the folder panel.
            deadline = time.monotonic() + 120
            while True:
                grant = run._search(run.application(), "push button", "Grant Folder Access…", True)
                tag = run._search(run.application(), "push button", "Skip", True)
                if grant is not None or tag is not None:
                    break
                if time.monotonic() > deadline:
                    raise StepFailed("the save neither asked for folder access nor offered tagging:\n" + run.describe())
                time.sleep(0.25)
            if grant is not None:
                desktop.screenshot("the save asks for folder access")
                run.press(grant)
                run.find("text", "Directory:", timeout=15).queryEditableText().setTextContents(folder)
                run.press(run.find("push button", "Grant Access"))
            # A photo the save catalogued is offered for tagging; this one is skipped.
            run.press(run.find("push button", "Skip", timeout=120))
            run.wait_until_gone("push button", "Skip")  # a window under a sheet ignores a close
            with open(saved, "rb") as data:
                written_bytes = data.read()
            if not (written_bytes.startswith(b"\xff\xd8") and written_bytes.rstrip(b"\0").endswith(b"\xff\xd9")):
                raise StepFailed("the saved file %s is not a whole JPEG (%d bytes)" % (saved, len(written_bytes)))
            run.request_close(run.top_window(title))
            run.window_gone(title, timeout=30)
            edited.append(os.path.basename(saved))
            # The gallery takes the new photo in as the catalogue announces it.
            pages = pages_for(len(written) + 1)
            deadline = time.monotonic() + 60
            while True:
                shown = gallery_names(run, pages)
                for page in range(pages, 1, -1):
                    run.find("label", "Page %d of %d" % (page, pages))
                    run.press(run.find("push button", "Previous Page"))
                if sorted(shown) == sorted(list(written) + edited):
                    break
                if time.monotonic() > deadline:
                    raise StepFailed("after the save the gallery shows %d tiles, %s among them; new: %s" %
                                     (len(shown), edited[0] if edited[0] in shown else "not " + edited[0],
                                      sorted(set(shown) - set(written))))
                time.sleep(1)

        def quit_and_launch_again():
            status = run.quit_from_menu()
            if status != 0:
                raise StepFailed("the program ended with status %d:\n%s" % (status, run.log_tail()))
            relaunched.append(desktop.launch(program))
            relaunched[0].find("label", "Page 1 of %d" % pages_for(len(written) + len(edited)), timeout=30)

        relaunched = []

        def marks_and_query_kept():
            again = relaunched[0]
            said = again.find("list item", marked).description
            if not said.startswith(marks):
                raise StepFailed("after a relaunch the tile reads \"%s\", not \"%s\"" % (said, marks))
            again.press(again.find("push button", "Query"))
            sheet = again.window("Query")
            again.press(again._search(sheet, "check box", "Saved", True))
            window = again.top_window("Query")
            again.type_keys(window, "Down")
            again.type_keys(window, "Return")
            again.find("push button", "Query: Camera is H2", timeout=15)
            wanted = sorted(name for name, (_, model) in written.items() if model == "H2")
            shown = sorted(gallery_names(again, pages_for(len(wanted))))
            if shown != wanted:
                raise StepFailed("the saved query shows %d tiles, not the %d from that camera" % (len(shown), len(wanted)))

        def quit_from_menu():
            last = relaunched[0] if relaunched else run
            status = last.quit_from_menu()
            if status != 0:
                raise StepFailed("the program ended with status %d:\n%s" % (status, last.log_tail()))

        story.step("First launch", first_launch, run)
        story.step("Browse and Photos tabs", switch_tabs, run)
        story.step("Logging and Processing Status windows", open_logging_and_processing_status, run)
        story.step("Import a folder with File > Import", import_a_folder, run)
        story.step("Query one camera and save the query", query_one_camera, run)
        story.step("The date tree counts both years", date_tree_years, run)
        story.step("Rate, flag and label a photo", mark_a_photo, run)
        story.step("Copy every photo to a folder", copy_to_a_folder, run)
        story.step("Edit a photo, undo, redo and save it as JPEG", edit_and_save_a_photo, run)
        story.step("Quit and launch again", quit_and_launch_again)
        story.step("Marks and the saved query are kept", marks_and_query_kept,
                   relaunched[0] if relaunched else None)
        story.step("Quit from the menu", quit_from_menu)
        return story.finish()


if __name__ == "__main__":
    sys.exit(main())
