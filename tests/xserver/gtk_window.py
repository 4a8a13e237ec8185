# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
"""A Python GTK 3 window, which loads libX11 once it runs:

    gtk_window.py type    an entry that an input method types into:
                          prints "ready XID PID" once shown, then
                          "text TEXT" whenever the entry's text changes
    gtk_window.py paste   asks for PRIMARY as COMPOUND_TEXT and prints
                          "selection TEXT" (GTK converts it with
                          XmbTextPropertyToTextList), or "selection" and
                          nothing when there is no text

Text is printed as UTF-8; the window ends when standard input closes.
"""
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402,F401

mode = sys.argv[1]
out = open(sys.stdout.fileno(), "w", encoding="utf-8", buffering=1, closefd=False)


def say(*words):
    print(*words, file=out, flush=True)


def got_selection(clipboard, data):
    text = data.get_text()
    say("selection", text if text is not None else "")


def mapped(window, event):
    say("ready", hex(window.get_window().get_xid()), os.getpid())
    if mode == "paste":
        Gtk.Clipboard.get(Gdk.SELECTION_PRIMARY).request_contents(
            Gdk.Atom.intern("COMPOUND_TEXT", False), got_selection)
    return False


def stdin_ready(source, condition):
    if sys.stdin.buffer.read1(1) == b"":
        Gtk.main_quit()
        return False
    return True


window = Gtk.Window()
entry = Gtk.Entry()
window.add(entry)
window.connect("map-event", mapped)
entry.connect("changed", lambda e: say("text", e.get_text()))
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, stdin_ready)
window.show_all()
Gtk.main()
