#!/bin/sh
# Compiler launcher for the clang builds (fuzz, sanitizers): the project's warnings are tuned for
# g++, and a warning only clang gives must not stop a sanitizer run; it is still printed.
exec "$@" -Wno-error
