#!/usr/bin/env python3
# A pass_persist handler for snmpd that plays a power strip of either family, written from the strip
# tables: Sentry3 under 1.3.6.1.4.1.1718 (port count, state column 10 and control column 11 of tower 1,
# feed 1) and PowerNet under 1.3.6.1.4.1.318 (port count, one state-and-control object per port).
# The strip's state is read from FOLDER/state.json at every request:
#   {"sentry": {"states": [1, 0, ...]} or null, "apc": {"states": [1, 2, ...]} or null}
# (the values as the strip reports them; the port count is the list's length, or "count" when given). Each SET is applied and
# appended to FOLDER/sets as "set OID VALUE".
import json
import os
import sys

folder = sys.argv[1]
SENTRY = (1, 3, 6, 1, 4, 1, 1718)
APC = (1, 3, 6, 1, 4, 1, 318)


def load():
    with open(os.path.join(folder, "state.json")) as f:
        return json.load(f)


def save(state):
    path = os.path.join(folder, "state.json")
    with open(path + ".new", "w") as f:
        json.dump(state, f)
    os.replace(path + ".new", path)


def objects(state):
    table = {}
    sentry = state.get("sentry")
    if sentry is not None:
        states = sentry["states"]
        table[SENTRY + (3, 2, 2, 1, 9, 1, 1)] = sentry.get("count", len(states))
        for n, value in enumerate(states, 1):
            table[SENTRY + (3, 2, 3, 1, 10, 1, 1, n)] = value
            table[SENTRY + (3, 2, 3, 1, 11, 1, 1, n)] = 0
    apc = state.get("apc")
    if apc is not None:
        states = apc["states"]
        table[APC + (1, 1, 4, 4, 1, 0)] = apc.get("count", len(states))
        for n, value in enumerate(states, 1):
            table[APC + (1, 1, 4, 4, 2, 1, 3, n)] = value
    return table


def parse(text):
    return tuple(int(arc) for arc in text.strip().strip(".").split("."))


def name(oid):
    return "." + ".".join(str(arc) for arc in oid)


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
        oid = parse(sys.stdin.readline())
        table = objects(load())
        if command == "get":
            found = oid if oid in table else None
        else:
            later = sorted(key for key in table if key > oid)
            found = later[0] if later else None
        if found is None:
            reply("NONE")
        else:
            reply(name(found), "integer", str(table[found]))
    elif command == "set":
        oid = parse(sys.stdin.readline())
        value = sys.stdin.readline().split()
        state = load()
        table = objects(state)
        if oid not in table or len(value) < 2 or value[0] != "integer":
            reply("not-writable")
            continue
        number = int(value[1])
        with open(os.path.join(folder, "sets"), "a") as log:
            log.write("set " + name(oid) + " " + str(number) + "\n")
        if oid[:len(SENTRY)] == SENTRY and oid[len(SENTRY):len(SENTRY) + 5] == (3, 2, 3, 1, 11):
            port = oid[-1] - 1
            if number in (1, 2):
                state["sentry"]["states"][port] = 1 if number == 1 else 0
        elif oid[:len(APC)] == APC and oid[len(APC):len(APC) + 7] == (1, 1, 4, 4, 2, 1, 3):
            port = oid[-1] - 1
            if number in (1, 2):
                state["apc"]["states"][port] = number
        else:
            reply("not-writable")
            continue
        save(state)
        reply("DONE")
