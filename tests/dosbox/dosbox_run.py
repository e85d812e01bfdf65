#!/usr/bin/env python3
"""Headless DOSBox runs: a folder becomes drive C:, RUN.BAT runs, the files it made come back."""
import os
import shutil
import subprocess
import sys
import tempfile

DOSBOX = os.environ.get("TAVIK_DOSBOX", "dosbox")

# Highest exit status the status chain reports; IF ERRORLEVEL n is true for a status >= n.
MAX_STATUS = 255


def write_conf(path, drive_dir, autoexec_lines, cycles="max", extra=""):
    """A dosbox.conf that mounts drive_dir as C: and runs autoexec_lines, then exits."""
    lines = [
        "[sdl]",
        "output=surface",
        "[dosbox]",
        "machine=svga_s3",
        "memsize=16",
        "[cpu]",
        "core=auto",
        "cycles=%s" % cycles,
        "[mixer]",
        "nosound=true",
        "[speaker]",
        "pcspeaker=false",
        "[render]",
        "frameskip=0",
        extra,
        "[autoexec]",
        'mount c "%s"' % drive_dir,
        "c:",
    ]
    lines += autoexec_lines
    lines.append("exit")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def status_lines(result_file):
    """Batch lines that append the exit status of the line before them to result_file.

    Every IF line opens its redirection even when false, so the file is only ever appended
    to; a letter stands before the number, since ECHO 5> F would read "5>" as a handle."""
    return ["IF ERRORLEVEL %d ECHO S%d>>%s" % (n, n, result_file) for n in range(MAX_STATUS, -1, -1)]


def parse_status(data, name="the file"):
    """The status that status_lines recorded in data: its first (highest) number."""
    first = data.split(b"\r\n")[0].strip()
    if not first.startswith(b"S"):
        raise ValueError("no exit status in %s" % name)
    return int(first[1:])


def read_status(path):
    """The status recorded by status_lines in the file at path."""
    with open(path, "rb") as f:
        return parse_status(f.read(), path)


def dos_text(lines):
    """Batch text with DOS line ends."""
    return "".join(line + "\r\n" for line in lines).encode("ascii")


def copy_upper(src_dir, dst_dir, subfolders):
    """Copies the files of src_dir into dst_dir under upper-case (DOS) names, and with
    subfolders its folders too, all the way down."""
    for name in os.listdir(src_dir):
        src = os.path.join(src_dir, name)
        dst = os.path.join(dst_dir, name.upper())
        if os.path.isfile(src):
            shutil.copy(src, dst)
        elif subfolders and os.path.isdir(src):
            os.mkdir(dst)
            copy_upper(src, dst, subfolders)


def run(files_dir, batch_lines, timeout=30, cycles="max", subfolders=False, extra=""):
    """Copies files_dir to a fresh drive C: (its folders too with subfolders), runs batch_lines
    there as RUN.BAT under a headless DOSBox and returns (drive_dir, produced), produced mapping
    each new or changed file name at the root to its bytes. extra goes into the configuration
    ("[dos]\numb=false" for a machine without upper memory). The caller removes drive_dir
    (shutil.rmtree) when done."""
    drive = tempfile.mkdtemp(prefix="tavik-dosbox-")
    if files_dir:
        copy_upper(files_dir, drive, subfolders)
    before = {n: open(os.path.join(drive, n), "rb").read() for n in os.listdir(drive)
              if os.path.isfile(os.path.join(drive, n))}
    with open(os.path.join(drive, "RUN.BAT"), "wb") as f:
        f.write(dos_text(batch_lines))
    conf_dir = tempfile.mkdtemp(prefix="tavik-conf-")
    conf = os.path.join(conf_dir, "dosbox.conf")
    write_conf(conf, drive, ["call RUN.BAT"], cycles=cycles, extra=extra)
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    env.pop("DISPLAY", None)
    try:
        subprocess.run([DOSBOX, "-conf", conf, "-noconsole", "-exit"], env=env, cwd=conf_dir,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=timeout,
                       check=False)
    finally:
        shutil.rmtree(conf_dir, ignore_errors=True)
    produced = {}
    for name in os.listdir(drive):
        if name == "RUN.BAT" or not os.path.isfile(os.path.join(drive, name)):
            continue
        data = open(os.path.join(drive, name), "rb").read()
        if before.get(name) != data:
            produced[name] = data
    return drive, produced


def main(argv):
    """dosbox_run.py DIR BATCHFILE OUTDIR: runs BATCHFILE's lines with DIR as C:, copies the
    files it made into OUTDIR."""
    if len(argv) != 4:
        print("usage: dosbox_run.py DIR BATCHFILE OUTDIR", file=sys.stderr)
        return 2
    with open(argv[2]) as f:
        lines = [l.rstrip("\r\n") for l in f]
    drive, produced = run(argv[1], lines)
    os.makedirs(argv[3], exist_ok=True)
    for name, data in produced.items():
        with open(os.path.join(argv[3], name), "wb") as f:
            f.write(data)
        print(name)
    shutil.rmtree(drive, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
