"""Prints, for the CMake build of corvane_run, three lines about the building
interpreter (the environment's python): the interpreter home (sys.base_prefix)
as it is, then as a C++ wide string literal, then the environment's
bin/python3 as a C++ wide string literal."""
import os
import sys


def wide_literal(text):
    # Plain path characters as they are, every other one as a numeric escape
    # that the next literal piece ends, so that no following character joins
    # it; no character is left that a build tool's command line could mangle.
    parts = []
    for ch in text:
        if ch.isascii() and (ch.isalnum() or ch in " /._+-,=:@~"):
            parts.append(ch)
        else:
            parts.append('\\x%x" L"' % ord(ch))
    return 'L"' + "".join(parts) + '"'


home = sys.base_prefix
env_python = os.path.join(sys.prefix, "bin", "python3")
if "\n" in home or ";" in home:
    sys.exit("corvane_run: the interpreter home must not contain a newline or ';': %r" % home)
print(home)
print(wide_literal(home))
print(wide_literal(env_python))
