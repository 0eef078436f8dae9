#!/usr/bin/python3
"""A terminal made of GLib's own D-Bus client (the one behind gdbus), holding a
single bus connection for its whole life, so that an object it creates stays
alive across its calls.

    gio_terminal.py BUS-ADDRESS

Reads one call per line from standard input:

    OBJECT-PATH INTERFACE.METHOD [ARGUMENT...]

each argument as gdbus call takes it (shell quoting applies): GVariant text
of the type that the object's introspection gives, a string argument also as
plain text. All calls go to VaskServer.VuvUza. Answers each call with one line: the
reply in GVariant text form, as gdbus call prints it, or "error: NAME: MESSAGE".
Ends at the end of its input.
"""
import shlex
import sys

from gi.repository import Gio, GLib

SERVICE = "VaskServer.VuvUza"


def in_types(bus, path, interface, member):
    """The in argument types of the method, from the object's introspection;
    None when the object does not describe it."""
    xml = bus.call_sync(SERVICE, path, "org.freedesktop.DBus.Introspectable", "Introspect",
                        None, GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NO_AUTO_START,
                        20000, None).unpack()[0]
    info = Gio.DBusNodeInfo.new_for_xml(xml).lookup_interface(interface)
    method = info.lookup_method(member) if info else None
    return [GLib.VariantType.new(a.signature) for a in method.in_args] if method else None


def argument(text, vtype):
    try:
        return GLib.Variant.parse(vtype, text, None, None)
    except GLib.Error:
        if vtype and vtype.equal(GLib.VariantType.new("s")):
            return GLib.Variant("s", text)
        raise


def call(bus, line):
    words = shlex.split(line)
    path, method = words[0], words[1]
    interface, _, member = method.rpartition(".")
    try:
        types = (in_types(bus, path, interface, member) if len(words) > 2 else None) or []
        types += [None] * (len(words) - 2 - len(types))
        args = GLib.Variant.new_tuple(*[argument(w, t) for w, t in zip(words[2:], types)])
        reply = bus.call_sync(SERVICE, path, interface, member, args, None,
                              Gio.DBusCallFlags.NO_AUTO_START, 20000, None)
    except GLib.Error as e:
        name = Gio.DBusError.get_remote_error(e) or ""
        Gio.DBusError.strip_remote_error(e)
        return "error: %s: %s" % (name, e.message)
    return reply.print_(True)


def main():
    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
             | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    bus = Gio.DBusConnection.new_for_address_sync(sys.argv[1], flags, None, None)
    for line in sys.stdin:
        if line.strip():
            print(call(bus, line), flush=True)


if __name__ == "__main__":
    main()
