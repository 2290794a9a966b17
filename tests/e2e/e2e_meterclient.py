#!/usr/bin/python3
"""The built client, run as an operator runs it, against the simulated meter.

Run by run_e2e.sh inside xvfb-run, with Debian's python3 (python3-xlib, python3-pil). Starts
the client with the simulated meter preloaded in place of hidapi, waits for its window, presses
space (the start button has the focus), follows the meter's call log until the download and
three live polls have gone through, takes a screenshot and checks it, saves the stored table
through its save button and the file dialog, with the temporary folder named "Łódź" (TMPDIR, or
TEMP and TMP in the Windows registry), and checks the workbook with check_workbooks.py, closes
the window as a window manager does (WM_DELETE_WINDOW) and checks the exit code and the log.

With --wine the client is the Windows build: a copy of its folder, with the simulated meter as
the libhidapi.dll beside the executable, runs under Wine. With --notices it also sends the
window the Windows device-change message, arrival and removal, through the given program, and
checks that each notice runs its steps once, in place of the save.

Everything it leaves is in the output folder: e2e.log (this script's account of the run),
simmeter.log (the meter's call log), client.log (the client's output), window-idle.png and
screenshot.png; stored.xlsx, the saved workbook; with --notices after-arrival.png and
after-removal.png instead.
"""

import argparse
import os
import platform
import re
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

from PIL import Image, ImageGrab
from Xlib import X, Xatom, display, protocol

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import check_workbooks  # noqa: E402 (tests/, beside this folder)

WINDOW_TITLE = "OHX 13"
REQUEST_PREFIX = [0x00, 0x05, 0xAB, 0xCD, 0x05, 0x00]
CMD_STATUS, CMD_DOWNLOAD, CMD_VALUE, CMD_MODE = 0x08, 0x07, 0x05, 0x0A
REPLY_MARKER = 0xAB
TYPE_STATUS, TYPE_VALUE = 0x54, 0x52  # 'T', 'R'
REPORT_SIZE = 64

# Bounded waits, in seconds; the sanitizer build needs the longer ones.
WINDOW_TIMEOUT = 30
LOG_TIMEOUT = 30
SCREENSHOT_TIMEOUT = 15
EXIT_TIMEOUT = 10
POLL_INTERVAL = 0.1
WINE_SETUP_TIMEOUT = 120
NOTICE_TIMEOUT = 60
ARRIVAL_VIEW_TIMEOUT = 3
ROWS_BEFORE_ARRIVAL = 8
REMOVAL_WATCH = 2.0
DIALOG_TIMEOUT = 20
SAVE_TIMEOUT = 20

# The save dialog's caption, the same in both languages, and the title of the question after it.
SAVE_DIALOG_TITLE = "保存Excel文件"
OPEN_QUESTION_TITLE = "Open file"
ERROR_TITLE = "Error"
# The save button's floppy disc, as resources/images/draw_images.py draws it.
SAVE_BLUE = (21, 101, 192)
# A user whose name is outside the Chinese code page: the temporary folder's name.
TEMP_FOLDER_NAME = "Łódź"
STORED_WORKBOOK = "stored.xlsx"

# The name under which the Windows client loads hidapi, and so the simulated meter.
HIDAPI_DLL = "libhidapi.dll"
UI_FONT = "Microsoft YaHei UI Light"
UI_FONT_ON_WINE = "Noto Sans CJK SC"

# Environment that changes the client's looks, which the screenshot checks know: Qt's own
# Fusion style (its default without a desktop), no platform theme, no extra scaling.
LOOK_VARIABLES = ("QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                  "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_FONT_DPI", "QT_QPA_PLATFORM")


class StepFailed(Exception):
    pass


class Run:
    def __init__(self, args):
        self.client = Path(args.client)
        self.preload = Path(args.preload)
        self.wine_prefix = Path(args.wine) if args.wine else None
        self.notice_sender = Path(args.notices) if args.notices else None
        self.out = Path(args.out)
        self.stored = args.stored
        self.polls = args.polls
        self.step = "start"
        self.process = None
        self.client_log = None
        self.window = None
        self.out.mkdir(parents=True, exist_ok=True)
        for name in ("e2e.log", "simmeter.log", "client.log", "window-idle.png", "screenshot.png",
                     "after-arrival.png", "after-removal.png", "failure-screenshot.png", STORED_WORKBOOK):
            (self.out / name).unlink(missing_ok=True)
        self.temp_folder = self.out / TEMP_FOLDER_NAME
        shutil.rmtree(self.temp_folder, ignore_errors=True)
        self.temp_folder.mkdir()
        self.account = open(self.out / "e2e.log", "w", encoding="utf-8")

    # --- reporting -------------------------------------------------------------------------

    def say(self, message):
        line = f"e2e_meterclient: {message}"
        print(line, flush=True)
        self.account.write(line + "\n")
        self.account.flush()

    def begin(self, step):
        self.step = step
        self.say(f"step: {step}")

    def fail(self, detail):
        raise StepFailed(detail)

    def client_ended(self):
        return self.process is not None and self.process.poll() is not None

    def check_client_alive(self):
        if self.client_ended():
            self.fail(f"the client exited early with code {self.process.returncode}")

    # --- the client ------------------------------------------------------------------------

    def asan_runtime(self):
        """The ASan runtime the client links, if it is a sanitizer build, else None.

        ASan wants its runtime first in the initial library list; preloading it ahead of the
        simulated meter keeps that so, and its link-order check and reports stay on."""
        listing = subprocess.run(["ldd", str(self.client)], capture_output=True, text=True, check=False).stdout
        match = re.search(r"^\s*libasan\.so\S*\s+=>\s+(\S+)", listing, re.MULTILINE)
        return match.group(1) if match else None

    def start_client(self):
        self.begin("start the client with the simulated meter in place of hidapi")
        for path in (self.client, self.preload):
            if not path.is_file():
                self.fail(f"{path} does not exist: build the targets meterclient and simmeter_preload")
        env = dict(os.environ)
        for name in LOOK_VARIABLES:
            env.pop(name, None)
        env["SIMMETER_STORED"] = str(self.stored)
        if self.wine_prefix:
            command = self.windows_client(env)
        else:
            command = self.linux_client(env)
        self.client_log = open(self.out / "client.log", "wb")
        self.process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                        stdout=self.client_log, stderr=subprocess.STDOUT)
        self.say(f"client pid {self.process.pid}: {' '.join(command)}")

    def linux_client(self, env):
        env["QT_QPA_PLATFORM"] = "xcb"
        env["QT_STYLE_OVERRIDE"] = "Fusion"
        env["SIMMETER_LOG"] = str(self.out / "simmeter.log")
        env["TMPDIR"] = str(self.temp_folder)
        preload = [str(self.preload)]
        asan = self.asan_runtime()
        if asan:
            preload.insert(0, asan)
            # Qt's GLX integration loads Mesa's software driver, which leaves a block unfreed that
            # LeakSanitizer finds once the driver has been unloaded at exit, with no module left to
            # name in a suppression (Debian's Mesa 22.3). The client draws nothing with OpenGL.
            env["QT_XCB_GL_INTEGRATION"] = "none"
            self.say(f"sanitizer build: {asan} preloaded first, Qt's GLX integration off")
        env["LD_PRELOAD"] = " ".join(preload)
        self.say(f"LD_PRELOAD={env['LD_PRELOAD']}")
        return [str(self.client)]

    def windows_client(self, env):
        """A copy of the client's folder as it ships, but for the simulated meter as its hidapi
        DLL; Wine finds nothing else (no WINEPATH), so the folder must hold all it loads."""
        folder = self.out / "client"
        shutil.rmtree(folder, ignore_errors=True)
        shutil.copytree(self.client.parent, folder)
        shutil.copyfile(self.preload, folder / HIDAPI_DLL)
        self.say(f"{folder} is a copy of {self.client.parent}, with {self.preload} as {HIDAPI_DLL}")
        env.pop("WINEPATH", None)
        env.update(wine_environment(self.wine_prefix))
        env["SIMMETER_LOG"] = windows_path(self.out / "simmeter.log")
        self.make_wine_prefix(env)
        # A Windows program takes TEMP and TMP from the user's environment in the registry.
        for name in ("TEMP", "TMP"):
            self.set_up_wine(wine_command("wine", "reg", "add", r"HKCU\Environment", "/v", name,
                                          "/t", "REG_SZ", "/d", windows_path(self.temp_folder), "/f"), env)
        self.say(f"TEMP and TMP in the Wine prefix's registry: {windows_path(self.temp_folder)}")
        return wine_command("wine", str(folder / self.client.name))

    def make_wine_prefix(self, env):
        if (self.wine_prefix / "system.reg").is_file():
            return
        self.say(f"making the Wine prefix {self.wine_prefix}")
        self.set_up_wine(wine_command("wineboot", "--init"), env)
        # Wine has no "Microsoft YaHei UI Light", the client's face, and would fall back to a
        # font of this machine that happens to come first (here a mathematics face, with lines
        # three times as high). Windows has the face; Debian's Noto Sans CJK is the nearest one here.
        self.set_up_wine(wine_command("wine", "reg", "add", r"HKCU\Software\Wine\Fonts\Replacements",
                                      "/v", UI_FONT, "/t", "REG_SZ", "/d", UI_FONT_ON_WINE, "/f"), env)
        self.set_up_wine(wine_command("wineserver", "--wait"), env)

    def set_up_wine(self, command, env):
        """Runs a step that sets up the prefix, not the client. Under load Wine now and then fails
        such a step with status 1 and no word of why (seen once in some 200 runs); that run's output
        goes to the log, and the step is run once more, whose failure fails the run."""
        for attempt in (1, 2):
            done = subprocess.run(command, env=env, capture_output=True, text=True, timeout=WINE_SETUP_TIMEOUT,
                                  check=False)
            if done.returncode == 0:
                return
            output = (done.stdout + done.stderr).strip() or "no output"
            if attempt == 2:
                self.fail(f"{' '.join(command)} failed twice, with status {done.returncode}: {output}")
            self.say(f"{' '.join(command)} failed with status {done.returncode} ({output}); once more")

    def wait_for_window(self):
        self.begin(f'wait for the window "{WINDOW_TITLE}" to be mapped')
        started = time.monotonic()
        self.window = self.wait_for_window_named(WINDOW_TITLE, WINDOW_TIMEOUT)
        self.say(f"window 0x{self.window:x} is mapped, {time.monotonic() - started:.1f} s after the wait began")

    def press_start(self):
        self.begin("focus the window and press space on the start button")
        calls = read_log(self.out / "simmeter.log")
        if any(not line.startswith("hid_init") for line in calls):
            self.fail("the client used the meter before the start button was pressed")
        self.screenshot(self.out / "window-idle.png")
        self.keys(self.window, ["space"])

    # --- the call log ----------------------------------------------------------------------

    def wait_for_meter_traffic(self):
        self.begin("wait for the start sequence and live polls in the call log")
        reports = self.stored // 15 + 1
        goals = [
            ("the meter opened (hid_open -> handle)", lambda p: p.opened is not None),
            ("a status query (0x08) answered", lambda p: p.status_answered),
            (f"the status reply reporting {self.stored} stored readings", lambda p: p.stored == self.stored),
            ("the download request (0x07)", lambda p: p.download_requested),
            (f"{reports} download reports read, {REPORT_SIZE} bytes each", lambda p: p.download_reads >= reports),
            (f"{self.polls} live polls (0x05 value and 0x0A mode requests, each with its reply read)",
             lambda p: p.polls >= self.polls),
        ]
        deadline = time.monotonic() + LOG_TIMEOUT
        while True:
            progress = Progress(read_log(self.out / "simmeter.log"))
            unmet = [name for name, met in goals if not met(progress)]
            if not unmet:
                break
            if progress.misuse:
                self.fail(f"the call log shows misuse: {progress.misuse[0]}")
            self.check_client_alive()
            if time.monotonic() > deadline:
                self.fail(f"not in the call log within {LOG_TIMEOUT} s: {unmet[0]} ({progress.summary()})")
            time.sleep(POLL_INTERVAL)
        if progress.download_reads != reports:
            self.fail(f"the download took {progress.download_reads} report reads, not {reports}")
        self.say(f"call log: {progress.summary()}")

    # --- the screen ------------------------------------------------------------------------

    def window_box(self):
        screen = display.Display()
        try:
            window = screen.create_resource_object("window", self.window)
            geometry = window.get_geometry()
            origin = window.translate_coords(screen.screen().root, 0, 0)
            left, top = -origin.x, -origin.y
            return left, top, left + geometry.width, top + geometry.height
        finally:
            screen.close()

    def screenshot(self, path):
        image = ImageGrab.grab(bbox=self.window_box(), xdisplay=None)
        image.save(path)
        return image.convert("RGB")

    def check_screenshot(self):
        self.begin("screenshot: the start button green, the connection green, both tables filled")
        idle = check_looks(Image.open(self.out / "window-idle.png").convert("RGB"))
        if idle.connected():
            self.fail(f"the checks find the window connected before the start: {idle}; see {self.out}/window-idle.png")
        deadline = time.monotonic() + SCREENSHOT_TIMEOUT
        while True:
            self.check_client_alive()
            looks = check_looks(self.screenshot(self.out / "screenshot.png"))
            if looks.connected() and looks.tables_filled(min_live=self.polls, min_stored=5):
                self.looks = looks
                break
            if time.monotonic() > deadline:
                self.fail(f"the window does not show it within {SCREENSHOT_TIMEOUT} s: {looks}")
            time.sleep(0.5)
        self.say(f"screenshot {self.out}/screenshot.png: {looks}")

    # --- the save of the stored table -----------------------------------------------------

    def save_stored_table(self):
        self.begin(f"save the stored table with its button and the file dialog, the temporary folder "
                   f"named \"{TEMP_FOLDER_NAME}\"")
        # On Linux the toolkit keeps a runtime folder there too.
        temp_before = sorted(path.name for path in self.temp_folder.iterdir())
        button = save_buttons(self.screenshot(self.out / "screenshot.png"), below=self.looks.button[1])
        if len(button) != 2:
            self.fail(f"{len(button)} save buttons found in the screenshot, not 2: {button}")
        # The stored table's is the right one.
        x, y = button[-1]
        subprocess.run(["xdotool", "mousemove", "--window", str(self.window), str(x), str(y), "click", "1"],
                       timeout=10, check=True)
        dialog = self.wait_for_window_named(SAVE_DIALOG_TITLE, DIALOG_TIMEOUT)
        target = self.out / STORED_WORKBOOK
        name = windows_path(target) if self.wine_prefix else str(target)
        # The name field has the focus and holds the proposed name, which the typed one replaces.
        self.keys(dialog, ["End", "shift+Home", "Delete"])
        subprocess.run(["xdotool", "type", "--delay", "20", name], timeout=30, check=True)
        self.keys(dialog, ["Return"])
        question = self.wait_for_window_named(OPEN_QUESTION_TITLE, DIALOG_TIMEOUT)
        # Escape answers No: the file is not opened.
        self.keys(question, ["Escape"])
        deadline = time.monotonic() + SAVE_TIMEOUT
        while self.find_window(OPEN_QUESTION_TITLE):
            if time.monotonic() > deadline:
                self.fail(f"the question \"{OPEN_QUESTION_TITLE}\" is still open {SAVE_TIMEOUT} s after Escape")
            time.sleep(POLL_INTERVAL)
        if not target.is_file():
            self.fail(f"the question came, but there is no {target}")
        expected = {"rows": [["Number", "Resistance value"]] + [[str(k), f"{k}.0Ω"] for k in range(1, self.stored + 1)],
                    "columns": ["2..2 width 20 custom 1"]}
        found = check_workbooks.mismatches(target, expected)
        if found:
            self.fail(f"{target} does not hold the stored table: " + "; ".join(found))
        temp_after = sorted(path.name for path in self.temp_folder.iterdir())
        if temp_after != temp_before:
            self.fail(f"the save left {sorted(set(temp_after) - set(temp_before))} in the temporary folder "
                      f"{self.temp_folder}")
        self.say(f"{target}: the {self.stored} stored readings, checked by check_workbooks.py; "
                 f"nothing left in {self.temp_folder}")

    def visible_window_names(self):
        windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."],
                                 capture_output=True, text=True, check=False).stdout.split()
        return [subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True,
                               check=False).stdout.strip() for window in windows]

    def find_window(self, title):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                               capture_output=True, text=True, check=False).stdout.split()
        return int(found[0]) if found else None

    def wait_for_window_named(self, title, timeout):
        deadline = time.monotonic() + timeout
        while True:
            self.check_client_alive()
            found = self.find_window(title)
            if found:
                return found
            if self.find_window(ERROR_TITLE):
                self.fail(f"the client shows an \"{ERROR_TITLE}\" box instead of \"{title}\"")
            if time.monotonic() > deadline:
                self.fail(f"no visible window named \"{title}\" within {timeout} s; the visible windows: "
                          f"{self.visible_window_names() or 'none'}")
            time.sleep(POLL_INTERVAL)

    def keys(self, window, keys):
        """Gives the window the input focus, as there is no window manager to do it, and sends it
        the keys once the server has given it the focus, so that the client sees the focus first."""
        focused = subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], timeout=WINDOW_TIMEOUT,
                                 capture_output=True, text=True, check=False)
        if focused.returncode != 0:
            self.fail(f"xdotool windowfocus failed: {focused.stderr.strip()}")
        subprocess.run(["xdotool", "key", "--delay", "50", *keys], timeout=10, check=True)

    # --- the Windows device notices --------------------------------------------------------

    def send_notice(self, notice):
        """Sends the notice and returns once the window has handled it, as Windows does, with the
        lines the call log had before it was sent and once it had been handled."""
        log_lines = len(read_log(self.out / "simmeter.log"))
        env = {**os.environ, **wine_environment(self.wine_prefix)}
        sent = subprocess.run(wine_command("wine", str(self.notice_sender), notice, WINDOW_TITLE), env=env,
                              capture_output=True, text=True, timeout=NOTICE_TIMEOUT, check=False)
        if sent.returncode != 0:
            self.fail(f"{self.notice_sender.name} {notice} failed with status {sent.returncode}: "
                      f"{(sent.stderr + sent.stdout).strip() or 'no output'}")
        return log_lines, len(read_log(self.out / "simmeter.log"))

    def check_notices(self):
        self.band = self.looks.button[1], self.looks.button[3]
        self.idle_red = red_pixels(Image.open(self.out / "window-idle.png").convert("RGB"), *self.band)
        # Enough live rows that an emptied table shows, also once polling has started again.
        # (A removal leaves the table as it is; without the green button the checks cannot
        # find the table, so its rows are counted before.)
        before = self.wait_for_live_rows(ROWS_BEFORE_ARRIVAL)
        for round_number in (1, 2):
            before = self.check_arrival(round_number, before)
            self.check_removal(round_number)

    def check_arrival(self, round_number, before):
        """Checks one arrival notice, with the window as it looked before it; returns the looks
        once polling has filled the live table again."""
        self.begin(f"arrival notice {round_number}: tables emptied, the meter opened and asked, the start sequence")
        start, _ = self.send_notice("arrival")
        # The window handled the notice: its tables were emptied, and live polling started anew
        # at the end of the start sequence, so for a few seconds the live table is shorter.
        deadline = time.monotonic() + ARRIVAL_VIEW_TIMEOUT
        while True:
            looks = check_looks(self.screenshot(self.out / "after-arrival.png"))
            if looks.connected() and looks.live_rows < before.live_rows and looks.stored_rows > 0:
                break
            if time.monotonic() > deadline:
                self.fail(f"after the arrival the window does not show emptied live and refilled stored "
                          f"tables with the meter connected: {looks} (before the notice: {before})")
            time.sleep(0.1)
        arrival = Progress(read_log(self.out / "simmeter.log")[start:])
        reports = self.stored // 15 + 1
        # Its own open and status query, then the start sequence's: one notice, one run of each.
        expected = {"opens": 2, "status queries": 2, "downloads": 1, "download reports": reports}
        seen = {"opens": len(arrival.handles), "status queries": arrival.status_queries,
                "downloads": arrival.downloads, "download reports": arrival.download_reads}
        if seen != expected:
            self.fail(f"the arrival notice gave {seen} in the call log, not {expected}")
        self.wait_for_polls_after(start, on_handle=arrival.handles[-1])
        self.say(f"arrival {round_number}: {seen}; live table row lines {before.live_rows} before, "
                 f"{looks.live_rows} after; the view {looks}")
        return self.wait_for_live_rows(ROWS_BEFORE_ARRIVAL)

    def check_removal(self, round_number):
        self.begin(f"removal notice {round_number}: polling stops, \"Not open\" shown, the handle kept")
        # Opens and closes counted from before the notice was sent, so that those the window makes
        # while it handles it are seen; polls from the notice handled: Wine may take seconds to
        # start the sender, and the window polls on until the notice comes. A poll already on its
        # way then may still finish.
        sent, handled = self.send_notice("removal")
        time.sleep(REMOVAL_WATCH)
        log = read_log(self.out / "simmeter.log")
        since_sent, since_handled = Progress(log[sent:]), Progress(log[handled:])
        if since_handled.polls > 1 or since_sent.closes or since_sent.handles:
            self.fail(f"the removal notice gave {sum(since_sent.closes.values())} closes and "
                      f"{len(since_sent.handles)} opens in the call log from when it was sent, and "
                      f"{since_handled.polls} polls in {REMOVAL_WATCH} s after it was handled; "
                      f"none (but one poll under way) expected")
        image = self.screenshot(self.out / "after-removal.png")
        looks = check_looks(image)
        red = red_pixels(image, *self.band) - self.idle_red
        if looks.button is not None or red < 30:
            self.fail(f"after the removal the window shows {looks}, and {red} red text pixels more than "
                      f"before the start in the buttons' row (30 needed for \"Not open\")")
        self.say(f"removal {round_number}: no polls, no close; {red} more red text pixels, the start button idle")

    def wait_for_live_rows(self, rows):
        deadline = time.monotonic() + LOG_TIMEOUT
        while True:
            looks = check_looks(self.screenshot(self.out / "after-arrival.png"))
            if looks.connected() and looks.live_rows >= rows:
                return looks
            self.check_client_alive()
            if time.monotonic() > deadline:
                self.fail(f"the live table does not show {rows} rows within {LOG_TIMEOUT} s: {looks}")
            time.sleep(0.5)

    def wait_for_polls_after(self, start, on_handle):
        deadline = time.monotonic() + LOG_TIMEOUT
        while True:
            after = Progress(read_log(self.out / "simmeter.log")[start:])
            if after.polls_on.get(on_handle, 0) >= 1:
                return
            self.check_client_alive()
            if time.monotonic() > deadline:
                self.fail(f"no live poll on handle #{on_handle} within {LOG_TIMEOUT} s of the arrival")
            time.sleep(POLL_INTERVAL)

    # --- the end ---------------------------------------------------------------------------

    def close_window(self):
        self.begin("close the window with WM_DELETE_WINDOW and wait for the client to exit")
        screen = display.Display()
        try:
            window = screen.create_resource_object("window", self.window)
            wm_protocols = screen.intern_atom("WM_PROTOCOLS")
            wm_delete = screen.intern_atom("WM_DELETE_WINDOW")
            offered = window.get_full_property(wm_protocols, Xatom.ATOM)
            if offered is None or wm_delete not in offered.value:
                self.fail("the window does not take part in WM_DELETE_WINDOW")
            message = protocol.event.ClientMessage(window=window, client_type=wm_protocols,
                                                   data=(32, [wm_delete, X.CurrentTime, 0, 0, 0]))
            window.send_event(message, event_mask=X.NoEventMask)
            screen.sync()
        finally:
            screen.close()
        closed_at = time.monotonic()
        try:
            code = self.process.wait(timeout=EXIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.fail(f"the client did not exit within {EXIT_TIMEOUT} s of the close")
        self.say(f"the client exited with code {code} after {time.monotonic() - closed_at:.1f} s")
        if code != 0:
            self.fail(f"the client exited with code {code}, not 0; see {self.out}/client.log")

    def check_log(self):
        self.begin("check the call log and the client's output")
        calls = read_log(self.out / "simmeter.log")
        progress = Progress(calls)
        if progress.misuse:
            self.fail(f"the call log shows misuse: {progress.misuse}")
        output = (self.out / "client.log").read_text(encoding="utf-8", errors="replace")
        for marker in ("simmeter: misuse", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"):
            if marker in output:
                self.fail(f'the client printed "{marker}"; see {self.out}/client.log')
        for handle in sorted(progress.closes):
            if handle not in progress.handles:
                self.fail(f"handle #{handle} was closed but never opened")
        twice = [h for h, count in progress.closes.items() if count > 1]
        if twice:
            self.fail(f"closed more than once: {', '.join('handle #%d' % h for h in twice)}")
        left_open = [h for h in progress.handles if h not in progress.closes]
        # The client opens the library on every poll and never calls hid_exit; neither is
        # demanded here, only told.
        self.say(f"handles opened {len(progress.handles)}, closed {sum(progress.closes.values())}, "
                 f"left open at exit {len(left_open)}; hid_init {progress.inits}, hid_exit {progress.exits}")

    def finish(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
            self.say(f"the client (pid {self.process.pid}) was killed")
        if self.wine_prefix:
            # Wine's own processes outlive the program; they would hold the X server open. The
            # server is waited for, so that the next run in the prefix does not meet it ending.
            env = {**os.environ, **wine_environment(self.wine_prefix)}
            subprocess.run(wine_command("wineserver", "--kill"), env=env, check=False, timeout=WINE_SETUP_TIMEOUT)
            subprocess.run(wine_command("wineserver", "--wait"), env=env, check=False, timeout=WINE_SETUP_TIMEOUT)
        if self.client_log:
            self.client_log.close()

    def run(self):
        try:
            self.start_client()
            self.wait_for_window()
            self.press_start()
            self.wait_for_meter_traffic()
            self.check_screenshot()
            if self.notice_sender:
                self.check_notices()
            else:
                self.save_stored_table()
            self.close_window()
            self.check_log()
        except (StepFailed, subprocess.SubprocessError, OSError) as error:
            self.say(f"FAILED at step \"{self.step}\": {error}")
            if self.window is not None and not self.client_ended():
                try:
                    self.screenshot(self.out / "failure-screenshot.png")
                except Exception as shot_error:  # a failure report should not fail in its turn
                    self.say(f"no failure screenshot: {shot_error}")
            self.finish()
            tail = (self.out / "client.log").read_text(encoding="utf-8", errors="replace").splitlines()[-30:]
            if tail:
                self.say("last lines of client.log:\n  " + "\n  ".join(tail))
            kept = ", ".join(sorted(path.name for path in self.out.iterdir()))
            self.say(f"see {self.out}/ ({kept})")
            return 1
        self.finish()
        self.say(f"passed; the log and the screenshot are in {self.out}/")
        return 0


def wine_command(*command):
    """A command of Wine's, run without address randomisation: Debian's Wine has no preloader, and
    a randomised heap now and then lies where Wine maps the shared user data, so that the process
    dies as it starts (see tests/win/wine-run.in). Where a container's seccomp profile refuses
    setarch the personality call, every command would fail with "failed to set personality":
    there Wine runs with randomisation, as it can, and the log says so once."""
    if wine_command.launcher is None:
        launcher = ["setarch", platform.machine(), "--addr-no-randomize"]
        probe = subprocess.run([*launcher, "true"], capture_output=True, text=True, check=False)
        if probe.returncode != 0:
            launcher = []
            refusal = " ".join(probe.stderr.split())
            print(f"e2e_meterclient: setarch cannot turn address randomisation off here ({refusal}); "
                  "Wine runs with it on", file=sys.stderr, flush=True)
        wine_command.launcher = launcher
    return [*wine_command.launcher, *command]


wine_command.launcher = None


def wine_environment(prefix):
    # Only Wine's errors (they go to the logs), and no prompts to install its .NET and browser engines.
    return {"WINEPREFIX": str(prefix), "WINEDEBUG": "-all,err+all", "WINEDLLOVERRIDES": "mscoree,mshtml="}


def windows_path(path):
    """The path as a Windows program under Wine names it: Wine's drive Z: is the root folder."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def read_log(path):
    try:
        return path.read_text(encoding="utf-8", errors="replace").splitlines()
    except FileNotFoundError:
        return []


def hex_bytes(text):
    return [int(byte, 16) for byte in text.split()] if text else []


class Progress:
    """What the call log shows the client did: each request matched with the next read on its
    handle."""

    OPEN = re.compile(r"^hid_open -> handle #(\d+)")
    WRITE = re.compile(r"^hid_write handle #(\d+): ?(.*)$")
    READ = re.compile(r"^hid_read_timeout handle #(\d+) length (\d+) timeout (-?\d+) -> (-?\d+)(?:: (.*))?$")
    CLOSE = re.compile(r"^hid_close handle #(\d+)$")

    def __init__(self, lines):
        self.handles = []
        self.closes = {}
        self.misuse = []
        self.inits = self.exits = 0
        self.opened = None
        self.status_answered = False
        self.stored = None
        self.download_requested = False
        self.download_reads = 0
        self.status_queries = 0
        self.downloads = 0
        self.polls = 0
        self.polls_on = {}
        pending = {}      # handle: the command whose reply is read next on it
        value_read = {}   # handle: the poll's value reply came
        for line in lines:
            if line.startswith("misuse:"):
                self.misuse.append(line)
            elif line == "hid_init":
                self.inits += 1
            elif line == "hid_exit":
                self.exits += 1
            elif match := self.OPEN.match(line):
                handle = int(match.group(1))
                self.handles.append(handle)
                self.opened = handle if self.opened is None else self.opened
            elif match := self.CLOSE.match(line):
                handle = int(match.group(1))
                self.closes[handle] = self.closes.get(handle, 0) + 1
            elif match := self.WRITE.match(line):
                handle, frame = int(match.group(1)), hex_bytes(match.group(2))
                command = frame[6] if len(frame) == 7 and frame[:6] == REQUEST_PREFIX else None
                pending[handle] = command
                self.download_requested |= command == CMD_DOWNLOAD
                self.downloads += command == CMD_DOWNLOAD
                self.status_queries += command == CMD_STATUS
            elif match := self.READ.match(line):
                handle, length, result = int(match.group(1)), int(match.group(2)), int(match.group(4))
                reply = hex_bytes(match.group(5))
                command = pending.get(handle)
                answered = result > 6 and reply[1] == REPLY_MARKER
                if command == CMD_STATUS and answered and reply[5] == TYPE_STATUS and result >= 9:
                    self.status_answered = True
                    self.stored = reply[7] + 256 * reply[8]
                elif command == CMD_DOWNLOAD:
                    self.download_reads += 1 if length == REPORT_SIZE and result == REPORT_SIZE else 0
                    continue  # every report of the download follows the one request
                elif command == CMD_VALUE:
                    value_read[handle] = answered and reply[5] == TYPE_VALUE
                elif command == CMD_MODE:
                    if answered and reply[5] == TYPE_STATUS and reply[6] == CMD_MODE and value_read.get(handle):
                        self.polls += 1
                        self.polls_on[handle] = self.polls_on.get(handle, 0) + 1
                    value_read[handle] = False
                pending[handle] = None

    def summary(self):
        return (f"opened {self.handles or 'none'}, status answered {self.status_answered} "
                f"(stored {self.stored}), download requested {self.download_requested}, "
                f"download reports {self.download_reads}, live polls {self.polls}")


class Looks:
    def __init__(self):
        self.button = None         # (left, top, right, bottom) of the bright green button
        self.connection_pixels = 0
        self.live_rows = 0
        self.stored_rows = 0

    def connected(self):
        return self.button is not None and self.connection_pixels >= 30

    def tables_filled(self, min_live, min_stored):
        return self.live_rows >= min_live and self.stored_rows >= min_stored

    def __str__(self):
        return (f"green start button {self.button or 'not found'}, green connection text pixels "
                f"{self.connection_pixels} (30 needed), live table row lines {self.live_rows}, "
                f"stored table row lines {self.stored_rows}")


def check_looks(image):
    """Reads the window's state from a screenshot of it.

    - The active start button: its style sheet's background rgb(0, 255, 0), which Fusion draws
      as a gradient of pure greens (red = blue, green far above both); the idle button is grey.
    - The connection field, right of the buttons in their row: text in "color:green;", that is
      rgb(0, 128, 0) smoothed onto white, so pixels on the line from white to it. The black
      "waiting" and the red "not connected" texts have none, nor has the status bar's
      rgb(0, 170, 0) on grey.
    - The tables: every row draws a grid line at its foot, a one-pixel line of one colour
      across the table. The live table's lines start at the start button's left edge (both
      are in the same grid column); the stored table's start right of the live table.
    """
    looks = Looks()
    width, height = image.size
    pixels = image.load()

    def bright_green(r, g, b):
        return abs(r - b) <= 3 and g >= 200 and g - r >= 90

    # The largest patch of them (the status bar's green text has a few such pixels too).
    green = max(patches({(x, y) for y in range(height) for x in range(width) if bright_green(*pixels[x, y])}),
                key=len, default=[])
    if green:
        left, right = min(x for x, _ in green), max(x for x, _ in green)
        top, bottom = min(y for _, y in green), max(y for _, y in green)
        box_w, box_h = right - left + 1, bottom - top + 1
        if 50 <= box_w <= 250 and 25 <= box_h <= 80 and len(green) >= box_w * box_h // 2:
            looks.button = (left, top, right, bottom)
    if looks.button is None:
        return looks
    left, top, right, bottom = looks.button

    def connection_green(r, g, b):
        return r <= 170 and abs(r - b) <= 3 and abs(g - (255 - (255 - r) * 127 / 255)) <= 6

    looks.connection_pixels = sum(1 for y in range(top, bottom + 1) for x in range(right + 1, width)
                                  if connection_green(*pixels[x, y]))

    lines = {}
    for y in range(bottom + 1, height - 1):
        x = 0
        while x < width:
            start, colour = x, pixels[x, y]
            while x < width and pixels[x, y] == colour:
                x += 1
            middle = (start + x) // 2
            if (x - start >= 250 and colour != (255, 255, 255) and pixels[middle, y - 1] != colour
                    and pixels[middle, y + 1] != colour):
                lines.setdefault((start, x, colour), []).append(y)
    live = [(extent, ys) for extent, ys in lines.items() if abs(extent[0] - left) <= 6]
    if live:
        (live_start, live_end, _), live_ys = max(live, key=lambda item: len(item[1]))
        looks.live_rows = len(live_ys)
        stored = [ys for extent, ys in lines.items() if extent[0] >= live_end]
        looks.stored_rows = max((len(ys) for ys in stored), default=0)
    return looks


def red_pixels(image, top, bottom):
    """Pixels of red text ("color:red;" smoothed onto white) in the rows top to bottom."""
    pixels = image.load()
    return sum(1 for y in range(top, bottom + 1) for x in range(image.size[0])
               if pixels[x, y][0] >= 200 and abs(pixels[x, y][1] - pixels[x, y][2]) <= 3
               and pixels[x, y][0] - pixels[x, y][1] >= 90)


def save_buttons(image, below):
    """The centres of the save buttons' discs below the given row of the window, left to right."""
    width, height = image.size
    pixels = image.load()
    blue = {(x, y) for y in range(below, height) for x in range(width)
            if all(abs(channel - wanted) <= 8 for channel, wanted in zip(pixels[x, y], SAVE_BLUE))}
    centres = []
    for patch in patches(blue):
        if len(patch) >= 100:
            xs, ys = [x for x, _ in patch], [y for _, y in patch]
            centres.append(((min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2))
    return sorted(centres)


def patches(points):
    """The points in patches of neighbours, each a list of them."""
    unvisited = set(points)
    while unvisited:
        patch, frontier = [], [unvisited.pop()]
        while frontier:
            x, y = frontier.pop()
            patch.append((x, y))
            for neighbour in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
                if neighbour in unvisited:
                    unvisited.remove(neighbour)
                    frontier.append(neighbour)
        yield patch


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--client", required=True, help="the built meterclient")
    parser.add_argument("--preload", required=True,
                        help="the simulated meter: libsimmeter_preload.so, or libhidapi.dll with --wine")
    parser.add_argument("--wine", metavar="PREFIX",
                        help="run the Windows client (meterclient.exe in its folder) under Wine, in this prefix")
    parser.add_argument("--notices", metavar="SENDER",
                        help="with --wine: send the window device notices with this program (send_devicechange.exe)")
    parser.add_argument("--out", required=True, help="output folder for the logs and screenshots")
    parser.add_argument("--stored", type=int, default=20, help="readings stored in the simulated meter")
    parser.add_argument("--polls", type=int, default=3, help="live polls to wait for")
    args = parser.parse_args()
    run = Run(args)

    def terminated(number, _frame):
        raise StepFailed(f"terminated by signal {number} (the CTest time-out?)")

    signal.signal(signal.SIGTERM, terminated)
    signal.signal(signal.SIGINT, terminated)
    return run.run()


if __name__ == "__main__":
    sys.exit(main())
