#!/usr/bin/python3
"""Plays a desktop launcher's part in X11 startup notification, as a menu does
for an entry with StartupNotify=true: it announces a launch on the root window,
then watches for the message that ends the launch feedback (the busy cursor).

    startupwatch.py ID SECONDS

Prints "ready" once it listens and has announced ID; start the program with
DESKTOP_STARTUP_ID=ID then. Prints every message seen on the root window, and
ends with status 0 once "remove: ID=<ID>" comes, 1 if none comes in SECONDS.
"""
import select
import sys
import time

from Xlib import X, display
from Xlib.protocol import event


def send(conn, root, begin, more, text):
    """Sends one message, 20 bytes to an event, ended by a zero byte."""
    data = text.encode() + b"\0"
    for start in range(0, len(data), 20):
        chunk = data[start:start + 20].ljust(20, b"\0")
        kind = begin if start == 0 else more
        message = event.ClientMessage(window=root, client_type=kind, data=(8, chunk))
        root.send_event(message, event_mask=X.PropertyChangeMask, propagate=False)
    conn.flush()


def main():
    if len(sys.argv) != 3:
        print("usage: startupwatch.py ID SECONDS", file=sys.stderr)
        return 2
    launch_id, seconds = sys.argv[1], float(sys.argv[2])
    conn = display.Display()
    root = conn.screen().root
    begin = conn.intern_atom("_NET_STARTUP_INFO_BEGIN")
    more = conn.intern_atom("_NET_STARTUP_INFO")
    # Launchers and window managers hear these messages as property-change
    # events on the root window.
    root.change_attributes(event_mask=X.PropertyChangeMask)
    # No BIN or WMCLASS: with either, the window manager ends the feedback itself
    # once a window of that class maps, and nothing would show that the program did.
    send(conn, root, begin, more, f"new: ID={launch_id} NAME=Zentrel SCREEN=0")
    print("ready", flush=True)

    wanted = f"remove: ID={launch_id}"
    pending = b""
    deadline = time.monotonic() + seconds
    while True:
        while conn.pending_events():
            ev = conn.next_event()
            if ev.type != X.ClientMessage or ev.client_type not in (begin, more):
                continue
            if ev.client_type == begin:
                pending = b""
            pending += ev.data[1]
            if b"\0" not in pending:
                continue
            text = pending.split(b"\0", 1)[0].decode(errors="replace")
            pending = b""
            print(text, flush=True)
            if text == wanted:
                return 0
        left = deadline - time.monotonic()
        if left <= 0:
            return 1
        select.select([conn.fileno()], [], [], left)


if __name__ == "__main__":
    sys.exit(main())
