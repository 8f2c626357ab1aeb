"""The end-to-end cases of brindlewave-direct, read from tests/e2e/command_cases.json: the one list that this
suite and the GoogleTest programs (tests/e2e/command_cases.cpp) both run. The messages are built here with this
suite's own encoder (wire.py) from the fields the file gives.

Run alone (`python3 tests/vm32/command_cases.py`), it reads every list as the suite does and says how many runs
and messages it built: the check that runs without the VM. A file this reader cannot read fails it."""
import json
import os
import re
import sys

if __name__ == "__main__":
    sys.dont_write_bytecode = True  # the source tree is shared with the VM: leave no caches in it
import wire  # noqa: E402

CASES_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "e2e", "command_cases.json")

# The lists the suites run; the GoogleTest reader names the same ones, so a list added to the file fails both
# readers until both run it.
LIST_NAMES = {"running", "stopped", "silent", "event", "without_simulator"}


class CaseError(Exception):
    pass


class Command:
    def __init__(self, label, args, exit_code, at_least_s, at_most_s, messages):
        self.label = label
        self.args = args
        self.exit_code = exit_code
        self.at_least_s = at_least_s
        self.at_most_s = at_most_s    # None: no upper bound
        self.messages = messages      # bytes of each message, in order; none: no connection


class CaseList:
    def __init__(self, sim_state, commands):
        self.sim_state = sim_state    # None: nobody answers at all
        self.commands = commands


def _keys(obj, required, optional=()):
    if not isinstance(obj, dict):
        raise CaseError("not an object: %s" % json.dumps(obj))
    unknown = sorted(set(obj) - set(required) - set(optional))
    if unknown:
        raise CaseError("unknown field %s" % ", ".join('"%s"' % k for k in unknown))
    missing = [k for k in required if k not in obj]
    if missing:
        raise CaseError("no field %s" % ", ".join('"%s"' % k for k in missing))


def _ascii(value):
    if not isinstance(value, str):
        raise CaseError("not a string: %s" % json.dumps(value))
    if any(ord(c) >= 0x80 for c in value):
        # This encoder writes Latin-1 and the GoogleTest one the file's UTF-8: the suites would part.
        raise CaseError("not ASCII: %s" % json.dumps(value))
    return value


def _word(value):
    """A whole number from 0 to 0xFFFFFFFF, or its "0x..." text."""
    if isinstance(value, str) and re.fullmatch(r"0x[0-9A-Fa-f]+", value):
        number = int(value, 16)
    elif isinstance(value, int) and not isinstance(value, bool):
        number = value
    else:
        raise CaseError('not a 32-bit word (a whole number, or "0x..."): %s' % json.dumps(value))
    if not 0 <= number <= 0xFFFFFFFF:
        raise CaseError("out of the 32-bit range: %s" % json.dumps(value))
    return number


def _number(value):
    if isinstance(value, bool) or not isinstance(value, (int, float)) or value < 0:
        raise CaseError("not a number of 0 or more: %s" % json.dumps(value))
    return value


EVENT_NAME_TYPES = {"MapClientEventToSimEvent": wire.MAP_CLIENT_EVENT_TO_SIM_EVENT,
                    "SubscribeToSystemEvent": wire.SUBSCRIBE_TO_SYSTEM_EVENT}
FILE_NAME_TYPES = {"FlightLoad": wire.FLIGHT_LOAD, "FlightPlanLoad": wire.FLIGHT_PLAN_LOAD}


def _message(m):
    kind = m.get("type") if isinstance(m, dict) else None
    if kind == "Open":
        _keys(m, ("type", "send_id", "client_name"))
        return wire.open_message(_word(m["send_id"]), _ascii(m["client_name"]))
    if kind in EVENT_NAME_TYPES:
        _keys(m, ("type", "send_id", "event_id", "name"))
        return wire.event_name_message(EVENT_NAME_TYPES[kind], _word(m["send_id"]), _word(m["event_id"]),
                                       _ascii(m["name"]))
    if kind == "TransmitClientEvent":
        _keys(m, ("type", "send_id", "object_id", "event_id", "data", "group_id", "flags"))
        return wire.transmit_message(_word(m["send_id"]), _word(m["object_id"]), _word(m["event_id"]),
                                     _word(m["data"]), _word(m["group_id"]), _word(m["flags"]))
    if kind in FILE_NAME_TYPES:
        _keys(m, ("type", "send_id", "path"))
        return wire.file_name_message(FILE_NAME_TYPES[kind], _word(m["send_id"]), _ascii(m["path"]))
    if kind == "Text":
        _keys(m, ("type", "send_id", "text_type", "duration_s", "event_id", "text"))
        return wire.text_message(_word(m["send_id"]), _word(m["text_type"]), float(_number(m["duration_s"])),
                                 _word(m["event_id"]), _ascii(m["text"]).encode("ascii") + b"\0")
    raise CaseError("unknown message type %s" % json.dumps(kind))


def _command(r):
    _keys(r, ("label", "args", "exit_code", "messages"), ("at_least_ms", "at_most_ms"))
    label = _ascii(r["label"])
    try:
        if not isinstance(r["args"], list) or not isinstance(r["messages"], list):
            raise CaseError("args and messages are lists")
        messages = []
        for i, m in enumerate(r["messages"]):
            try:
                messages.append(_message(m))
            except CaseError as e:
                raise CaseError("message %d: %s" % (i + 1, e))
        at_most = r.get("at_most_ms")
        return Command(label, [_ascii(a) for a in r["args"]], _word(r["exit_code"]),
                       _number(r.get("at_least_ms", 0)) / 1000.0,
                       None if at_most is None else _number(at_most) / 1000.0, messages)
    except CaseError as e:
        raise CaseError('run "%s": %s' % (label, e))


def read_lists(path=CASES_FILE):
    """Every list of the file by name; CaseError, naming the place, for anything this reader cannot read."""
    try:
        with open(path, "rb") as f:
            data = json.loads(f.read().decode("utf-8"))
    except (OSError, ValueError) as e:
        raise CaseError("%s: %s" % (path, e))
    try:
        _keys(data, ("about", "lists"))
        if not isinstance(data["lists"], dict) or set(data["lists"]) != LIST_NAMES:
            raise CaseError("the lists are %s, this reader runs %s" % (
                sorted(data["lists"]) if isinstance(data["lists"], dict) else "?", sorted(LIST_NAMES)))
        lists = {}
        for name, entry in data["lists"].items():
            try:
                _keys(entry, ("sim_state", "runs"))
                state = entry["sim_state"]
                if state is not None:
                    _ascii(state)
                if not isinstance(entry["runs"], list) or not entry["runs"]:
                    raise CaseError("runs: a list of one run or more")
                lists[name] = CaseList(state, [_command(r) for r in entry["runs"]])
            except CaseError as e:
                raise CaseError('list "%s": %s' % (name, e))
        return lists
    except CaseError as e:
        raise CaseError("%s: %s" % (path, e))


_lists = None


def case_list(name):
    global _lists
    if _lists is None:
        _lists = read_lists()
    return _lists[name]


def main():
    try:
        lists = read_lists()
    except CaseError as e:
        print("command cases: %s" % e)
        return 1
    for name in sorted(lists):
        commands = lists[name].commands
        print("%-18s sim %-8s %2d runs, %2d messages, %5d bytes" % (
            name, lists[name].sim_state, len(commands), sum(len(c.messages) for c in commands),
            sum(len(m) for c in commands for m in c.messages)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
