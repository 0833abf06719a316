# SPDX-License-Identifier: GPL-3.0-or-later
"""The Russian keyboard group is lent to the main window, not taken from the session: locked
while the window is the active one, and the group the user had before locked again when another
window becomes active and when the program ends.

usage: layout_lending.py PROGRAM XKB_GROUP
"""

import sys
import tempfile

import xsession

US, RU = 0, 1


def main():
    program, group_reader = sys.argv[1:3]
    xsession.need("setxkbmap", "xdotool", "xmessage")
    with xsession.Session() as session, tempfile.TemporaryDirectory() as base:
        def group():
            return int(session.run([group_reader]))

        def expect(expected, when):
            try:
                xsession.wait_for(lambda: group() == expected, f"group {expected} {when}")
            except AssertionError:
                sys.exit(f"FAIL: {when} the locked group is {group()}, not {expected}")
            print(f"ok: {when} the locked group is {expected}")

        def window(*search):
            return session.run(["xdotool", "search", "--sync", "--onlyvisible", *search]).split()[0]

        def activate(window_id):
            session.run(["xdotool", "windowactivate", "--sync", window_id])

        # A keymap of two layouts, as a Russian reader with an English keyboard has it.
        session.run(["setxkbmap", "-layout", "us,ru"])
        expect(US, "before the program starts")

        # No dat/ in its working directory: the window needs none to be shown.
        taliver = session.start([program], cwd=base)
        main_window = window("--pid", str(taliver.pid))
        activate(main_window)
        expect(RU, "with the main window active")

        session.start(["xmessage", "-title", "other", "another window"])
        other = window("--name", "^other$")
        activate(other)
        expect(US, "with another window active")

        activate(main_window)
        expect(RU, "with the main window active again")

        # Closed while it is the active window, the program gives the group back as it ends.
        session.run(["xdotool", "key", "--clearmodifiers", "alt+F4"])
        try:
            taliver.wait(timeout=20)
        except Exception:
            sys.exit("FAIL: the program did not end when its window was closed")
        expect(US, "after the program ended")


if __name__ == "__main__":
    main()
