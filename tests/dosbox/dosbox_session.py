#!/usr/bin/env python3
"""DOSBox in a real (virtual) window: keys through xdotool, the guest's text screen read exactly.

Xvfb picks a free display (-displayfd); DOSBox runs PROBE.COM first, which writes a computed
pattern at B800:0000 and a marker at 0040:00F0. Finding both in /proc/PID/mem of the DOSBox
process gives the host addresses of guest RAM and of the text page; from then on the screen,
the cursor (0040:0050), its shape (0040:0060) and the video mode (0040:0049) are read from
there, with no key and no code in the guest.

    s = dosbox_session.start(folder, ["ECHO HELLO", "PAUSE"])
    s.wait_for_text("HELLO", 5); s.key("space"); s.wait_ended(5); s.stop()
"""
import glob
import os
import re
import shutil
import subprocess
import tempfile
import time

import dosbox_run

PROBE_MARKER = b"TAVIK-PROBE-RAM!"
MARKER_LINEAR = 0x4F0           # 0040:00F0, the BIOS intra-application area
TEXT_PAGE_BYTES = 4000          # 80 x 25 cells, character byte then attribute byte
KEY_GAP_SECONDS = 0.006         # keys closer than 1-2 ms get lost, Ctrl can stick
# DOSBox's mouse driver follows the host's pointer to the cell under it, and its buttons reach
# the guest at once, when the window does not capture the mouse on a click (autolock).
MOUSE_CONF = "[sdl]\nautolock=false"


def probe_pattern():
    """The bytes PROBE.COM writes over the text page."""
    out = bytearray()
    for i in range(TEXT_PAGE_BYTES // 2):
        out.append((i * 37 + 11) & 0xFF)
        out.append(((i * 13 + 5) & 0x7F) | 0x01)
    return bytes(out)


def default_probe():
    return os.environ.get("TAVIK_PROBE_COM", os.path.join(os.getcwd(), "PROBE.COM"))


class SessionError(RuntimeError):
    pass


class Session:
    def __init__(self):
        self.xvfb = None
        self.dosbox = None
        self.display = None
        self.window = None
        self.drive = None
        self.conf_dir = None
        self.ram = None     # host address of guest linear address 0
        self.video = None   # host address of B800:0000
        self.log = None

    # -- start-up -------------------------------------------------------------------------
    def _start_xvfb(self):
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        deadline = time.time() + 10
        while not number.endswith(b"\n"):
            if time.time() > deadline:
                raise SessionError("Xvfb gave no display number")
            chunk = os.read(r, 16)
            if not chunk:
                raise SessionError("Xvfb ended before giving a display")
            number += chunk
        os.close(r)
        self.display = ":" + number.decode().strip()
        # Several servers started at once can race for a display number: make sure this one
        # answers on it before DOSBox is pointed there.
        env = dict(os.environ, DISPLAY=self.display)
        while time.time() < deadline:
            if self.xvfb.poll() is not None:
                raise SessionError("Xvfb ended on display %s" % self.display)
            if subprocess.run(["xdotool", "getdisplaygeometry"], env=env, capture_output=True,
                              timeout=5).returncode == 0:
                return
            time.sleep(0.05)
        raise SessionError("Xvfb does not answer on display %s" % self.display)

    def _find_memory(self, timeout):
        pattern = probe_pattern()
        head = re.escape(pattern[:64])
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.dosbox.poll() is not None:
                raise SessionError("DOSBox ended before the probe was seen (display %s, Xvfb %s):\n%s"
                                   % (self.display, "alive" if self.xvfb.poll() is None else "gone", self._log_tail()))
            ram = video = None
            with open("/proc/%d/mem" % self.dosbox.pid, "rb", 0) as mem:
                for lo, hi in self._writable_regions():
                    try:
                        mem.seek(lo)
                        data = mem.read(hi - lo)
                    except (OSError, ValueError):
                        continue
                    if ram is None:
                        at = data.find(PROBE_MARKER)
                        if at >= MARKER_LINEAR:
                            ram = lo + at - MARKER_LINEAR
                    if video is None:
                        for m in re.finditer(head, data):
                            if data[m.start():m.start() + TEXT_PAGE_BYTES] == pattern:
                                video = lo + m.start()
                                break
            if ram is not None and video is not None:
                self.ram, self.video = ram, video
                # Release the probe: it waits for 0 in the marker's last byte.
                self._write(self.ram + MARKER_LINEAR + len(PROBE_MARKER) - 1, b"\0")
                return
            time.sleep(0.05)
        raise SessionError("probe pattern not found in DOSBox's memory")

    def _writable_regions(self):
        # Guest RAM and VGA memory are anonymous allocations (or the heap), never file-backed.
        with open("/proc/%d/maps" % self.dosbox.pid) as f:
            for line in f:
                fields = line.split()
                if not fields[1].startswith("rw"):
                    continue
                if len(fields) >= 6 and not fields[5].startswith("[heap"):
                    continue
                lo, hi = (int(v, 16) for v in fields[0].split("-"))
                yield lo, hi

    def _find_window(self, timeout):
        deadline = time.time() + timeout
        env = dict(os.environ, DISPLAY=self.display)
        while time.time() < deadline:
            out = subprocess.run(["xdotool", "search", "--name", "DOSBox"], env=env,
                                 capture_output=True, text=True).stdout.split()
            if out:
                self.window = out[-1]
                subprocess.run(["xdotool", "windowfocus", "--sync", self.window], env=env,
                               capture_output=True, timeout=5)
                return
            time.sleep(0.05)
        raise SessionError("no DOSBox window")

    def _log_tail(self):
        try:
            with open(self.log, "rb") as f:
                return f.read()[-2000:].decode("latin-1")
        except OSError:
            return ""

    # -- memory ---------------------------------------------------------------------------
    def _read(self, address, n):
        try:
            with open("/proc/%d/mem" % self.dosbox.pid, "rb", 0) as mem:
                mem.seek(address)
                return mem.read(n)
        except OSError:
            if self.dosbox.poll() is None:
                raise
            raise SessionError("DOSBox has ended (status %s); its screen is gone:\n%s"
                               % (self.dosbox.returncode, self._log_tail())) from None

    def _write(self, address, data):
        with open("/proc/%d/mem" % self.dosbox.pid, "r+b", 0) as mem:
            mem.seek(address)
            mem.write(data)

    def peek(self, segment, offset, n):
        """n bytes of guest memory at segment:offset."""
        return self._read(self.ram + segment * 16 + offset, n)

    # -- the API ---------------------------------------------------------------------------
    def screen(self):
        """The 4000 bytes of the text page at B800:0000."""
        return self._read(self.video, TEXT_PAGE_BYTES)

    def page(self, n):
        """The 4000 bytes of text page n at B800:n*1000h (page 0 is screen())."""
        return self._read(self.video + n * 0x1000, TEXT_PAGE_BYTES)

    def screen_text(self):
        """The 25 rows of characters (bytes as Latin-1, one character per cell)."""
        cells = self.screen()[0::2].decode("latin-1")
        return [cells[row * 80:(row + 1) * 80] for row in range(25)]

    def attributes(self):
        """The 2000 attribute bytes, row by row."""
        return self.screen()[1::2]

    def cursor(self, page=0):
        """(column, row), 0-based, of text page page from 0040:0050 + 2 * page."""
        column, row = self.peek(0x40, 0x50 + 2 * page, 2)
        return column, row

    def cursor_shape(self):
        """The cursor shape word at 0040:0060 (start line in the high byte)."""
        lo, hi = self.peek(0x40, 0x60, 2)
        return hi << 8 | lo

    def video_mode(self):
        """The BIOS video mode byte at 0040:0049."""
        return self.peek(0x40, 0x49, 1)[0]

    def ticks(self):
        """The BIOS tick count at 0040:006C (18.2 a second)."""
        return int.from_bytes(self.peek(0x40, 0x6C, 4), "little")

    def resident_psp(self):
        """The PSP segment of a resident TAVIK.COM, from the control vector it claims among
        60h..66h (67h is EMS's), or None when none of them leads into a program."""
        for v in range(0x60, 0x67):
            off, seg = (int.from_bytes(self.peek(0, v * 4 + i, 2), "little") for i in (0, 2))
            if (seg, off) != (0, 0) and seg != 0xF000:
                return seg
        return None

    def wait_for_screen(self, want, timeout):
        """True once the text page is want byte for byte, False after timeout seconds or when
        DOSBox has ended."""
        deadline = time.time() + timeout
        while self.screen() != want:
            if time.time() > deadline or not self.running():
                return False
            time.sleep(0.002)
        return True

    def capture(self, path):
        """DOSBox's own picture of its window (Ctrl-F5, a PNG in the capture folder beside the
        conf, captures= by default), the one this call made, copied to path."""
        folder = os.path.join(self.conf_dir, "capture")
        known = set(glob.glob(os.path.join(folder, "*.png")))
        self.key("ctrl+F5")
        deadline = time.time() + 10
        while time.time() < deadline:
            new = set(glob.glob(os.path.join(folder, "*.png"))) - known
            if new:
                time.sleep(0.5)  # let DOSBox finish writing it
                shutil.copy(new.pop(), path)
                return
            time.sleep(0.05)
        raise RuntimeError("no capture appeared in " + folder)

    def wait_for_text(self, text, timeout=5.0):
        """True once text stands on one row of the screen, False after timeout seconds."""
        deadline = time.time() + timeout
        while True:
            if any(text in row for row in self.screen_text()):
                return True
            if time.time() > deadline or self.dosbox.poll() is not None:
                return False
            time.sleep(0.01)

    def settle(self, quiet=0.3, timeout=5.0):
        """Waits until the screen has not changed for quiet seconds (a batch may still be
        printing, or COMMAND its banner, when the text a test waited for appears)."""
        deadline = time.time() + timeout
        last, since = self.screen(), time.time()
        while time.time() < deadline:
            time.sleep(0.02)
            now = self.screen()
            if now != last:
                last, since = now, time.time()
            elif time.time() - since >= quiet:
                return

    def pop_up_and_leave(self, frame_text, timeout=5.0):
        """Alt-/, waits for frame_text, Esc, waits for the screen to come back. Gives whether
        the frame appeared, the screen and cursor before, and the screen and cursor after."""
        self.settle()
        before, cursor = self.screen(), self.cursor()
        self.key("alt+slash")
        popped = self.wait_for_text(frame_text, timeout)
        self.key("Escape")
        deadline = time.time() + timeout
        while self.screen() != before and time.time() < deadline:
            time.sleep(0.005)
        return popped, before, cursor, self.screen(), self.cursor()

    def key(self, *names):
        """Sends xdotool key names ("alt+slash", "Escape", "Tab") a few ms apart."""
        env = dict(os.environ, DISPLAY=self.display)
        for name in names:
            subprocess.run(["xdotool", "key", "--delay", "5", name], env=env, check=True,
                           capture_output=True, timeout=5)
            time.sleep(KEY_GAP_SECONDS)

    def click(self, column, row, button=1):
        """Moves the host's pointer over the cell (0-based column and row) and presses the button
        there (1 left, 3 right). The window is 640x400, 16 pixels a row; DOSBox 0.74 maps its
        width onto the 720 pixels of a VGA text mode's 9-pixel cells, and the driver's 640 by
        200 coordinates count 8 a cell."""
        env = dict(os.environ, DISPLAY=self.display)
        x = round((column * 8 + 4) * 639 / 720)
        subprocess.run(["xdotool", "mousemove", "--window", self.window, str(x), str(row * 16 + 8)],
                       env=env, check=True, capture_output=True, timeout=5)
        time.sleep(0.05)
        subprocess.run(["xdotool", "click", str(button)], env=env, check=True, capture_output=True, timeout=5)
        time.sleep(KEY_GAP_SECONDS)

    def type(self, text):
        env = dict(os.environ, DISPLAY=self.display)
        subprocess.run(["xdotool", "type", "--delay", "8", text], env=env, check=True,
                       capture_output=True, timeout=30)

    def running(self):
        return self.dosbox is not None and self.dosbox.poll() is None

    def wait_ended(self, timeout=5.0):
        """True when DOSBox has ended (the batch ran to its end) within timeout seconds."""
        try:
            self.dosbox.wait(timeout)
            return True
        except subprocess.TimeoutExpired:
            return False

    def files(self):
        """The files of drive C: now, by name."""
        return {n: open(os.path.join(self.drive, n), "rb").read() for n in os.listdir(self.drive)
                if os.path.isfile(os.path.join(self.drive, n))}

    def _stop_xvfb(self):
        # SIGTERM, so that Xvfb removes its lock file and socket and the display is free again.
        if self.xvfb is not None and self.xvfb.poll() is None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(5)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()

    def stop(self):
        if self.dosbox is not None and self.dosbox.poll() is None:
            self.dosbox.kill()
            self.dosbox.wait()
        self._stop_xvfb()
        for d in (self.drive, self.conf_dir):
            if d:
                shutil.rmtree(d, ignore_errors=True)
        self.drive = self.conf_dir = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def start(files_dir, batch_lines, probe=None, cycles="max", timeout=15.0, extra="", subfolders=False):
    """Copies files_dir to a fresh drive C: (its folders too with subfolders), runs PROBE.COM and
    then batch_lines as RUN.BAT in a windowed DOSBox under its own Xvfb, extra in its
    configuration (dosbox_run.write_conf). Returns the Session once the screen can be read."""
    s = Session()
    try:
        s.drive = tempfile.mkdtemp(prefix="tavik-session-")
        if files_dir:
            dosbox_run.copy_upper(files_dir, s.drive, subfolders)
        shutil.copy(probe or default_probe(), os.path.join(s.drive, "PROBE.COM"))
        with open(os.path.join(s.drive, "RUN.BAT"), "wb") as f:
            f.write(dosbox_run.dos_text(batch_lines))
        s.conf_dir = tempfile.mkdtemp(prefix="tavik-conf-")
        conf = os.path.join(s.conf_dir, "dosbox.conf")
        dosbox_run.write_conf(conf, s.drive, ["PROBE.COM", "call RUN.BAT"], cycles=cycles, extra=extra)
        s._start_xvfb()
        env = dict(os.environ, DISPLAY=s.display, SDL_AUDIODRIVER="dummy")
        env.pop("SDL_VIDEODRIVER", None)
        s.log = os.path.join(s.conf_dir, "dosbox.log")
        # With many sessions starting at once, SDL now and then fails to open a display that
        # answers: DOSBox then ends at once. Start it again, from the second failure on with
        # a fresh Xvfb on another display.
        attempts = 6
        for attempt in range(attempts):
            with open(s.log, "wb") as log:
                s.dosbox = subprocess.Popen(
                    [dosbox_run.DOSBOX, "-conf", conf, "-noconsole", "-exit"],
                    env=env, cwd=s.conf_dir, stdout=log, stderr=log)
            try:
                s._find_memory(timeout)
                break
            except SessionError:
                if attempt == attempts - 1 or "open X11 display" not in s._log_tail():
                    raise
                time.sleep(0.2 * (attempt + 1))
                if attempt >= 1:
                    s._stop_xvfb()
                    s._start_xvfb()
                    env["DISPLAY"] = s.display
        s._find_window(timeout)
        return s
    except BaseException:
        s.stop()
        raise
