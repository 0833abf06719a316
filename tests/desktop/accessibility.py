# SPDX-License-Identifier: GPL-3.0-or-later
"""What a screen reader learns of the main window over the accessibility bus: the window is a
frame with its title, and a finished lookup sends the pane's whole new text as one insertion
while the focus stays in the query field.

usage: accessibility.py PROGRAM

A program that never appears on a bus that answers fails the test; only a missing bus, or a
missing program the test needs, skips it.
"""

import importlib.util
import os
import subprocess
import sys
import tempfile

import xsession

TITLE = 'Толковый энциклопедический словарь русского языка "Таливер"  16.0'
FIELD = "Поле запроса"
PANE = "Результат поиска"


def write_dictionary(base):
    """dat/5 with «дом», and an article index that lists nothing."""
    os.mkdir(os.path.join(base, "dat"))
    files = {
        "5": ["Слова на букву Д.", "дом|1|1|2|&Здание для жилья.&Семья, домашний очаг."],
        "33": ["Статьи на сайте."],
    }
    for name, lines in files.items():
        with open(os.path.join(base, "dat", name), "wb") as out:
            out.write("".join(line + "\r\n" for line in lines).encode("cp1251"))


def bus_answers(session):
    """Whether the session bus gives the accessibility bus's address."""
    try:
        reply = session.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                             "/org/a11y/bus", "org.a11y.Bus.GetAddress"])
    except (OSError, subprocess.SubprocessError):
        return False
    return "unix:" in reply


def main():
    program = sys.argv[1]
    if importlib.util.find_spec("pyatspi") is None:
        xsession.skip("the accessibility bindings (python3-pyatspi) are not installed")
    xsession.need("xdotool")

    with xsession.Session(accessibility=True) as session, \
            tempfile.TemporaryDirectory() as base:
        # pyatspi finds the buses through the environment of this process when it is imported.
        os.environ.update(session.env)
        import pyatspi
        from gi.repository import GLib
        write_dictionary(base)
        taliver = session.start([program], cwd=base)

        def application():
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                if app is not None and app.name == "taliver":
                    return app
            return None

        try:
            app = xsession.wait_for(application, "the program on the accessibility bus")
        except AssertionError:
            # Only a bus that is not there is a reason to skip; a program that a working bus
            # never shows is a failure.
            if not bus_answers(session):
                xsession.skip("the accessibility bus did not answer")
            sys.exit("FAIL: the program did not appear on the accessibility bus, which answers")

        # The window: a frame that a screen reader names by its title.
        frames = [app.getChildAtIndex(i) for i in range(app.childCount)]
        shown = [(f.getRoleName(), f.name) for f in frames if f is not None]
        if ("frame", TITLE) not in shown:
            sys.exit(f"FAIL: the program's windows are {shown}, not a frame titled {TITLE!r}")
        print("ok: the main window is a frame with its title")
        frame = next(f for f in frames if f is not None and f.name == TITLE)
        controls = {frame.getChildAtIndex(i).name: frame.getChildAtIndex(i)
                    for i in range(frame.childCount)}
        field, pane = controls[FIELD], controls[PANE]

        # The lookup: «дом» put into the field through the bus (so that no keyboard layout
        # stands in the way) and Enter pressed, while the insertions into the pane are collected.
        window = session.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                              str(taliver.pid)]).split()[0]
        session.run(["xdotool", "windowactivate", "--sync", window])
        inserted = []

        def on_insert(event):
            if event.source == pane:
                inserted.append(event.any_data)

        def look_up():
            field.queryEditableText().setTextContents("дом")
            session.run(["xdotool", "key", "Return"])
            GLib.timeout_add(100, wait_for_answer)
            return False

        def wait_for_answer():
            text = pane.queryText().getText(0, -1)
            if "Здание для жилья" in text and text in inserted:
                pyatspi.Registry.stop()
                return False
            return True

        pyatspi.Registry.registerEventListener(on_insert, "object:text-changed:insert")
        GLib.timeout_add(200, look_up)
        GLib.timeout_add_seconds(30, lambda: pyatspi.Registry.stop())
        pyatspi.Registry.start()

        text = pane.queryText().getText(0, -1)
        if text not in inserted:
            sys.exit(f"FAIL: the pane's text {text!r} was not sent as one insertion; "
                     f"the insertions were {inserted!r}")
        print("ok: the lookup's answer reached the accessibility bus whole")
        if not text.startswith("Запрос: дом"):
            sys.exit(f"FAIL: the pane holds {text!r}")
        if not field.getState().contains(pyatspi.STATE_FOCUSED):
            sys.exit("FAIL: the query field lost the focus")
        print("ok: the focus stayed in the query field")


if __name__ == "__main__":
    main()
