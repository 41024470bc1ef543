"""A private desktop for driving the real program as a person would.

`Desktop` starts a virtual X display (Xvfb), a private D-Bus session bus and, through it, the
accessibility bus (at-spi2-core), and gives the program temporary XDG folders. `Program` is one
run of `Ovelmere` on that desktop; it is read and driven only through what the accessibility bus
shows (pyatspi) and through the X server's keyboard (XTest) and window-manager messages, never
through hooks inside the program. Every step saves a screenshot; a failing step raises
`StepFailed` naming the step and what the window showed.
"""

import os
import struct
import subprocess
import tempfile
import time
import zlib


class StepFailed(Exception):
    pass


def _read_line(fd):
    data = b""
    while not data.endswith(b"\n"):
        chunk = os.read(fd, 64)
        if not chunk:
            break
        data += chunk
    return data.decode().strip()


def _write_png(path, width, height, rgb_rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rgb_rows, 6)) +
                  chunk(b"IEND", b""))


class Desktop:
    """Xvfb + a session bus + temporary user folders; a context manager."""

    def __init__(self, screenshots, width=1920, height=1080):
        self.screenshots = screenshots
        self.width = width
        self.height = height
        self._shots = 0
        self._runs = 0
        self._processes = []

    def __enter__(self):
        os.makedirs(self.screenshots, exist_ok=True)
        self._home = tempfile.TemporaryDirectory(prefix="ovelmere-e2e-", dir=self._roomy_folder())
        home = self._home.name
        self.environment = {k: v for k, v in os.environ.items()
                            if k not in ("QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY")}
        for key, folder in (("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"), ("XDG_CACHE_HOME", "cache"),
                            ("XDG_RUNTIME_DIR", "runtime"), ("TMPDIR", "tmp"), ("HOME", "home")):
            path = os.path.join(home, folder)
            os.makedirs(path, mode=0o700, exist_ok=True)
            self.environment[key] = path
        self.data_folder = os.path.join(self.environment["XDG_DATA_HOME"], "Ovelmere")
        self._require_room(home)
        self._start_display()
        self._start_session_bus()
        self.environment.update({"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1",
                                 "NO_AT_BRIDGE": "0"})
        # pyatspi finds the accessibility bus through the session bus it is imported under.
        os.environ.update({k: self.environment[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS")})
        from Xlib import display
        self.x = display.Display(self.environment["DISPLAY"])
        return self

    def __exit__(self, *exc):
        for process in reversed(self._processes):
            if process.poll() is None:
                process.kill()
            process.wait()
        self._home.cleanup()
        return False

    @staticmethod
    def _room(folder):
        """(free, kept) bytes on the volume holding `folder`, as the thumbnail builder counts them."""
        disk = os.statvfs(folder)
        total, free = disk.f_blocks * disk.f_frsize, disk.f_bavail * disk.f_frsize
        return free, min(total * 0.15, 200e9) + 2e9  # and room for the story's own files

    @classmethod
    def _roomy_folder(cls):
        """The temporary folder, or shared memory when the disk under it lacks the room the
        program keeps free (a machine full of build trees) and shared memory has it."""
        default = tempfile.gettempdir()
        free, keep = cls._room(default)
        if free < keep and os.path.isdir("/dev/shm"):
            shared_free, shared_keep = cls._room("/dev/shm")
            if shared_free >= shared_keep + 4e9:
                return "/dev/shm"
        return default

    @classmethod
    def _require_room(cls, folder):
        """The program builds no thumbnails on a volume with less than 15 % of it free (at most
        200 GB kept), and a story would wait for them in vain: say so at the start instead."""
        free, keep = cls._room(folder)
        if free < keep:
            raise StepFailed("setting up: the disk holding %s has %.1f GB free; the program keeps %.1f GB of it "
                             "free and builds no thumbnails below that, so free some space first" %
                             (folder, free / 1e9, keep / 1e9 - 2))

    def _start_display(self):
        read_end, write_end = os.pipe()
        server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % (self.width, self.height),
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = _read_line(read_end)
        os.close(read_end)
        if not number:
            raise StepFailed("setting up: Xvfb did not start")
        self._processes.append(server)
        self.environment["DISPLAY"] = ":" + number

    def _start_session_bus(self):
        read_end, write_end = os.pipe()
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=%d" % write_end],
                               pass_fds=(write_end,), env=self.environment,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        address = _read_line(read_end)
        os.close(read_end)
        if not address:
            raise StepFailed("setting up: the session bus did not start")
        self._processes.append(bus)
        self.environment["DBUS_SESSION_BUS_ADDRESS"] = address

    def screenshot(self, step):
        """Saves the whole screen as NN-step.png beside the test's output; answers its path."""
        from Xlib import X
        self._shots += 1
        name = "%02d-%s.png" % (self._shots, "".join(c if c.isalnum() else "-" for c in step.lower()).strip("-"))
        path = os.path.join(self.screenshots, name)
        root = self.x.screen().root
        image = root.get_image(0, 0, self.width, self.height, X.ZPixmap, 0xFFFFFFFF)
        data = image.data
        stride = self.width * 4
        rows = bytearray()
        for y in range(self.height):
            line = data[y * stride:(y + 1) * stride]
            rows.append(0)
            rgb = bytearray(self.width * 3)
            rgb[0::3] = line[2::4]
            rgb[1::3] = line[1::4]
            rgb[2::3] = line[0::4]
            rows += rgb
        _write_png(path, self.width, self.height, bytes(rows))
        return path

    def launch(self, program, name="Ovelmere"):
        self._runs += 1
        run = Program(self, program, name, self._runs)
        self._processes.append(run.process)
        return run


class Program:
    """One run of the program on the desktop, read through the accessibility bus."""

    def __init__(self, desktop, program, name, number):
        self.desktop = desktop
        self.name = name
        self.log_path = os.path.join(desktop.screenshots, "program-%d.log" % number)
        self._log = open(self.log_path, "wb")
        self.process = subprocess.Popen([program], env=desktop.environment, stdout=self._log,
                                        stderr=subprocess.STDOUT)

    # Reading the window.

    def application(self, timeout=30):
        import pyatspi
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise StepFailed("the program ended with status %d before its window appeared" % self.process.returncode)
            desktop = pyatspi.Registry.getDesktop(0)
            for index in range(desktop.childCount):
                app = desktop.getChildAtIndex(index)
                try:
                    if app is not None and app.name == self.name and app.get_process_id() == self.process.pid:
                        return app
                except Exception:
                    continue
            time.sleep(0.2)
        raise StepFailed("no application named %s appeared on the accessibility bus" % self.name)

    def answer_time(self):
        """Seconds the program's main thread took to answer one question of the accessibility bus."""
        app = self.application()
        started = time.monotonic()
        app.getChildAtIndex(0).getState()
        return time.monotonic() - started

    def find(self, role, name=None, timeout=15, showing=True):
        """The first node of `role` (and `name`) in the program's tree; waits for it to appear."""
        deadline = time.monotonic() + timeout
        while True:
            found = self._search(self.application(), role, name, showing)
            if found is not None:
                return found
            if time.monotonic() >= deadline:
                raise StepFailed("the window shows no %s%s; it shows:\n%s" %
                                 (role, " named \"%s\"" % name if name is not None else "", self.describe()))
            time.sleep(0.2)

    def _search(self, node, role, name, showing):
        import pyatspi
        try:
            if node.getRoleName() == role and (name is None or node.name == name):
                if not showing or node.getState().contains(pyatspi.STATE_SHOWING) or role == "menu item":
                    return node
            for index in range(node.childCount):
                found = self._search(node.getChildAtIndex(index), role, name, showing)
                if found is not None:
                    return found
        except Exception:
            return None
        return None

    def _windows(self):
        """(name, window) for each of the program's windows; one closing while they are read is left out."""
        app = self.application()
        found = []
        for index in range(app.childCount):
            child = app.getChildAtIndex(index)
            try:
                if child is not None:
                    found.append((child.name, child))
            except Exception:
                continue
        return found

    def window(self, name, timeout=15):
        """The program's top-level window named `name` (a frame, dialog or plain window)."""
        deadline = time.monotonic() + timeout
        while True:
            for shown, child in self._windows():
                if shown == name:
                    return child
            if time.monotonic() >= deadline:
                raise StepFailed("no window named \"%s\" appeared; the program shows:\n%s" % (name, self.describe()))
            time.sleep(0.2)

    def window_gone(self, name, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            if name not in [shown for shown, _ in self._windows()]:
                return
            if time.monotonic() >= deadline:
                raise StepFailed("the window \"%s\" is still open" % name)
            time.sleep(0.2)

    def wait_until_gone(self, role, name, timeout=10):
        deadline = time.monotonic() + timeout
        while self._search(self.application(), role, name, True) is not None:
            if time.monotonic() >= deadline:
                raise StepFailed("the %s \"%s\" is still showing; the window shows:\n%s" % (role, name, self.describe()))
            time.sleep(0.2)

    def nodes(self, showing_only=True):
        """Every (role, name, states) of the program's tree, depth first."""
        import pyatspi
        listed = []

        def walk(node, depth):
            try:
                states = node.getState()
                if showing_only and depth > 1 and not states.contains(pyatspi.STATE_SHOWING) and \
                        node.getRoleName() not in ("menu item", "popup menu", "menu", "separator"):
                    return
                listed.append((depth, node.getRoleName(), node.name, states))
                for index in range(node.childCount):
                    walk(node.getChildAtIndex(index), depth + 1)
            except Exception:
                return

        walk(self.application(), 0)
        return listed

    def describe(self):
        return "\n".join("%s[%s] \"%s\"" % ("  " * depth, role, name) for depth, role, name, _ in self.nodes())

    def unnamed_controls(self):
        """Showing controls a screen reader could only call by their role."""
        controls = {"push button", "toggle button", "check box", "radio button", "page tab", "menu item", "slider",
                    "spin button", "text", "combo box", "list item", "table cell", "progress bar", "entry"}
        return [(role, depth) for depth, role, name, _ in self.nodes() if role in controls and not name.strip()]

    # Acting.

    def press(self, node, action_names=("Press", "press", "click", "Toggle", "toggle"), timeout=10):
        """Presses `node`. A greyed button offers no press action: that is waited for, as a person
        waits for a button that is about to become available (the Add of a condition whose value
        was just typed)."""
        deadline = time.monotonic() + timeout
        while True:
            actions = node.queryAction()
            for index in range(actions.nActions):
                if actions.getName(index) in action_names:
                    try:
                        actions.doAction(index)
                    except Exception as error:
                        # The press was delivered; a program busy with what it set off (a window
                        # laid out under load) may answer the bus late. What follows waits for it.
                        if "Did not receive a reply" not in str(error):
                            raise
                    return
            if time.monotonic() >= deadline:
                raise StepFailed("\"%s\" offers no press action" % node.name)
            time.sleep(0.2)

    def click(self, node, button=1):
        """A click (left unless told) in the middle of `node`, through the X server, as a mouse would."""
        import pyatspi
        from Xlib import X
        from Xlib.ext import xtest
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        x = self.desktop.x
        xtest.fake_input(x, X.MotionNotify, x=box.x + box.width // 2, y=box.y + box.height // 2)
        x.sync()
        time.sleep(0.1)
        xtest.fake_input(x, X.ButtonPress, button)
        x.sync()
        xtest.fake_input(x, X.ButtonRelease, button)
        x.sync()

    def click_at(self, node, fraction_x, fraction_y=0.5):
        """A left click at a fraction of `node`'s width and height, as a mouse would."""
        import pyatspi
        from Xlib import X
        from Xlib.ext import xtest
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        x = self.desktop.x
        xtest.fake_input(x, X.MotionNotify, x=box.x + int(box.width * fraction_x), y=box.y + int(box.height * fraction_y))
        x.sync()
        time.sleep(0.1)
        xtest.fake_input(x, X.ButtonPress, 1)
        x.sync()
        time.sleep(0.1)
        xtest.fake_input(x, X.ButtonRelease, 1)
        x.sync()

    def pixels(self, node):
        """The screen's pixels under `node`, as the X server shows them (BGRX rows)."""
        import pyatspi
        from Xlib import X
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        root = self.desktop.x.screen().root
        return root.get_image(box.x, box.y, box.width, box.height, X.ZPixmap, 0xFFFFFFFF).data

    def named(self, node, name):
        """The first showing node under `node` named `name`, whatever its role."""
        import pyatspi
        try:
            if node.name == name and node.getState().contains(pyatspi.STATE_SHOWING):
                return node
            for index in range(node.childCount):
                found = self.named(node.getChildAtIndex(index), name)
                if found is not None:
                    return found
        except Exception:
            return None
        return None

    def children_names(self, node):
        return [node.getChildAtIndex(index).name for index in range(node.childCount)]

    def choose_menu_item(self, menu, item, timeout=0):
        """Chooses `item` in the menu bar's `menu`, as a click on it would. With a timeout, waits
        that long for a greyed item to become available first, as a person would wait for the
        work that holds it back (an import, a thumbnail build, culling) to end."""
        bar = self.find("menu bar", showing=False)
        for index in range(bar.childCount):
            entry = bar.getChildAtIndex(index)
            if entry.name == menu:
                found = self._search(entry, "menu item", item, showing=False)
                if found is None:
                    raise StepFailed("the %s menu has no item \"%s\"; it shows:\n%s" % (menu, item, self.describe()))
                import pyatspi
                deadline = time.monotonic() + timeout
                while not found.getState().contains(pyatspi.STATE_ENABLED):
                    if time.monotonic() > deadline:
                        raise StepFailed("the %s menu's \"%s\" stayed unavailable" % (menu, item))
                    time.sleep(0.25)
                self.press(found)
                return
        raise StepFailed("the menu bar has no menu \"%s\"" % menu)

    def top_window(self, title, timeout=15):
        """The X window titled `title`, once it is showing."""
        from Xlib import X
        deadline = time.monotonic() + timeout

        x = self.desktop.x
        utf8_name, utf8 = x.intern_atom("_NET_WM_NAME"), x.intern_atom("UTF8_STRING")

        def titled(window):
            if window.get_wm_name() == title:
                return True
            # A title beyond Latin-1 (an em dash) is read from _NET_WM_NAME, in UTF-8, where Qt
            # adds " — " and the program's name; a window may show a subtitle after its title
            # the same way (the editor's pixel size).
            named = window.get_full_property(utf8_name, utf8)
            if named is None:
                return False
            value = named.value.decode("utf-8", "replace") if isinstance(named.value, bytes) else named.value
            return value == title or value.startswith(title + " \u2014 ")

        def walk(window):
            if titled(window) and window.get_attributes().map_state == X.IsViewable:
                return window
            for child in window.query_tree().children:
                found = walk(child)
                if found:
                    return found
            return None

        while time.monotonic() < deadline:
            found = walk(self.desktop.x.screen().root)
            if found:
                return found
            time.sleep(0.1)
        raise StepFailed("no window titled %s appeared" % title)

    def type_keys(self, window, *keysyms):
        """Presses `keysyms` together in `window` through the X server, as a keyboard would."""
        from Xlib import X, XK
        from Xlib.ext import xtest
        x = self.desktop.x
        window.set_input_focus(X.RevertToParent, X.CurrentTime)
        x.sync()
        time.sleep(0.3)
        codes = [x.keysym_to_keycode(XK.string_to_keysym(name)) for name in keysyms]
        for code in codes:
            xtest.fake_input(x, X.KeyPress, code)
            x.sync()
        for code in reversed(codes):
            xtest.fake_input(x, X.KeyRelease, code)
            x.sync()

    def request_close(self, window):
        """What a window manager's close button sends: WM_DELETE_WINDOW."""
        from Xlib import X, protocol
        x = self.desktop.x
        protocols = x.intern_atom("WM_PROTOCOLS")
        delete = x.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        x.sync()

    # The answers that quit when the program asks before quitting during long work.
    QUIT_ANSWERS = ("Quit Anyway", "Stop Culling and Quit")

    def quit_from_menu(self, timeout=30, end_timeout=120):
        """File > Quit Ovelmere, answering a question about running work as one who wants to quit;
        answers the program's exit status. A quit during long work ends it first, which a loaded
        machine makes slow: the end is waited for up to `end_timeout` seconds."""
        self.choose_menu_item("File", "Quit Ovelmere")
        deadline = time.monotonic() + timeout
        while self.process.poll() is None and time.monotonic() < deadline:
            try:
                app = self.application(timeout=2)
            except StepFailed:
                break
            for answer in self.QUIT_ANSWERS:
                button = self._search(app, "push button", answer, True)
                if button is not None:
                    self.desktop.screenshot("asked before quitting: " + answer)
                    self.press(button)
            time.sleep(0.2)
        return self.wait_for_end(end_timeout)

    def wait_for_end(self, timeout=20):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise StepFailed("the program was still running %d s later" % timeout)

    def log_tail(self, characters=2000):
        self._log.flush()
        with open(self.log_path, "rb") as log:
            return log.read().decode(errors="replace")[-characters:]

    def labels(self):
        """The texts the window shows in labels, in order: the strips and status lines among them."""
        return " | ".join(name for _, role, name, _ in self.nodes() if role == "label" and name)

    def stacks(self, frames=12):
        """For a step that waited in vain: every thread's stack, through gdb, saved beside the log;
        answers the threads that were in the program's own code, a few frames each."""
        import re
        path = self.log_path.replace(".log", "-stacks.txt")
        try:
            command = ["gdb", "-q", "-batch", "-p", str(self.process.pid), "-ex", "thread apply all bt %d" % frames]
            dump = subprocess.run(command, capture_output=True, text=True, timeout=120).stdout
        except (OSError, subprocess.TimeoutExpired) as error:
            return "no stacks: %s" % error
        with open(path, "w") as out:
            out.write(dump)
        own = []
        for block in re.split(r"\n(?=Thread \d+ )", dump):
            names = re.findall(r"in (ovelmere::[\w:~<>]+)", block)
            if block.startswith("Thread") and names:
                own.append(block.split("\n", 1)[0] + "\n    " + "\n    ".join(dict.fromkeys(names[:frames])))
        return "stacks in %s; threads in the program's code:\n%s" % (path, "\n".join(own) or "(none)")
