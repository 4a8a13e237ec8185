# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
"""Gives a headless mutter's seat a keyboard, so that native Wayland
clients (wl-clipboard) have a seat to use the clipboard through: a remote
desktop session of mutter's own D-Bus API, which makes virtual input
devices, and one key pressed and released, after which the keyboard is
there.  Prints "ready" and keeps the session until standard input closes;
mutter ends the session when its client goes."""
import sys

from gi.repository import Gio, GLib

NAME = 'org.gnome.Mutter.RemoteDesktop'


def call(bus, path, interface, method, arguments=None, reply=None):
    return bus.call_sync(NAME, path, interface, method, arguments, reply, Gio.DBusCallFlags.NONE, -1, None)


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    path = call(bus, '/org/gnome/Mutter/RemoteDesktop', NAME, 'CreateSession', None,
                GLib.VariantType('(o)')).unpack()[0]
    session = NAME + '.Session'
    call(bus, path, session, 'Start')
    left_shift = 42  # evdev
    for pressed in (True, False):
        call(bus, path, session, 'NotifyKeyboardKeycode', GLib.Variant('(ub)', (left_shift, pressed)))
    print('ready', flush=True)
    sys.stdin.read()


if __name__ == '__main__':
    main()
