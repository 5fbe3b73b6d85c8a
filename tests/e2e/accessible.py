#!/usr/bin/python3
# Reads what a process shows outside its page, through the accessibility bus, the way a screen
# reader would: its open context menu, or its message dialog. Prints JSON.
#   accessible.py menu PID [INDEX]   the entries of the open menu, [] when none opens in time;
#                                    with INDEX, that entry is chosen too
#   accessible.py dialog PID [NAME]  {"texts", "buttons"} of the open dialog, null when none opens
#                                    in time; with NAME, that button is pressed
import json
import sys
import time

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402

ENTRY_ROLES = {Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM, Atspi.Role.RADIO_MENU_ITEM, Atspi.Role.MENU}


def children(node):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield child


def showing(node):
    return node.get_state_set().contains(Atspi.StateType.SHOWING)


def application(pid):
    desktop = Atspi.get_desktop(0)
    return next((app for app in children(desktop) if app.get_process_id() == pid), None)


def find(node, role, depth=0):
    if node.get_role() == role and showing(node):
        return node
    if depth > 12:
        return None
    for child in children(node):
        found = find(child, role, depth + 1)
        if found is not None:
            return found
    return None


def collect(node, roles, out, depth=0):
    for child in children(node):
        if child.get_role() in roles:
            out.append(child)
        elif depth < 12:
            collect(child, roles, out, depth + 1)
    return out


def await_shown(pid, role, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        app = application(pid)
        # Popup menus and dialogs are windows of their own; the main window (a frame) holds the
        # page, whose own menus do not count.
        for window in children(app) if app is not None else []:
            found = find(window, role) if window.get_role() != Atspi.Role.FRAME else None
            if found is not None:
                return found
        time.sleep(0.1)
    return None


def press(node):
    Atspi.Action.do_action(node, 0)


def menu(pid, index):
    shown = await_shown(pid, Atspi.Role.MENU, 5)
    if shown is None:
        return []
    entries = [e for e in children(shown) if e.get_role() in ENTRY_ROLES]
    names = [e.get_name() for e in entries]
    if index is not None:
        press(entries[index])
    return names


def dialog(pid, name):
    shown = await_shown(pid, Atspi.Role.ALERT, 30) or await_shown(pid, Atspi.Role.DIALOG, 1)
    if shown is None:
        return None
    texts = [label.get_name() for label in collect(shown, {Atspi.Role.LABEL}, [])]
    buttons = collect(shown, {Atspi.Role.PUSH_BUTTON}, [])
    names = [b.get_name() for b in buttons]
    if name is not None:
        press(buttons[names.index(name)])
    return {'texts': texts, 'buttons': names}


kind, pid = sys.argv[1], int(sys.argv[2])
chosen = sys.argv[3] if len(sys.argv) > 3 else None
if kind == 'menu':
    print(json.dumps(menu(pid, None if chosen is None else int(chosen))))
else:
    print(json.dumps(dialog(pid, chosen)))
