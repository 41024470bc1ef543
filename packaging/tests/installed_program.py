#!/usr/bin/python3
"""Installs the build into a temporary prefix as `cmake --install` does for a person, checks what
desktops read there (the desktop entry, the AppStream metadata, the icon), then starts the
installed program by the command its desktop entry names, on a private desktop, and reads it over
the accessibility bus: Help > About names the version the build carries, and Help > Ovelmere Help
opens a topic read from the installed help folder (one marked there for this run, so a topic read
from the build tree would not pass).

Usage: installed_program.py CMAKE BUILD_FOLDER VERSION SCREENSHOT_FOLDER"""

import configparser
import os
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))

from desktop import Desktop, StepFailed  # noqa: E402
from story import Story  # noqa: E402

DESKTOP_ID = "com.quenmoor.Ovelmere"
PROGRAM_FOLDER = os.path.join("lib", "ovelmere")
MARKED_TOPIC = "finding-by-filename.md"
MARKED_TOPIC_TITLE = "Finding by File Name"


def run_tool(command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise StepFailed("%s failed with status %d:\n%s%s" % (" ".join(command), done.returncode, done.stdout,
                                                            done.stderr))
    return done.stdout + done.stderr


def install(cmake, build, prefix):
    run_tool([cmake, "--install", build, "--prefix", prefix])
    program_folder = os.path.join(prefix, PROGRAM_FOLDER)
    for name in ("Ovelmere", "OvelmereTagwell"):
        if not os.access(os.path.join(program_folder, name), os.X_OK):
            raise StepFailed("%s is not installed in %s" % (name, program_folder))
    command = os.path.join(prefix, "bin", "Ovelmere")
    if os.path.realpath(command) != os.path.realpath(os.path.join(program_folder, "Ovelmere")):
        raise StepFailed("bin/Ovelmere does not lead to the installed program: %s" % os.path.realpath(command))
    if os.path.isabs(os.readlink(command)):
        raise StepFailed("bin/Ovelmere links by an absolute path, %s; the installed tree could not move" %
                         os.readlink(command))
    models = os.path.join(program_folder, "models")
    if not any(name.endswith(".onnx") for name in os.listdir(models)):
        raise StepFailed("the models folder beside the program holds no model: %s" % os.listdir(models))
    if not os.path.isfile(os.path.join(program_folder, "help", "Topics", MARKED_TOPIC)):
        raise StepFailed("the help topics are not beside the installed program")
    # The installed programs load their libraries from beside themselves, never from the build.
    sources = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    for name in ("Ovelmere", "OvelmereTagwell"):
        dynamic = run_tool(["readelf", "-d", os.path.join(program_folder, name)])
        paths = [line for line in dynamic.splitlines() if "RUNPATH" in line or "RPATH" in line]
        if any(os.path.realpath(build) in line or sources in line for line in paths) or \
                not all("[$ORIGIN]" in line for line in paths):
            raise StepFailed("the installed %s looks for libraries elsewhere than beside itself: %s" % (name, paths))


def check_desktop_entry(prefix):
    path = os.path.join(prefix, "share", "applications", DESKTOP_ID + ".desktop")
    run_tool(["desktop-file-validate", path])
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(path)
    fields = entry["Desktop Entry"]
    if fields.get("Exec") != "Ovelmere" or "MimeType" in fields:
        raise StepFailed("the desktop entry must start the program with no arguments and claim no file types: "
                         "Exec=%s MimeType=%s" % (fields.get("Exec"), fields.get("MimeType")))
    icon = os.path.join(prefix, "share", "icons", "hicolor", "scalable", "apps", fields["Icon"] + ".svg")
    if not os.path.isfile(icon) or not ElementTree.parse(icon).getroot().tag.endswith("svg"):
        raise StepFailed("the desktop entry's icon %s is not a scalable icon in the hicolor theme" % fields["Icon"])
    return fields


def check_metainfo(prefix, version):
    path = os.path.join(prefix, "share", "metainfo", DESKTOP_ID + ".metainfo.xml")
    run_tool(["appstreamcli", "validate", "--no-net", path])
    root = ElementTree.parse(path).getroot()
    if root.findtext("id") != DESKTOP_ID or root.findtext("launchable") != DESKTOP_ID + ".desktop":
        raise StepFailed("the metainfo names another component or desktop entry")
    releases = [release.get("version") for release in root.iter("release")]
    if version not in releases:
        raise StepFailed("the metainfo's releases %s leave out this build's version %s" % (releases, version))


def mark_installed_topic(prefix):
    """Adds a paragraph to one installed topic; only a topic read from the prefix shows it."""
    marker = "This topic was read from the installed program folder in %s." % prefix
    with open(os.path.join(prefix, PROGRAM_FOLDER, "help", "Topics", MARKED_TOPIC), "a") as topic:
        topic.write("\n%s\n" % marker)
    return marker


def choose_with_mouse(run, menu, item, timeout=15):
    """Clicks the menu bar's `menu`, then its `item`, as a person would. The About box waits in a
    nested event loop, so a press through the accessibility bus would go unanswered until it closed."""
    import pyatspi
    bar = run.find("menu bar", showing=False)
    entries = [bar.getChildAtIndex(index) for index in range(bar.childCount)]
    entry = next((node for node in entries if node.name == menu), None)
    if entry is None:
        raise StepFailed("the menu bar has no menu \"%s\"" % menu)
    run.click(entry)
    deadline = time.monotonic() + timeout
    while True:
        found = run._search(entry, "menu item", item, False)
        if found is not None and found.getState().contains(pyatspi.STATE_SHOWING):
            run.click(found)
            return
        if time.monotonic() >= deadline:
            raise StepFailed("the %s menu shows no item \"%s\"; it shows:\n%s" % (menu, item, run.describe()))
        time.sleep(0.2)


def check_running_from_prefix(run, prefix):
    own = os.path.realpath(os.path.join(prefix, PROGRAM_FOLDER))
    exe = os.path.realpath("/proc/%d/exe" % run.process.pid)
    if os.path.dirname(exe) != own:
        raise StepFailed("the program runs from %s, not from the installed %s" % (exe, own))
    with open("/proc/%d/maps" % run.process.pid) as maps:
        loaded = {line.split()[-1] for line in maps if "libduckdb" in line or "libonnxruntime" in line}
    if len(loaded) != 2 or any(os.path.dirname(os.path.realpath(path)) != own for path in loaded):
        raise StepFailed("the program loaded its libraries from %s, not from %s" % (sorted(loaded), own))


def main():
    cmake, build, version, screenshots = sys.argv[1:5]
    with Desktop(screenshots) as desktop:
        # The prefix lies in the desktop's own temporary folder, on a volume with room for it.
        prefix = os.path.join(os.path.dirname(desktop.environment["HOME"]), "prefix")
        story = Story(desktop)
        found = {}

        def install_and_validate():
            install(cmake, build, prefix)
            found["entry"] = check_desktop_entry(prefix)
            check_metainfo(prefix, version)
            found["marker"] = mark_installed_topic(prefix)

        if not story.step("Install into a temporary prefix and validate the desktop files", install_and_validate):
            return story.finish()

        # As a desktop starts the entry: its Exec command, found on PATH.
        desktop.environment["PATH"] = os.path.join(prefix, "bin") + os.pathsep + desktop.environment["PATH"]
        run = desktop.launch(found["entry"]["Exec"])

        def window_shows():
            run.find("page tab", "Photos", timeout=60)
            check_running_from_prefix(run, prefix)
            # A desktop on X matches the window to its entry by the window's class.
            window_class = run.top_window("Ovelmere").get_wm_class()
            if window_class is None or window_class[1] != found["entry"].get("StartupWMClass"):
                raise StepFailed("the window's class %s is not the desktop entry's StartupWMClass %s" %
                                 (window_class, found["entry"].get("StartupWMClass")))

        def about_names_version():
            choose_with_mouse(run, "Help", "About Ovelmere")
            run.window("About Ovelmere")
            expected = "Version " + version
            shown = [name for _, _, name, _ in run.nodes() if expected in name]
            if not shown:
                raise StepFailed("the About box does not say \"%s\"; the program shows:\n%s" % (expected, run.describe()))
            run.press(run.find("push button", "OK"))
            run.window_gone("About Ovelmere")

        def help_opens_installed_topic():
            run.choose_menu_item("Help", "Ovelmere Help")
            window = run.window("Ovelmere Help")
            run.press(run.find("push button", MARKED_TOPIC_TITLE, timeout=30))
            run.find("label", found["marker"], timeout=30)
            if run.named(window, found["marker"]) is None:
                raise StepFailed("the help window does not show the installed topic's text")

        def quit_cleanly():
            status = run.quit_from_menu()
            if status != 0:
                raise StepFailed("the program ended with status %d:\n%s" % (status, run.log_tail()))

        for title, action in (("The installed program's window shows", window_shows),
                              ("Help > About names the build's version", about_names_version),
                              ("Help opens a topic from the installed help folder", help_opens_installed_topic),
                              ("File > Quit ends the installed program", quit_cleanly)):
            if not story.step(title, action, run):
                break
        if run.process.poll() is None:
            run.process.kill()
            run.process.wait()
        return story.finish()


if __name__ == "__main__":
    sys.exit(main())
