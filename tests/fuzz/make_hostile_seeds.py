#!/usr/bin/python3
"""Writes the hand-made seeds of the hostile-hardware target: sane machines
of 1, 2, 4 and 8 processors of both families, with sublinks, chains,
callbacks and host topology lists. The layout is the one hostile_hardware.h
documents; the harness reads it one byte at a time from the end, so each
seed is written in reading order and then reversed."""
import os
import sys

F10H, F10H_MODEL8, F0FH = 0, 1, 2
RETRY, GEN3, NO_SLAVE, LOOPING = 0x08, 0x10, 0x20, 0x40


def word(value, size=4):
    return [(value >> (8 * i)) & 0xFF for i in reversed(range(size))]


def seed(family, processors, joins=(), chains=(), enables=0, graphs=(), ecx=0x3003,
         boot=True, answers=(), callback_answers=(), southbridge=2, bus=(0, 0xFF, 0x20)):
    b = [family, processors - 1]
    for _ in range(processors):
        capacity = 3 if family == F0FH else 0
        b += [1, capacity, southbridge, 9]  # two cores, eight nodes, clock 9
    b.append(len(joins))
    for j in joins:
        b += list(j)
    b.append(len(chains))
    for position, link, devices in chains:
        b += [position, link, len(devices) - 1] + list(devices)
    b += list(bus)
    b += [enables & 0xFF, enables >> 8]
    if enables & (1 << 12):
        b.append(len(graphs))
        for g in graphs:
            b += g
    b += word(ecx)
    b.append(0 if boot else 0xFF)
    b += word(0, 8)
    b.append(len(answers))
    for index, mode, value in answers:
        b += word(index, 3) + [mode] + word(value)
    b += list(callback_answers)
    return bytes(reversed(b))


def full_graph(n):
    cells = []
    for a in range(n):
        for c in range(n):
            cells += [((1 << n) - 1) & ~(1 << a), 0xFF] if a == c else [0, c * 0x11]
    return [n] + cells


SQUARE = [(0, 0, 1, 0), (0, 4, 1, 4), (0, 1, 2, 0), (1, 1, 3, 0), (2, 1, 3, 1)]
LADDER = [(0, 0, 1, 0), (0, 1, 2, 0), (1, 1, 3, 0), (2, 1, 3, 1), (2, 3, 4, 0), (3, 3, 5, 0),
          (4, 1, 5, 1), (4, 3, 6, 0), (5, 3, 7, 0), (6, 1, 7, 1)]
FULL4_0FH = [(0, 0, 1, 0), (0, 1, 2, 0), (1, 1, 3, 0), (2, 1, 3, 1)]
# Three links each: rungs 0-1, 2-3, 4-5, 6-7 and the rails 0-2-4-6 and 1-3-5-7.
LADDER_0FH = [(0, 0, 1, 0), (0, 1, 2, 0), (1, 1, 3, 0), (2, 1, 3, 1), (2, 2, 4, 0), (3, 2, 5, 0),
              (4, 1, 5, 1), (4, 2, 6, 0), (5, 2, 7, 0), (6, 1, 7, 1)]
ALL_CALLBACKS = 0x07FF

SEEDS = {
    "single-10h": seed(F10H, 1, chains=[(0, 2, [0, 0])]),
    "single-10h-model8": seed(F10H_MODEL8, 1, chains=[(0, 2, [RETRY | GEN3])]),
    "single-0fh": seed(F0FH, 1, chains=[(0, 2, [0, 1])], ecx=0),
    "two-10h-sublinks": seed(F10H, 2, joins=[(0, 0, 1, 0), (0, 4, 1, 4), (0, 1, 1, 1)], chains=[(0, 2, [0])]),
    "two-0fh": seed(F0FH, 2, joins=[(0, 0, 1, 0), (0, 1, 1, 1)], chains=[(0, 2, [0]), (1, 2, [RETRY])]),
    "square-10h": seed(F10H, 4, joins=SQUARE, chains=[(0, 2, [0, GEN3]), (3, 2, [RETRY | GEN3])]),
    "square-10h-model8": seed(F10H_MODEL8, 4, joins=SQUARE, chains=[(0, 2, [0])]),
    "four-0fh-three-chains": seed(F0FH, 4, joins=FULL4_0FH,
                                  chains=[(0, 2, [0, 0]), (1, 2, [0]), (3, 2, [0, 0, 0])]),
    "ladder-10h": seed(F10H, 8, joins=LADDER, chains=[(0, 2, [0]), (7, 2, [0, 0])]),
    "ladder-0fh": seed(F0FH, 8, joins=LADDER_0FH, chains=[(0, 2, [0]), (7, 2, [0])]),
    "chain-ends": seed(F10H, 1, chains=[(0, 2, [0, NO_SLAVE]), (0, 3, [LOOPING])]),
    "callbacks": seed(F10H, 2, joins=[(0, 0, 1, 0), (0, 4, 1, 4)], chains=[(0, 2, [0]), (1, 2, [0])],
                      enables=ALL_CALLBACKS),
    "host-list": seed(F10H, 2, joins=[(0, 0, 1, 0)], chains=[(0, 2, [0])], enables=1 << 12,
                      graphs=[full_graph(3), full_graph(2)]),
    "device-list": seed(F10H, 1, chains=[(0, 2, [0, 0])], enables=1 << 2,
                        callback_answers=[1, 2, 0, 1, 0, 2, 2, 0x41, 0x02]),
    "bus-override": seed(F10H, 1, chains=[(0, 2, [0]), (0, 3, [0])], enables=1 << 1,
                         callback_answers=[1, 0x10, 0x1F, 0]),
    "not-boot-processor": seed(F10H, 1, boot=False),
    "hostile-reads": seed(F10H, 2, joins=[(0, 0, 1, 0)], chains=[(0, 2, [0])],
                          answers=[(5, 2, 0x00000000), (40, 3, 0), (90, 1, 0x00010000)]),
}

if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__),
                                                                "hostile_hardware_fuzzer", "seeds")
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
