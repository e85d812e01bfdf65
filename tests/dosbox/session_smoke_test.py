#!/usr/bin/env python3
"""The windowed DOSBox session: text on screen is read back exactly, a key reaches DOS."""
import sys
import dosbox_session


def main():
    s = dosbox_session.start(None, ["CLS", "ECHO HELLO FROM DOS", "PAUSE", "ECHO AFTER>> DONE.TXT"])
    try:
        assert s.wait_for_text("HELLO FROM DOS", 10), s.screen_text()
        rows = s.screen_text()
        # CLS leaves the prompt on row 1 in DOSBox; the echoed text is on a row of its own.
        assert any(row.rstrip() == "HELLO FROM DOS" for row in rows), rows
        assert s.video_mode() == 3, s.video_mode()
        attrs = s.attributes()
        hello = next(i for i, row in enumerate(rows) if row.startswith("HELLO"))
        assert attrs[hello * 80] == 0x07, hex(attrs[hello * 80])
        assert s.wait_for_text("Press any key", 5), rows
        rows = s.screen_text()
        # DOSBox's PAUSE ends its prompt with a line end: the cursor waits at the next row.
        prompt = next(i for i, row in enumerate(rows) if row.startswith("Press any key"))
        assert s.cursor() == (0, prompt + 1), (s.cursor(), prompt)
        assert s.cursor_shape() == 0x0607, hex(s.cursor_shape())
        s.key("space")
        assert s.wait_ended(10), "the batch did not end after the key"
        assert s.files().get("DONE.TXT") == b"AFTER\r\n", s.files().get("DONE.TXT")
    finally:
        s.stop()
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
