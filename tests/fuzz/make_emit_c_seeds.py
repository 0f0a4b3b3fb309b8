#!/usr/bin/python3
"""Writes the hand-made inputs of the emit-c target: seeds (each board with
and without --event-names, ordinary text) and regressions (the summaries,
names and paths that once put code of their own into the generated file or
made it fail to compile). The layout is the one emit_c_fuzzer.cpp documents.
   make_emit_c_seeds.py [FOLDER]   (default: tests/fuzz/emit_c_fuzzer)"""
import os
import sys

TWO_SOCKET, PLATFORM_POLICIES, HOST_TOPOLOGY = 0, 1, 2
EVIL = b"int evil(void) { return 1; }"


def text(b):
    return len(b).to_bytes(2, "little") + b


def entry(board=TWO_SOCKET, event_names=False, path=b"board.toml", name=b"board", summary=b"a board",
          repeats=1):
    return (bytes([board, 1 if event_names else 0]) + repeats.to_bytes(3, "little") + text(path) + text(name) +
            text(summary))


SEEDS = {
    "two-socket": entry(TWO_SOCKET),
    "two-socket-event-names": entry(TWO_SOCKET, event_names=True),
    "platform-policies": entry(PLATFORM_POLICIES, path=b"/home/team/boards/platform-policies.toml",
                               name=b"platform-policies", summary=b"two sockets, most callbacks"),
    "platform-policies-event-names": entry(PLATFORM_POLICIES, event_names=True),
    "host-topology": entry(HOST_TOPOLOGY, summary=b"two lines\nof summary"),
}

# Each closed the heading comment and defined evil() in the object, or failed -Werror.
REGRESSIONS = {
    # A backslash ending a summary line splices the next line's "/" to its "*".
    "summary-backslash-newline": entry(summary=b"x*\\\n/ " + EVIL + b" /*"),
    # The same through a directory whose name ends in *\ and a newline.
    "directory-ending-star-backslash-newline": entry(path=b"boards*\\\n/ " + EVIL + b" /*.toml"),
    "name-ending-star-backslash-newline": entry(name=b"x*\\\n/ " + EVIL + b" /*"),
    # ??/ is a backslash to a compiler that reads trigraphs (-std=c11 does).
    "summary-trigraph-backslash": entry(summary=b"x*??/\n/ " + EVIL + b" /*"),
    "summary-comment-opened-inside": entry(summary=b"see /* this"),
    "summary-comment-closed-inside": entry(PLATFORM_POLICIES, summary=b"x */ " + EVIL + b" /*"),
    # 100,000 lines of ??/ took a compiler more than a minute.
    "summary-100000-trigraph-lines": entry(summary=b"??/\n", repeats=100000),
    "summary-long-line": entry(HOST_TOPOLOGY, summary=b"*/" * 5000),
    "bytes-outside-printable-ascii": entry(path=b"b\x00\x7f\xff.toml", name=b"caf\xc3\xa9",
                                           summary=b"\x1b[2J\r\n\t\x01"),
}


def write(folder, inputs):
    os.makedirs(folder, exist_ok=True)
    for name, data in inputs.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "emit_c_fuzzer")
    write(os.path.join(folder, "seeds"), SEEDS)
    write(os.path.join(folder, "regressions"), REGRESSIONS)


if __name__ == "__main__":
    main()
