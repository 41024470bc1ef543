#!/usr/bin/python3
"""A new photographer looks around a small library, as a person does, through what the
accessibility bus shows, the mouse and the keyboard: the Both / Stills / Videos control, Select All
from the Edit menu, the date tree's counts, the detail panel and its menu, the page bar in a narrow
window, the Browse table's columns, File > Sync Changed Folders, the text size buttons in Settings,
the Restore list after a backup, the editor's save panel, Help > About and the Logging window.
Each step saves a screenshot.

Usage: new_photographer.py PROGRAM SCREENSHOT_FOLDER PHOTO_WRITER VERSION"""

import glob
import os
import re
import shutil
import subprocess
import sys
import time

from desktop import Desktop, StepFailed
from first_hour import gallery_names, pages_for
from story import Story

JPEGS = 60  # with the PNG, DNG, HEIF and MP4: more than one gallery page of 50


def write_photos(writer, folder, count):
    """Writes `count` JPEGs and the other kinds into `folder`; answers {name: (year, model)}."""
    listing = subprocess.run([writer, folder, str(count)], check=True, capture_output=True, text=True).stdout
    written = {}
    for line in listing.splitlines():
        name, year, model = line.split("\t")
        written[name] = (int(year), model)
    return written


def extents(node):
    import pyatspi
    return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)


def inside(inner, outer):
    return (inner.x >= outer.x and inner.y >= outer.y and inner.x + inner.width <= outer.x + outer.width
            and inner.y + inner.height <= outer.y + outer.height)


def checked(node):
    import pyatspi
    return node.getState().contains(pyatspi.STATE_CHECKED)


def showing(node):
    import pyatspi
    return node.getState().contains(pyatspi.STATE_SHOWING)


def descendants(node, role):
    found = []
    try:
        if node.getRoleName() == role:
            found.append(node)
        for index in range(node.childCount):
            found += descendants(node.getChildAtIndex(index), role)
    except Exception:
        pass
    return found


def blueness(run, node):
    """How much bluer than red the screen is under `node`, on average: a chosen segment's fill."""
    data = run.pixels(node)  # BGRX
    pixels = len(data) // 4
    return (sum(data[0::4]) - sum(data[2::4])) / max(1, pixels)


def stands_out(run, chosen, others):
    """Fails unless the chosen segment is drawn unlike the others, so the eye can tell it too."""
    fill = blueness(run, chosen)
    plain = max(blueness(run, other) for other in others)
    if fill < plain + 30:
        raise StepFailed("the chosen \"%s\" is drawn like the others (blueness %.0f against %.0f)" %
                         (chosen.name, fill, plain))


def wait_for(what, condition, timeout=30):
    deadline = time.monotonic() + timeout
    while True:
        answer = condition()
        if answer:
            return answer
        if time.monotonic() > deadline:
            raise StepFailed(what)
        time.sleep(0.25)


def main():
    program, screenshots, writer, version = sys.argv[1:5]
    for old in glob.glob(os.path.join(screenshots, "*.png")):  # the pictures show this run only
        os.remove(old)
    with Desktop(screenshots) as desktop:
        story = Story(desktop)
        run = desktop.launch(program)
        home = desktop.environment["HOME"]
        folder = os.path.join(home, "Pictures", "Weekend")
        written = {}
        backups = os.path.join(home, "Backups")

        def shown_window(name, timeout=15):
            """The program's window `name` once it shows (a closed one stays listed, hidden)."""
            return wait_for("no window named \"%s\" shows:\n%s" % (name, run.describe()),
                            lambda: next((w for shown, w in run._windows() if shown == name and showing(w)), None),
                            timeout)

        def window_hidden(name, timeout=15):
            wait_for("the window \"%s\" still shows" % name,
                     lambda: all(shown != name or not showing(w) for shown, w in run._windows()), timeout)

        def choose_by_mouse(menu, item):
            """Opens the menu bar's `menu` with a click and clicks `item`: for an item that opens a
            modal dialog, which leaves a pressed action unanswered until the dialog closes."""
            bar = run.find("menu bar", showing=False)
            entry = next(bar.getChildAtIndex(i) for i in range(bar.childCount) if bar.getChildAtIndex(i).name == menu)
            run.click(entry)
            found = wait_for("the %s menu did not open on \"%s\"" % (menu, item),
                             lambda: (lambda n: n if n is not None and showing(n) else None)(
                                 run._search(entry, "menu item", item, False)), 10)
            time.sleep(0.3)  # the menu settles where it opened
            run.click(found)

        def tiles():
            """The gallery page's tile names; a page being replaced while it is read is read again,
            for 15 s at the most."""
            deadline = time.monotonic() + 15
            while True:
                try:
                    return run.children_names(run.find("list", "Photos", timeout=2))
                except (AttributeError, StepFailed):
                    if time.monotonic() > deadline:
                        raise
                    time.sleep(0.25)

        def import_a_small_library():
            written.update(write_photos(writer, folder, JPEGS))
            run.find("page tab", "Photos", timeout=30)
            run.choose_menu_item("File", "Import…")
            chooser = run.window("Select directories or files to import")
            run._search(chooser, "text", "File name", True).queryEditableText().setTextContents(folder)
            run.press(run._search(chooser, "push button", "Import", True))
            run.window_gone("Select directories or files to import")
            shown = gallery_names(run, pages_for(len(written)))
            if sorted(shown) != sorted(written):
                raise StepFailed("the gallery's tiles are not one per file: missing %s, unexpected %s" %
                                 (sorted(set(written) - set(shown)), sorted(set(shown) - set(written))))
            run.press(run.find("push button", "First Page"))
            run.find("label", "Page 1 of 2")
            # the pictures look as they will once every thumbnail is built
            cache = desktop.environment["XDG_CACHE_HOME"]
            wait_for("the thumbnails were not all built", lambda: len(
                [name for root, _, names in os.walk(cache) if "thumbnails" in root
                 for name in names if name.endswith(".png")]) >= len(written), 120)

        def only_the_video():
            videos = sorted(name for name in written if name.endswith(".mp4"))
            run.click(run.find("check box", "Videos"))
            wait_for("after Videos the gallery does not show only %s" % videos, lambda: sorted(tiles()) == videos)
            segments = {name: checked(run.find("check box", name)) for name in ("Both", "Stills", "Videos")}
            if segments != {"Both": False, "Stills": False, "Videos": True}:
                raise StepFailed("the media segments read %s after Videos was chosen" % segments)
            stands_out(run, run.find("check box", "Videos"), [run.find("check box", n) for n in ("Both", "Stills")])

        def stills_then_both():
            run.click(run.find("check box", "Stills"))
            wait_for("after Stills the gallery still shows a video",
                     lambda: tiles() and not any(name.endswith(".mp4") for name in tiles()))
            run.click(run.find("check box", "Both"))
            run.find("label", "Page 1 of 2", timeout=30)
            if not checked(run.find("check box", "Both")) or checked(run.find("check box", "Stills")):
                raise StepFailed("after Both the Stills segment still reads as chosen")

        def select_all_from_the_menu():
            run.choose_menu_item("Edit", "Select All")
            # Edit's copy commands count the selection: every page's photos, not the 50 shown.
            counted = "Copy (%d)" % len(written)
            wait_for("after Select All the Edit menu has no \"%s\":\n%s" % (counted, run.describe()),
                     lambda: run._search(run.find("menu bar", showing=False), "menu item", counted, False))

        def date_tree_counts():
            run.press(run.find("push button", "Show Dates"))
            run.find("table cell", "All Photos (%d)" % len(written))
            for year in sorted({year for year, _ in written.values()}):
                run.find("table cell", "%d (%d)" % (year, sum(1 for y, _ in written.values() if y == year)))

        marked = []

        def detail_panel():
            # A photo clicked while the panel is closed is the one the panel shows when it opens.
            name = next(n for n in tiles() if n.endswith(".jpg"))
            marked.append(name)
            run.click(run.find("list item", name))
            run.press(run.find("push button", "Show Detail"))
            model = written[name][1]
            run.find("label", "Model: " + model)
            run.find("label", "Dimensions: 160 × 120")

        def detail_panel_menu():
            # The panel's menu is a popup the accessibility bus does not list: opened with the mouse,
            # Set Rating > three stars chosen by keyboard, read back from the tile.
            run.click(run.find("filler", "Picture"), 3)
            time.sleep(0.5)
            desktop.screenshot("the detail panel's menu")
            window = run.top_window("Ovelmere")
            # past Open in Ovelmere Editor…, Open, Open With, Reveal in the file manager, Find Photos Like
            # This One, Set Flag and Set Color Label; then No Rating, ★ and ★★ to ★★★
            for key in ["Down"] * 8 + ["Right", "Down", "Down", "Down", "Return"]:
                run.type_keys(window, key)
            wait_for("the detail panel's Set Rating did not give %s three stars" % marked[0],
                     lambda: run.find("list item", marked[0]).description.startswith("3 stars"), 10)

        geometry = []

        def narrow_window():
            run.press(run.find("push button", "Hide Detail"))  # the Dates panel stays open
            window = run.top_window("Ovelmere")
            box = window.get_geometry()
            geometry.append((box.width, box.height))
            # what dragging the window's edge does: asked for 1,000 px, the window stops at its least width
            window.configure(width=1000)
            desktop.x.sync()
            wait_for("the window did not narrow", lambda: extents(run.find("frame", "Ovelmere")).width < box.width, 10)
            time.sleep(1)  # the layout follows the new width
            bar, pages, size = (extents(run.find("filler", name)) for name in ("Page bar", "Pages", "Thumbnail size"))
            frame = extents(run.find("frame", "Ovelmere"))
            if not inside(bar, frame) or not inside(size, frame):
                raise StepFailed("the page bar %s or its size control %s lies outside the window %s" % (bar, size, frame))
            apart = pages.x + pages.width <= size.x or size.x + size.width <= pages.x or \
                pages.y + pages.height <= size.y or size.y + size.height <= pages.y
            if not apart:
                raise StepFailed("the size control %s is drawn over the page buttons %s" % (size, pages))
            for name in ("First Page", "Previous Page", "Next Page", "Last Page"):
                if not inside(extents(run.find("push button", name)), pages):
                    raise StepFailed("the page button %s is cut off the page bar" % name)
            run.find("label", "Page 1 of 2")

        def browse_columns():
            window = run.top_window("Ovelmere")
            width, height = geometry[0]
            window.configure(width=width, height=height)
            desktop.x.sync()
            run.press(run.find("push button", "Hide Dates"))
            run.press(run.find("page tab", "Browse"))
            run.find("label", "%d images" % len(written), timeout=30)
            table = run.find("table", "Browse results")
            headers = [table.getChildAtIndex(i) for i in range(table.childCount)
                       if table.getChildAtIndex(i).getRoleName() == "table column header"]
            names = [header.name for header in headers]
            for wanted in ("Photo", "File Name", "Focal Length", "Aperture", "Shutter", "ISO", "Date", "Rating",
                           "Flag", "Color"):
                if wanted not in names:
                    raise StepFailed("the Browse table has no %s column: %s" % (wanted, names))
            room = extents(table)
            cut = [header.name for header in headers if not inside(extents(header), room)]
            if cut:
                raise StepFailed("the Browse table's columns %s run past its edge" % cut)
            run.find("table cell", "File Name: " + marked[0])
            run.find("table cell", "Rating: ★★★")
            dates = [cell.name for cell in descendants(table, "table cell") if cell.name.startswith("Date: ")]
            if not dates or not all(re.fullmatch(r"Date: \d{4}.\d\d.\d\d \d\d:\d\d:\d\d", d) for d in dates):
                raise StepFailed("the Date column reads %s" % dates[:3])

        def sync_changed_folders():
            # Two photos added on disk since the import, then File > Sync Changed Folders. They are
            # the fifth and sixth of a run of seven, dated in 2024 where the library's are from 2023,
            # so neither is a copy of a photo already there.
            later = os.path.join(home, "Later")
            write_photos(writer, later, 7)
            for number, name in enumerate(("IMG_0005.jpg", "IMG_0006.jpg"), 1):
                shutil.move(os.path.join(later, name), os.path.join(folder, "Later_%d.jpg" % number))
            run.choose_menu_item("File", "Sync Changed Folders")
            run.find("label", "%d images" % (len(written) + 2), timeout=90)
            # The count can come before the table's page is read again, as a person sees it.
            deadline = time.monotonic() + 30
            while True:
                table = run.find("table", "Browse results")
                cells = {cell.name for cell in descendants(table, "table cell")}
                if {"File Name: Later_1.jpg", "File Name: Later_2.jpg"} <= cells:
                    break
                if time.monotonic() > deadline:
                    raise StepFailed("after the sync the Browse table lists no Later_1.jpg and Later_2.jpg")
                time.sleep(0.5)

        def nothing_left_to_sync():
            run.choose_menu_item("File", "Sync Changed Folders")
            alert = run.find("alert", "No folder changes to sync", timeout=30)
            desktop.screenshot("nothing left to sync")
            run.press(run._search(alert, "push button", "OK", True))
            run.wait_until_gone("alert", "No folder changes to sync")
            run.press(run.find("page tab", "Photos"))

        def text_size_buttons():
            run.choose_menu_item("Edit", "Settings…")
            settings = shown_window("Settings")
            before = extents(run.find("check box", "Both"))
            run.click(run._search(settings, "check box", "Large", True))
            wait_for("the query header kept its size after Large",
                     lambda: extents(run.find("check box", "Both")).height > before.height, 10)
            sizes = {name: checked(run._search(settings, "check box", name, True))
                     for name in ("Small", "Medium", "Large", "Extra Large")}
            if sizes != {"Small": False, "Medium": False, "Large": True, "Extra Large": False}:
                raise StepFailed("the text size buttons read %s after Large was chosen" % sizes)
            stands_out(run, run._search(settings, "check box", "Large", True),
                       [run._search(settings, "check box", n, True) for n in ("Small", "Medium", "Extra Large")])

        def restore_list():
            settings = shown_window("Settings")
            run.click(run._search(settings, "check box", "Small", True))
            wait_for("Small did not become the chosen text size",
                     lambda: checked(run._search(settings, "check box", "Small", True)), 10)
            os.makedirs(backups)
            run.choose_menu_item("File", "Back Up Catalog…")
            chooser = run.window("Choose Backup Folder")
            run._search(chooser, "text", "Folder", True).queryEditableText().setTextContents(backups)
            run.press(run._search(chooser, "push button", "Choose", True))
            run.find("alert", "Catalog only backup complete", timeout=60)
            run.press(run.find("push button", "OK"))
            archive = os.path.basename(glob.glob(os.path.join(backups, "Ovelmere-Backup-*.zip"))[0])
            # the Settings window made taller and moved aside, as a person drags it
            run.top_window("Settings").configure(x=960, y=0, width=950, height=1070)
            desktop.x.sync()
            run.press(run._search(settings, "page tab", "Backup", True))
            backups_list = wait_for("the Restore list does not show", lambda: run._search(settings, "list", "Backups", True))
            row = wait_for("the Restore list shows no %s:\n%s" % (archive, run.describe()),
                           lambda: next((backups_list.getChildAtIndex(i) for i in range(backups_list.childCount)
                                         if backups_list.getChildAtIndex(i).name == archive), None))
            if not inside(extents(row), extents(backups_list)):
                raise StepFailed("the Restore list's row %s runs past the list %s" %
                                 (extents(row), extents(backups_list)))
            desktop.screenshot("the Restore list")
            run.request_close(run.top_window("Settings"))
            window_hidden("Settings")

        def editor_save_panel():
            name = next(n for n in tiles() if n.endswith(".jpg"))
            # The tile menu is a popup: opened with the mouse, "Open in Ovelmere Editor…" by keyboard.
            run.click(run.find("list item", name), 3)
            window = run.top_window("Ovelmere")
            for key in ("Down", "Return"):
                run.type_keys(window, key)
            title = "Edit — " + name
            editor = run.window(title, timeout=30)
            run.press(wait_for("the editor shows no Save button", lambda: run._search(editor, "push button", "Save", True)),
                      timeout=60)
            panel = run.window("Save Edited Photo")
            files = wait_for("the save panel lists no files", lambda: run._search(panel, "tree", "Files", True))
            room = extents(files)
            # rows wholly in view: the panel has room for a dozen files or more

            def in_view():
                rows = [cell for cell in descendants(files, "table cell")
                        if cell.name.endswith(".jpg") and showing(cell) and inside(extents(cell), room)]
                return rows if len(rows) >= 12 else None

            rows = wait_for("the save panel shows fewer than a dozen of the folder's files", in_view, 15)
            desktop.screenshot("the editor's save panel with %d files in view" % len(rows))
            run.press(run._search(panel, "push button", "Cancel", True))
            run.window_gone("Save Edited Photo")
            run.request_close(run.top_window(title))
            run.window_gone(title, timeout=30)

        def about_shows_the_version():
            choose_by_mouse("Help", "About Ovelmere")
            about = run.find("alert", "About Ovelmere", timeout=15)
            text = " ".join(label.name for label in descendants(about, "label"))
            if "Version " + version not in text:
                raise StepFailed("the About box reads \"%s\", without \"Version %s\"" % (text, version))
            desktop.screenshot("About Ovelmere")
            run.press(run._search(about, "push button", "OK", True))
            run.wait_until_gone("alert", "About Ovelmere")

        def logging_shows_the_import():
            run.choose_menu_item("View", "Logging")
            logging = shown_window("Logging")
            operations = wait_for("the Logging window has no Operations table",
                                  lambda: run._search(logging, "table", "Operations", True))

            def import_row():
                cells = [cell.name for cell in descendants(operations, "table cell")]
                for index, cell in enumerate(cells):
                    if cell == "Operation: File Import" and \
                            "Outcome: Completed" in cells[index:index + 5] and \
                            "Results: %d of %d" % (len(written), len(written)) in cells[index:index + 5]:
                        return True
                return False

            wait_for("the Logging window shows no completed File Import of %d files:\n%s" %
                     (len(written), run.describe()), import_row, 15)

        def quit_from_menu():
            if any(shown == "Logging" and showing(w) for shown, w in run._windows()):
                run.request_close(run.top_window("Logging"))
                window_hidden("Logging")
            status = run.quit_from_menu()
            if status != 0:
                raise StepFailed("the program ended with status %d:\n%s" % (status, run.log_tail()))

        steps = [
            ("Import a small library", import_a_small_library),
            ("Videos shows only the video", only_the_video),
            ("Stills hides it, Both shows everything again", stills_then_both),
            ("Edit > Select All selects every page", select_all_from_the_menu),
            ("The date tree counts each year", date_tree_counts),
            ("The detail panel opens on the clicked photo", detail_panel),
            ("The detail panel's menu rates the photo", detail_panel_menu),
            ("The page bar fits a narrow window", narrow_window),
            ("The Browse table's columns", browse_columns),
            ("File > Sync Changed Folders adds two new photos", sync_changed_folders),
            ("Sync Changed Folders again: nothing to sync", nothing_left_to_sync),
            ("Settings: the Large text size is chosen and applied", text_size_buttons),
            ("Settings: the Restore list shows the new backup", restore_list),
            ("The editor's save panel has room for a dozen files", editor_save_panel),
            ("Help > About shows the version", about_shows_the_version),
            ("View > Logging shows the import's run", logging_shows_the_import),
        ]
        for title, action in steps:
            # each step builds on the ones before it: the story stops at the first that fails
            if not story.step(title, action, run):
                break
        story.step("Quit from the menu", quit_from_menu)
        if run.process.poll() is None:
            run.process.kill()
        return story.finish()


if __name__ == "__main__":
    sys.exit(main())
