#!/usr/bin/python3
# A window at the top-left corner of the screen whose whole surface drags the files named
# on the command line (as text/uri-list), for the drop tests. Prints "ready" once shown,
# and "ended" once a drag is over, then quits.
import sys

import gi

gi.require_version('Gdk', '3.0')
gi.require_version('Gtk', '3.0')
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

uris = [GLib.filename_to_uri(path, None) for path in sys.argv[1:]]

window = Gtk.Window(title='drag-source')
window.set_default_size(80, 80)
window.set_keep_above(True)
box = Gtk.EventBox()
window.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
box.drag_source_add_uri_targets()
box.connect('drag-data-get', lambda _w, _ctx, data, _info, _time: data.set_uris(uris))
window.connect('destroy', Gtk.main_quit)


def ended(*_):
    # The drop is over (the target has taken the data, or refused it).
    print('ended', flush=True)
    Gtk.main_quit()


box.connect('drag-end', ended)


def ready(*_):
    window.move(0, 0)
    print('ready', flush=True)
    return False


window.connect('map-event', ready)
window.show_all()
Gtk.main()
