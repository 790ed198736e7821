"""A pass-through Wayland connection between the shell and the compositor.

Headless weston has no seat, so nothing can press a close button or a key.
The proxy forwards every byte and file descriptor unchanged in both
directions, reads the few requests that name top-level windows (xdg_wm_base,
xdg_surface, xdg_toplevel: title, app id, window geometry, parent) and can send a
client the compositor's xdg_toplevel.close event, as a desktop does when the
user closes a window. Python 3 standard library only.

Wire format (wayland.xml): each message is the object id (uint32), then
size << 16 | opcode (uint32), then the arguments, little-endian on this
machine; a string is its length with the terminating NUL, then the bytes
padded to 4; file descriptors travel beside the bytes (SCM_RIGHTS)."""
import os
import socket
import struct
import itertools
import threading
import traceback

_ORDER = itertools.count()
MAX_FDS = 28  # libwayland sends at most this many per message batch

# Opcodes (wayland.xml, xdg-shell.xml).
DISPLAY_GET_REGISTRY = 1
DISPLAY_EVENT_DELETE_ID = 1
REGISTRY_BIND = 0
WM_BASE_GET_XDG_SURFACE = 2
XDG_SURFACE_DESTROY, XDG_SURFACE_GET_TOPLEVEL, XDG_SURFACE_SET_WINDOW_GEOMETRY = 0, 1, 3
TOPLEVEL_DESTROY, TOPLEVEL_SET_PARENT, TOPLEVEL_SET_TITLE, TOPLEVEL_SET_APP_ID = 0, 1, 2, 3
TOPLEVEL_EVENT_CLOSE = 1


def _send(sock, data, fds):
    """Sends all of `data`, the descriptors with its first part (sendmsg may
    take only part of the bytes when the peer's buffer is full)."""
    if not fds:
        sock.sendall(data)
        return
    sent = socket.send_fds(sock, [data], fds)
    if sent < len(data):
        sock.sendall(data[sent:])


def _receive(sock):
    """One read: bytes and the descriptors that came with them. Truncated
    descriptors would break the protocol silently: that is an error."""
    data, fds, flags, _addr = socket.recv_fds(sock, 65536, MAX_FDS)
    if flags & socket.MSG_CTRUNC:
        raise OSError("file descriptors were cut off")
    return data, fds


def _string(args, at):
    """The string argument at byte offset `at`; returns (text, next offset)."""
    (length,) = struct.unpack_from("<I", args, at)
    at += 4
    text = args[at:at + max(0, length - 1)].decode("utf-8", errors="replace")
    return text, at + ((length + 3) & ~3)


class Toplevel:
    def __init__(self, connection, object_id, surface):
        self.connection = connection
        self.id = object_id
        self.surface = surface  # the wl_surface's object id in that client
        self.title = None
        self.app_id = None
        self.geometry = None  # (x, y, width, height) in the surface
        self.xdg_surface = None
        self.parent = None  # the surface of the toplevel this one is attached to
        self.order = next(_ORDER)

    def __repr__(self):
        return "Toplevel(surface=%d, title=%r, app_id=%r, geometry=%r, parent=%r)" % (
            self.surface, self.title, self.app_id, self.geometry, self.parent)


class _Connection:
    """One client: its socket, the compositor's socket, two forwarding threads."""

    def __init__(self, proxy, client, upstream):
        self.proxy = proxy
        self.client = client
        self.upstream = upstream
        self.send_lock = threading.Lock()  # whole messages only reach the client
        self.kinds = {1: "wl_display"}
        self.xdg_surfaces = {}  # xdg_surface id -> wl_surface id
        self.toplevels = {}     # xdg_toplevel id -> Toplevel
        self.closed = False

    def start(self):
        for target in (self._from_client, self._from_compositor):
            threading.Thread(target=self.proxy.logged(target), daemon=True).start()

    def _shut(self):
        self.closed = True
        for sock in (self.client, self.upstream):
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    # ---- client -> compositor: forwarded at once, read on the side ---------
    def _from_client(self):
        pending = b""
        try:
            while True:
                data, fds = _receive(self.client)
                if not data:
                    break
                _send(self.upstream, data, fds)
                for fd in fds:
                    os.close(fd)
                pending += data
                while len(pending) >= 8:
                    object_id, word = struct.unpack_from("<II", pending)
                    size = word >> 16
                    if size < 8 or len(pending) < size:
                        break
                    self._request(object_id, word & 0xFFFF, pending[8:size])
                    pending = pending[size:]
        except OSError as e:
            if not self.closed:
                self.proxy.note("client -> compositor: %s" % e)
        self._shut()

    def _request(self, object_id, opcode, args):
        kind = self.kinds.get(object_id)
        with self.proxy.lock:
            if kind == "wl_display" and opcode == DISPLAY_GET_REGISTRY:
                self.kinds[struct.unpack_from("<I", args)[0]] = "wl_registry"
            elif kind == "wl_registry" and opcode == REGISTRY_BIND:
                interface, at = _string(args, 4)
                _version, new_id = struct.unpack_from("<II", args, at)
                self.kinds[new_id] = interface
            elif kind == "xdg_wm_base" and opcode == WM_BASE_GET_XDG_SURFACE:
                new_id, surface = struct.unpack_from("<II", args)
                self.kinds[new_id] = "xdg_surface"
                self.xdg_surfaces[new_id] = surface
            elif kind == "xdg_surface":
                if opcode == XDG_SURFACE_GET_TOPLEVEL:
                    (new_id,) = struct.unpack_from("<I", args)
                    self.kinds[new_id] = "xdg_toplevel"
                    top = Toplevel(self, new_id, self.xdg_surfaces.get(object_id, 0))
                    top.xdg_surface = object_id
                    self.toplevels[new_id] = top
                elif opcode == XDG_SURFACE_SET_WINDOW_GEOMETRY:
                    for top in self.toplevels.values():
                        if top.xdg_surface == object_id:
                            top.geometry = struct.unpack_from("<iiii", args)
                elif opcode == XDG_SURFACE_DESTROY:
                    self.xdg_surfaces.pop(object_id, None)
            elif kind == "xdg_toplevel":
                top = self.toplevels.get(object_id)
                if top is None:
                    return
                if opcode == TOPLEVEL_SET_PARENT:
                    (parent,) = struct.unpack_from("<I", args)
                    owner = self.toplevels.get(parent)
                    top.parent = owner.surface if owner is not None else None
                elif opcode == TOPLEVEL_SET_TITLE:
                    top.title = _string(args, 0)[0]
                elif opcode == TOPLEVEL_SET_APP_ID:
                    top.app_id = _string(args, 0)[0]
                elif opcode == TOPLEVEL_DESTROY:
                    self.toplevels.pop(object_id, None)

    # ---- compositor -> client: whole messages, so that one can be added ----
    def _from_compositor(self):
        pending = b""
        held_fds = []
        try:
            while True:
                data, fds = _receive(self.upstream)
                if not data:
                    if not self.closed:
                        self.proxy.note("the compositor closed a connection (%d bytes of its own pending)"
                                        % len(pending))
                    break
                held_fds += fds
                pending += data
                end = 0
                while len(pending) - end >= 8:
                    object_id, word = struct.unpack_from("<II", pending, end)
                    size = word >> 16
                    if size < 8 or len(pending) - end < size:
                        break
                    if object_id == 1 and word & 0xFFFF == DISPLAY_EVENT_DELETE_ID:
                        self._forget(struct.unpack_from("<I", pending, end + 8)[0])
                    end += size
                if end == 0:
                    continue  # no whole message yet; descriptors wait with it
                with self.send_lock:
                    # A descriptor goes no later than the message that uses it.
                    _send(self.client, pending[:end], held_fds)
                for fd in held_fds:
                    os.close(fd)
                held_fds = []
                pending = pending[end:]
        except OSError as e:
            if not self.closed:
                self.proxy.note("compositor -> client: %s" % e)
        self._shut()

    def _forget(self, object_id):
        with self.proxy.lock:
            self.kinds.pop(object_id, None)
            self.xdg_surfaces.pop(object_id, None)
            self.toplevels.pop(object_id, None)

    def send_close(self, toplevel_id):
        message = struct.pack("<II", toplevel_id, (8 << 16) | TOPLEVEL_EVENT_CLOSE)
        with self.send_lock:
            self.client.sendall(message)


class WaylandProxy:
    """Connects clients to the compositor's socket `upstream`, one for each
    connect_client(); stop() ends them all."""

    def __init__(self, upstream, log=None):
        self.upstream = upstream
        self.log = log  # a file that gets every error of the forwarding threads
        self.lock = threading.Lock()
        self._connections = []

    def note(self, text):
        if self.log:
            with self.lock, open(self.log, "a", encoding="utf-8") as f:
                f.write(text.rstrip("\n") + "\n")

    def logged(self, target):
        def run():
            try:
                target()
            except Exception:  # a thread's death would otherwise go unseen
                self.note(traceback.format_exc())
                raise
        return run

    def stop(self):
        with self.lock:
            connections = list(self._connections)
        for c in connections:
            c._shut()
        for c in connections:
            for sock in (c.client, c.upstream):
                sock.close()

    def connect_client(self):
        """A new client connection: returns the client's end of a socket pair (for WAYLAND_SOCKET) whose other end is
        forwarded to the compositor. libwayland takes WAYLAND_SOCKET and
        removes it from the environment, so only that process comes through
        here; processes it starts find the compositor by WAYLAND_DISPLAY."""
        ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
        upstream = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        upstream.connect(self.upstream)
        connection = _Connection(self, ours, upstream)
        with self.lock:
            self._connections.append(connection)
        connection.start()
        return theirs

    def toplevels(self):
        """Every top-level window that exists now, in the order created."""
        with self.lock:
            found = []
            for c in self._connections:
                if not c.closed:
                    found += c.toplevels.values()
            return sorted(found, key=lambda t: t.order)

    def close(self, toplevel):
        """Sends the toplevel's client xdg_toplevel.close."""
        toplevel.connection.send_close(toplevel.id)
