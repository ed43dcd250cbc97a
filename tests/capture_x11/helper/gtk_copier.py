#!/usr/bin/python3
# A GTK 3 application copying a text, for the session tests: puts the UTF-8 text of FILE on the
# clipboard through Gtk.Clipboard, as a browser or an editor built on GTK does, reports "owned"
# once the display knows it owns the clipboard, and keeps serving it until its standard input
# closes. GTK offers the text as UTF8_STRING as copied and as text/plain;charset=utf-8 with CRLF
# line ends.
#
#   gtk_copier.py FILE

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    with open(sys.argv[1], "rb") as source:
        text = source.read().decode("utf-8")
    Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text(text, -1)
    Gdk.Display.get_default().sync()

    def on_input(channel, condition):
        if channel.readline():
            return True
        Gtk.main_quit()
        return False

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, on_input)
    print("owned", flush=True)
    Gtk.main()


if __name__ == "__main__":
    main()
