#!/usr/bin/env python3
# A pass_persist handler for snmpd under 1.3.6.1.4.1.99: two objects, the first read-only. Each SET is
# appended to the file named by the first argument as "set OID TYPE VALUE".
import sys

values = {
    ".1.3.6.1.4.1.99.1.0": ("integer", "5"),
    ".1.3.6.1.4.1.99.2.0": ("octet", "61 62 00 00"),
}
read_only = ".1.3.6.1.4.1.99.1.0"


def reply(*lines):
    for line in lines:
        sys.stdout.write(line + "\n")
    sys.stdout.flush()


while True:
    command = sys.stdin.readline()
    if not command:
        break
    command = command.strip()
    if command == "PING":
        reply("PONG")
    elif command in ("get", "getnext"):
        name = sys.stdin.readline().strip()
        if command == "get" and name in values:
            reply(name, *values[name])
        else:
            reply("NONE")
    elif command == "set":
        name = sys.stdin.readline().strip()
        value = sys.stdin.readline().strip()
        if name == read_only:
            reply("not-writable")
            continue
        with open(sys.argv[1], "a") as log:
            log.write("set " + name + " " + value + "\n")
        reply("DONE")
