#!/usr/bin/python3
"""Writes the default move files (data_src/moves/*.json) and the default
characters (data_src/save/player0.json .. player3.json).

Poses are built from a few numbers per key frame (pelvis, lean, hand and foot
targets) with two-bone reaching for arms and legs, so every pose keeps the
bone lengths of one body. Joint positions are world units relative to the
feet, facing +x; the match mirrors them for a character facing the other way.

Run it after changing a move; the JSON it writes is what the game reads.
"""

import json
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

CATEGORIES = [
    "Crouch", "Stand", "WalkForwards", "WalkBackwards", "Jump", "JumpForwards", "JumpBackwards",
    "StandBlock", "CrouchBlock", "CrouchCombo", "StandCombo", "JumpCombo", "KnockDown", "GetUp",
    "TagIn", "TagOut", "Taunt",
    "Normal", "CommandNormal", "Special", "Super", "Grab", "AirNormal", "AirCommandNormal",
    "AirSpecial", "AirSuper", "AirGrab",
]
FIXED = CATEGORIES[:17]
COST = {"Normal": 1, "CommandNormal": 2, "Special": 3, "Super": 4, "Grab": 1, "AirNormal": 1,
        "AirCommandNormal": 2, "AirSpecial": 3, "AirSuper": 4, "AirGrab": 1}

# Body measures (world units).
SPINE, NECK = 30.0, 7.5
SHOULDER, HIP = 6.0, 8.0
UPPER, FORE, HAND = 11.0, 13.0, 5.0
THIGH, CALF, FOOT = 15.0, 15.0, 6.0

GROUND = ["Crouch", "Stand", "WalkForwards", "WalkBackwards"]
AIR = ["Jump", "JumpForwards", "JumpBackwards"]
DEFAULT_ORDER = [0, 2, 4, 5, 1, 3]


def v(a, r=1.0):
    return (math.cos(a) * r, math.sin(a) * r)


def add(p, q):
    return (p[0] + q[0], p[1] + q[1])


def reach(start, target, l1, l2, bend):
    """Middle joint and end joint of a two-bone limb reaching for target.
    bend +1 puts the middle joint on the counter-clockwise side of the line."""
    dx, dy = target[0] - start[0], target[1] - start[1]
    d = math.hypot(dx, dy)
    d = max(abs(l1 - l2) + 0.01, min(l1 + l2 - 0.01, d))
    base = math.atan2(dy, dx)
    cos_a = (l1 * l1 + d * d - l2 * l2) / (2 * l1 * d)
    alpha = math.acos(max(-1.0, min(1.0, cos_a)))
    mid = add(start, v(base + bend * alpha, l1))
    end = add(start, v(base, d))
    return mid, end


def pose(pelvis=(0.0, 29.0), lean=0.06, head=0.0, hands=((15.0, 57.0), (9.0, 63.0)),
         feet=((11.0, 1.0), (-11.0, 1.0)), elbows=(-1, -1), knees=(1, 1), hand_dir=(None, None),
         toe_dir=(0.0, 0.0), order=None, spin=0.0, lift=0.0):
    """A pose. lean: forward lean of the spine from upright (radians).
    hands/feet: wrist and ankle targets of side 0 and side 1, relative to the
    pelvis' x (the body moves with the pelvis). elbows/knees: bend sides.
    spin turns the whole body about the pelvis (somersaults, falls), and lift
    then moves it up or down (a body lying on the ground)."""
    px, py = pelvis
    up = math.pi / 2 - lean
    neck = add(pelvis, v(up, SPINE))
    headp = add(neck, v(up - head, NECK))
    across = v(up - math.pi / 2)  # toward +x when upright
    sh = [add(neck, (across[0] * SHOULDER, across[1] * SHOULDER)),
          add(neck, (-across[0] * SHOULDER, -across[1] * SHOULDER))]
    hp = [add(pelvis, (across[0] * HIP, across[1] * HIP)),
          add(pelvis, (-across[0] * HIP, -across[1] * HIP))]
    el, wr, tip, kn, an, toe = [None] * 2, [None] * 2, [None] * 2, [None] * 2, [None] * 2, [None] * 2
    for s in range(2):
        target = (hands[s][0] + px, hands[s][1] + py - 29.0)
        el[s], wr[s] = reach(sh[s], target, UPPER, FORE, elbows[s])
        d = hand_dir[s]
        if d is None:
            d = math.atan2(wr[s][1] - el[s][1], wr[s][0] - el[s][0])
        tip[s] = add(wr[s], v(d, HAND))
        ft = (feet[s][0] + px, feet[s][1])
        if feet[s][1] is None:
            ft = (feet[s][0] + px, 1.0)
        kn[s], an[s] = reach(hp[s], ft, THIGH, CALF, knees[s])
        toe[s] = add(an[s], v(toe_dir[s], FOOT))
    joints = [headp, neck, pelvis, sh[0], sh[1], el[0], el[1], wr[0], wr[1], hp[0], hp[1],
              kn[0], kn[1], an[0], an[1], toe[0], toe[1], tip[0], tip[1]]
    if spin:
        c, s_ = math.cos(spin), math.sin(spin)
        joints = [(px + (x - px) * c - (y - py) * s_, py + (x - px) * s_ + (y - py) * c) for x, y in joints]
    if lift:
        joints = [(x, y + lift) for x, y in joints]
    return {"joints": joints, "order": order or DEFAULT_ORDER}


# Boxes -------------------------------------------------------------------

def hurt(x, top, w, bottom=0.0):
    return {"armour": 0, "h": float(top - bottom), "w": float(w), "x": float(x), "y": float(top)}


def body(top=76.0, x=-11.0, w=22.0, bottom=0.0):
    return [hurt(x, top, w, bottom)]


def hit(x, top, w, h, damage, hitstun, blockstun, force=(2.0, 0.0), knockdown=False):
    return {"blockStun": blockstun, "damage": damage, "force": {"x": float(force[0]), "y": float(force[1])},
            "h": float(h), "hitStun": hitstun, "knockdown": knockdown, "w": float(w), "x": float(x),
            "y": float(top)}


def key(p, duration, cancel=False, impulse=(0.0, 0.0), sound="", hits=None, hurts=None):
    return {"cancel": cancel, "duration": duration, "hitBoxes": hits or [], "hurtBoxes": hurts or body(),
            "impulse": {"x": float(impulse[0]), "y": float(impulse[1])},
            "joints": [{"x": round(float(x), 2), "y": round(float(y), 2)} for x, y in p["joints"]],
            "order": list(p["order"]), "sound": sound}


def move(category, frames, frm=(), custom_from=""):
    m = {"category": category, "customFrom": custom_from}
    for c in CATEGORIES:
        m["from" + c] = c in frm
    m["keyFrames"] = frames
    return m


# Poses used by many moves ------------------------------------------------

STANCE = dict(pelvis=(0.0, 28.5), lean=0.08, hands=((21.0, 57.0), (12.0, 62.0)), feet=((11.0, 1.0), (-12.0, 1.0)))
CROUCH = dict(pelvis=(0.0, 17.0), lean=0.3, hands=((18.0, 47.0), (13.0, 52.0)), feet=((12.0, 1.0), (-12.0, 1.0)))


def stance(**kw):
    d = dict(STANCE)
    d.update(kw)
    return pose(**d)


def crouch(**kw):
    """Crouching poses give their hand targets at their real height."""
    d = dict(CROUCH)
    d.update(kw)
    lower = 29.0 - d["pelvis"][1]
    d["hands"] = tuple((h[0], h[1] + lower) for h in d["hands"])
    return pose(**d)


TUCK = dict(pelvis=(0.0, 30.0), lean=0.1, hands=((14.0, 60.0), (10.0, 64.0)), feet=((8.0, 14.0), (-8.0, 18.0)))


def tuck(**kw):
    d = dict(TUCK)
    d.update(kw)
    return pose(**d)


CROUCH_BOX = body(top=56.0, x=-12.0, w=26.0)
AIR_BOX = body(top=76.0, x=-11.0, w=22.0, bottom=8.0)


def fixed_moves():
    m = {}
    # Stances: every key frame may be cancelled into a free move.
    m["Stand"] = move("Stand", [
        key(stance(), 20, cancel=True),
        key(stance(pelvis=(0.0, 27.5), hands=((16.0, 56.0), (10.0, 61.0))), 20, cancel=True),
    ], frm=GROUND)
    m["Crouch"] = move("Crouch", [
        key(crouch(), 20, cancel=True, hurts=CROUCH_BOX),
        key(crouch(pelvis=(0.0, 16.0)), 20, cancel=True, hurts=CROUCH_BOX),
    ], frm=GROUND)

    def walk(sign, speed):
        frames = []
        steps = [((13.0, 1.0), (-10.0, 5.0)), ((15.0, 1.0), (-13.0, 1.0)), ((10.0, 5.0), (-13.0, 1.0)),
                 ((12.0, 1.0), (-11.0, 1.0))]
        if sign < 0:
            steps = list(reversed(steps))
        for i, feet in enumerate(steps):
            bob = 28.0 if i % 2 == 0 else 29.0
            frames.append(key(stance(pelvis=(0.0, bob), feet=feet), 6, cancel=True, impulse=(sign * speed, 0.0)))
        return frames
    m["WalkForwards"] = move("WalkForwards", walk(1, 1.6), frm=GROUND)
    m["WalkBackwards"] = move("WalkBackwards", walk(-1, 1.2), frm=GROUND)

    # Jumps: the first key frame lifts off (2 steps long: the step that starts
    # a jump at the end of a step never applies its frame 0, so step 1 is the
    # one that gives the impulse, once); the rest is air time with cancels so
    # air attacks can start, and no impulse.
    def jump(dx, spin_dir):
        up = 5.5
        frames = [key(crouch(pelvis=(0.0, 22.0)), 2, impulse=(dx, up), sound="jump")]
        frames.append(key(stance(pelvis=(0.0, 31.0), feet=((6.0, 8.0), (-8.0, 4.0)), hands=((14.0, 66.0), (8.0, 68.0))),
                          8, cancel=True, hurts=AIR_BOX))
        if spin_dir == 0:
            frames.append(key(tuck(), 18, cancel=True, hurts=AIR_BOX))
        else:
            # A somersault in sixths of a turn: the poses between key frames
            # are straight blends, which would shrink a bigger turn.
            for k in range(1, 7):
                frames.append(key(tuck(spin=spin_dir * math.pi * k / 3), 3, cancel=True, hurts=AIR_BOX))
        frames.append(key(stance(pelvis=(0.0, 30.0), feet=((10.0, 4.0), (-10.0, 2.0)), hands=((15.0, 60.0), (9.0, 64.0))),
                          10, cancel=True, hurts=AIR_BOX))
        frames.append(key(stance(pelvis=(0.0, 29.0)), 2, cancel=True, hurts=AIR_BOX))
        return frames
    m["Jump"] = move("Jump", jump(0.0, 0), frm=GROUND)
    m["JumpForwards"] = move("JumpForwards", jump(2.2, -1), frm=GROUND)
    m["JumpBackwards"] = move("JumpBackwards", jump(-2.2, 1), frm=GROUND)

    # Guards.
    guard = dict(hands=((12.0, 63.0), (9.0, 66.0)), lean=0.0, pelvis=(0.0, 28.0), feet=((9.0, 1.0), (-14.0, 1.0)))
    m["StandBlock"] = move("StandBlock", [
        key(stance(**guard), 3), key(stance(**dict(guard, pelvis=(-1.0, 28.0))), 30)], frm=GROUND)
    cguard = dict(hands=((14.0, 50.0), (11.0, 54.0)), lean=0.2)
    m["CrouchBlock"] = move("CrouchBlock", [
        key(crouch(**cguard), 3, hurts=CROUCH_BOX),
        key(crouch(**dict(cguard, pelvis=(-1.0, 16.0))), 30, hurts=CROUCH_BOX)], frm=GROUND)

    # Hit reactions.
    m["StandCombo"] = move("StandCombo", [
        key(stance(lean=-0.35, head=-0.3, pelvis=(-2.0, 28.0), hands=((6.0, 62.0), (2.0, 60.0))), 5),
        key(stance(lean=-0.15, head=-0.1, pelvis=(-1.0, 28.0), hands=((10.0, 58.0), (6.0, 60.0))), 10),
        key(stance(), 10)])
    m["CrouchCombo"] = move("CrouchCombo", [
        key(crouch(lean=-0.1, head=-0.3, hands=((8.0, 50.0), (4.0, 52.0))), 5, hurts=CROUCH_BOX),
        key(crouch(lean=0.15), 10, hurts=CROUCH_BOX),
        key(crouch(), 10, hurts=CROUCH_BOX)])
    m["JumpCombo"] = move("JumpCombo", [
        key(stance(lean=-0.5, head=-0.4, pelvis=(0.0, 30.0), hands=((2.0, 66.0), (-4.0, 62.0)),
                   feet=((10.0, 8.0), (-6.0, 4.0))), 6, hurts=AIR_BOX),
        key(tuck(lean=-0.9, spin=0.3), 30, hurts=AIR_BOX)])

    # Knock-down: steps 0..3 rising, 4 at the top, 5..11 falling, 12..14
    # lying (the match holds the frame by the vertical speed in the air and
    # at 15 on the ground, so 15 steps in all lets it end on the ground).
    lying = pose(pelvis=(-4.0, 29.0), lean=0.0, spin=math.pi / 2 - 0.08, lift=-23.0, hands=((12.0, 44.0), (-14.0, 46.0)),
                 feet=((3.0, 2.0), (-1.0, 5.0)), elbows=(1, -1))
    m["KnockDown"] = move("KnockDown", [
        key(stance(lean=-0.6, head=-0.5, hands=((0.0, 66.0), (-6.0, 62.0)), feet=((12.0, 6.0), (-6.0, 2.0))), 4,
            hurts=AIR_BOX),
        key(tuck(lean=-0.7, spin=0.5), 1, hurts=AIR_BOX),
        key(pose(pelvis=(0.0, 29.0), lean=0.0, spin=1.1, lift=-4.0, hands=((14.0, 60.0), (-10.0, 62.0)),
                 feet=((8.0, 6.0), (0.0, 10.0)), elbows=(1, -1)), 7, hurts=AIR_BOX),
        key(lying, 3, hurts=[hurt(-40.0, 12.0, 44.0)]),
    ])
    m["GetUp"] = move("GetUp", [
        key(pose(pelvis=(-4.0, 29.0), lean=0.0, spin=0.9, lift=-20.0, hands=((2.0, 24.0), (-6.0, 26.0)),
                 feet=((8.0, 10.0), (2.0, 4.0))), 8, hurts=[hurt(-30.0, 24.0, 40.0)]),
        key(crouch(pelvis=(-2.0, 16.0), lean=0.5), 8, hurts=CROUCH_BOX),
        key(stance(), 2),
    ])

    # Tagging: the partner runs in forwards and backs out, 3 units a step.
    run = []
    for i, feet in enumerate([((16.0, 1.0), (-8.0, 8.0)), ((4.0, 8.0), (-16.0, 1.0))]):
        run.append(key(stance(lean=0.3, pelvis=(0.0, 28.0 + i), feet=feet, hands=((18.0, 52.0), (-4.0, 50.0))), 6,
                       impulse=(3.0, 0.0)))
    m["TagIn"] = move("TagIn", run)
    back = []
    for i, feet in enumerate([((12.0, 1.0), (-16.0, 6.0)), ((6.0, 6.0), (-12.0, 1.0))]):
        back.append(key(stance(lean=-0.1, pelvis=(0.0, 28.0 + i), feet=feet, hands=((10.0, 60.0), (6.0, 62.0))), 6,
                        impulse=(-3.0, 0.0)))
    m["TagOut"] = move("TagOut", back)

    taunt_up = dict(lean=-0.05, head=-0.25, pelvis=(0.0, 30.0), hands=((6.0, 86.0), (-4.0, 58.0)),
                    feet=((8.0, 1.0), (-8.0, 1.0)), elbows=(1, -1))
    m["Taunt"] = move("Taunt", [
        key(stance(lean=0.0, pelvis=(0.0, 29.0), hands=((8.0, 62.0), (-4.0, 56.0)), feet=((8.0, 1.0), (-8.0, 1.0))),
            8, sound="taunt"),
        key(stance(**taunt_up), 14),
        key(stance(**dict(taunt_up, hands=((10.0, 84.0), (-4.0, 58.0)))), 10),
        key(stance(**taunt_up), 14),
        key(stance(), 14),
    ])
    return m


# Attacks -----------------------------------------------------------------

STANCES = GROUND
JUMPS = AIR
INTO_SPECIAL = GROUND + ["Normal", "CommandNormal"]
INTO_SUPER = INTO_SPECIAL + ["Special"]


def attacks():
    m = {}
    S = stance
    C = crouch

    # Ground normals.
    m["Jab"] = move("Normal", [
        key(S(hands=((12.0, 59.0), (10.0, 62.0))), 3, sound="swing_light"),
        key(S(lean=0.15, hands=((30.0, 60.0), (10.0, 62.0)), hand_dir=(0.0, None)), 3,
            hits=[hit(18.0, 64.0, 20.0, 8.0, 4, 14, 9, (2.0, 0.0))], hurts=body() + [hurt(10.0, 64.0, 22.0, 52.0)]),
        key(S(hands=((18.0, 58.0), (10.0, 62.0))), 7, cancel=True),
    ], frm=STANCES)
    m["Straight"] = move("Normal", [
        key(S(lean=0.0, hands=((14.0, 58.0), (6.0, 60.0))), 5, sound="swing_light"),
        key(S(lean=0.3, pelvis=(3.0, 28.0), hands=((14.0, 56.0), (34.0, 62.0)), hand_dir=(None, 0.0),
              feet=((14.0, 1.0), (-12.0, 1.0))), 4,
            hits=[hit(20.0, 66.0, 22.0, 9.0, 7, 18, 11, (2.5, 0.0))], hurts=body() + [hurt(10.0, 66.0, 26.0, 54.0)]),
        key(S(lean=0.15, hands=((16.0, 56.0), (18.0, 60.0))), 12, cancel=True),
    ], frm=STANCES)
    m["HighKick"] = move("Normal", [
        key(S(lean=-0.1, feet=((8.0, 14.0), (-10.0, 1.0))), 6, sound="swing_heavy"),
        key(S(lean=-0.35, hands=((8.0, 60.0), (2.0, 62.0)), feet=((32.0, 52.0), (-8.0, 1.0)), toe_dir=(0.6, 0.0)),
            5, hits=[hit(18.0, 62.0, 24.0, 14.0, 10, 20, 12, (3.0, 0.0))],
            hurts=body() + [hurt(10.0, 60.0, 24.0, 42.0)]),
        key(S(lean=-0.1, feet=((10.0, 16.0), (-10.0, 1.0))), 14, cancel=True),
    ], frm=STANCES)
    m["LowJab"] = move("Normal", [
        key(C(hands=((14.0, 46.0), (12.0, 52.0))), 3, hurts=CROUCH_BOX, sound="swing_light"),
        key(C(lean=0.4, hands=((30.0, 44.0), (12.0, 52.0)), hand_dir=(0.0, None)), 3,
            hits=[hit(18.0, 48.0, 20.0, 8.0, 3, 13, 8, (2.0, 0.0))], hurts=CROUCH_BOX),
        key(C(), 6, cancel=True, hurts=CROUCH_BOX),
    ], frm=STANCES)
    m["LowKick"] = move("Normal", [
        key(C(feet=((8.0, 6.0), (-12.0, 1.0))), 4, hurts=CROUCH_BOX, sound="swing_light"),
        key(C(lean=0.1, feet=((34.0, 4.0), (-12.0, 1.0)), toe_dir=(0.0, 0.0)), 4,
            hits=[hit(16.0, 12.0, 26.0, 12.0, 5, 15, 10, (2.0, 0.0))], hurts=CROUCH_BOX + [hurt(12.0, 12.0, 24.0)]),
        key(C(), 9, cancel=True, hurts=CROUCH_BOX),
    ], frm=STANCES)
    m["Sweep"] = move("Normal", [
        key(C(lean=0.5, pelvis=(0.0, 14.0)), 6, hurts=CROUCH_BOX, sound="swing_heavy"),
        key(C(lean=0.6, pelvis=(0.0, 12.0), hands=((10.0, 20.0), (4.0, 24.0)), feet=((38.0, 2.0), (-10.0, 1.0))), 5,
            hits=[hit(16.0, 10.0, 30.0, 10.0, 8, 20, 12, (1.5, 3.0), knockdown=True)],
            hurts=CROUCH_BOX + [hurt(12.0, 10.0, 28.0)]),
        key(C(lean=0.4), 16, hurts=CROUCH_BOX),
    ], frm=STANCES)

    # Command normals.
    m["StepKick"] = move("CommandNormal", [
        key(S(lean=-0.05, feet=((6.0, 10.0), (-12.0, 1.0))), 7, impulse=(0.4, 0.0), sound="swing_heavy"),
        key(S(lean=-0.25, feet=((34.0, 30.0), (-10.0, 1.0))), 5,
            hits=[hit(16.0, 40.0, 26.0, 14.0, 9, 20, 12, (3.5, 0.0))], hurts=body() + [hurt(10.0, 40.0, 26.0, 24.0)]),
        key(S(), 12, cancel=True),
    ], frm=STANCES)
    m["Overhead"] = move("CommandNormal", [
        key(S(lean=-0.2, hands=((4.0, 78.0), (-2.0, 76.0)), elbows=(1, 1)), 12, sound="swing_heavy"),
        key(S(lean=0.5, pelvis=(4.0, 26.0), hands=((30.0, 50.0), (26.0, 48.0)), feet=((16.0, 1.0), (-12.0, 1.0))), 5,
            hits=[hit(14.0, 74.0, 24.0, 30.0, 10, 20, 10, (2.0, 0.0))]),
        key(S(lean=0.3), 14),
    ], frm=STANCES)
    m["Launcher"] = move("CommandNormal", [
        key(C(lean=0.4, hands=((14.0, 40.0), (10.0, 48.0))), 7, hurts=CROUCH_BOX, sound="swing_heavy"),
        key(S(lean=-0.1, pelvis=(3.0, 30.0), hands=((20.0, 86.0), (8.0, 62.0)), elbows=(1, -1)), 5,
            hits=[hit(8.0, 90.0, 22.0, 36.0, 8, 20, 12, (0.5, 5.5))]),
        key(S(lean=0.0, hands=((14.0, 74.0), (10.0, 62.0)), elbows=(1, -1)), 18, cancel=True),
    ], frm=STANCES)

    # Specials.
    m["DashPunch"] = move("Special", [
        key(S(lean=0.1, hands=((10.0, 58.0), (2.0, 58.0))), 8, sound="swing_heavy"),
        key(S(lean=0.4, pelvis=(3.0, 26.0), hands=((14.0, 54.0), (26.0, 60.0)), feet=((16.0, 1.0), (-14.0, 1.0))), 1,
            impulse=(4.5, 0.0)),
        key(S(lean=0.45, pelvis=(4.0, 26.0), hands=((14.0, 54.0), (36.0, 60.0)), hand_dir=(None, 0.0),
              feet=((18.0, 1.0), (-14.0, 1.0))), 9,
            hits=[hit(18.0, 66.0, 24.0, 14.0, 12, 22, 12, (4.0, 0.0))]),
        key(S(lean=0.2), 14, cancel=True),
    ], frm=INTO_SPECIAL)
    m["RisingUpper"] = move("Special", [
        key(C(lean=0.4, hands=((12.0, 44.0), (8.0, 48.0))), 4, hurts=CROUCH_BOX, sound="swing_heavy"),
        key(S(lean=-0.1, hands=((22.0, 90.0), (6.0, 60.0)), elbows=(1, -1), feet=((8.0, 12.0), (-6.0, 4.0))), 6,
            impulse=(0.15, 0.9), hits=[hit(6.0, 96.0, 26.0, 60.0, 12, 20, 14, (1.0, 6.0))], hurts=AIR_BOX),
        key(tuck(hands=((14.0, 80.0), (8.0, 62.0)), elbows=(1, -1)), 24, hurts=AIR_BOX),
        key(S(), 10),
    ], frm=INTO_SPECIAL)
    m["SpinKick"] = move("Special", [
        key(S(lean=-0.1, feet=((8.0, 12.0), (-12.0, 1.0))), 6, sound="swing_heavy"),
        key(S(lean=-0.3, feet=((32.0, 40.0), (-8.0, 1.0)), hands=((-6.0, 62.0), (-10.0, 58.0))), 5,
            impulse=(0.5, 0.0), hits=[hit(14.0, 50.0, 26.0, 18.0, 6, 18, 10, (1.0, 0.0))]),
        key(S(lean=0.2, feet=((12.0, 1.0), (-30.0, 40.0)), hands=((18.0, 62.0), (10.0, 60.0)), order=[1, 3, 4, 5, 0, 2]),
            5, impulse=(0.25, 0.0), hits=[hit(10.0, 50.0, 30.0, 18.0, 7, 20, 10, (3.0, 0.0))]),
        key(S(), 14, cancel=True),
    ], frm=INTO_SPECIAL)
    m["ShoulderRush"] = move("Special", [
        key(S(lean=0.3, pelvis=(-2.0, 26.0), hands=((8.0, 56.0), (2.0, 58.0))), 10, sound="swing_heavy"),
        key(S(lean=0.5, pelvis=(1.0, 26.0), hands=((10.0, 52.0), (4.0, 56.0)), feet=((14.0, 1.0), (-16.0, 1.0))), 1,
            impulse=(4.0, 0.0)),
        key(S(lean=0.55, pelvis=(2.0, 26.0), hands=((10.0, 52.0), (4.0, 56.0)), feet=((16.0, 1.0), (-16.0, 1.0))), 12,
            impulse=(0.25, 0.0), hits=[hit(6.0, 64.0, 18.0, 30.0, 14, 24, 14, (5.0, 1.0))]),
        key(S(lean=0.2), 16),
    ], frm=INTO_SPECIAL)

    # Supers.
    barrage = [key(S(lean=0.2, hands=((10.0, 58.0), (4.0, 58.0))), 8, sound="super")]
    for i in range(6):
        lead = i % 2 == 0
        hands = ((34.0, 62.0), (10.0, 60.0)) if lead else ((14.0, 56.0), (34.0, 64.0))
        barrage.append(key(S(lean=0.4, pelvis=(3.0, 27.0), hands=hands,
                             hand_dir=((0.0, None) if lead else (None, 0.0))), 4, impulse=(0.3, 0.0),
                           sound="swing_light", hits=[hit(16.0, 68.0, 26.0, 14.0, 5, 20, 6, (0.6, 0.0))]))
    barrage.append(key(S(lean=-0.2, hands=((20.0, 88.0), (8.0, 62.0)), elbows=(1, -1)), 6, sound="swing_heavy",
                       hits=[hit(10.0, 92.0, 26.0, 40.0, 10, 20, 10, (2.0, 5.0), knockdown=True)]))
    barrage.append(key(S(), 20))
    m["Barrage"] = move("Super", barrage, frm=INTO_SUPER)
    m["ThunderSlam"] = move("Super", [
        key(S(lean=-0.2, hands=((4.0, 86.0), (-2.0, 84.0)), elbows=(1, 1)), 6, sound="super"),
        key(tuck(hands=((6.0, 96.0), (0.0, 94.0)), elbows=(1, 1)), 8, impulse=(0.1, 0.7)),
        key(C(lean=0.7, pelvis=(4.0, 16.0), hands=((30.0, 10.0), (26.0, 12.0))), 8, sound="grab",
            hits=[hit(4.0, 40.0, 40.0, 40.0, 26, 24, 14, (2.0, 4.0), knockdown=True)]),
        key(C(), 20, hurts=CROUCH_BOX),
    ], frm=INTO_SUPER)

    # Grabs: short reach, a knock-down that throws the other one over.
    m["Throw"] = move("Grab", [
        key(S(lean=0.2, hands=((24.0, 60.0), (20.0, 58.0))), 4, sound="grab"),
        key(S(lean=0.25, hands=((26.0, 58.0), (22.0, 56.0))), 3,
            hits=[hit(10.0, 70.0, 16.0, 50.0, 12, 10, 2, (2.5, 3.0), knockdown=True)]),
        key(S(lean=-0.3, hands=((-4.0, 70.0), (-8.0, 66.0))), 20),
    ], frm=STANCES)
    m["HipToss"] = move("Grab", [
        key(S(lean=0.3, hands=((22.0, 50.0), (20.0, 52.0))), 5, sound="grab"),
        key(S(lean=0.4, hands=((22.0, 48.0), (18.0, 50.0))), 3,
            hits=[hit(10.0, 66.0, 16.0, 46.0, 14, 10, 2, (-3.0, 3.5), knockdown=True)]),
        key(S(lean=0.1, hands=((-10.0, 60.0), (-6.0, 58.0))), 22),
    ], frm=STANCES)

    # Air normals: from the jumps; they end in the air and hold their last
    # pose until the landing.
    m["AirJab"] = move("AirNormal", [
        key(tuck(), 3, hurts=AIR_BOX, sound="swing_light"),
        key(tuck(hands=((30.0, 58.0), (10.0, 64.0)), hand_dir=(0.0, None)), 5, hurts=AIR_BOX,
            hits=[hit(16.0, 64.0, 22.0, 10.0, 4, 14, 8, (1.5, 0.0))]),
        key(tuck(), 8, hurts=AIR_BOX),
    ], frm=JUMPS)
    m["AirKick"] = move("AirNormal", [
        key(tuck(), 4, hurts=AIR_BOX, sound="swing_light"),
        key(tuck(lean=-0.2, feet=((28.0, 18.0), (-6.0, 16.0))), 8, hurts=AIR_BOX,
            hits=[hit(14.0, 30.0, 24.0, 16.0, 7, 16, 10, (2.0, 0.0))]),
        key(tuck(), 8, hurts=AIR_BOX),
    ], frm=JUMPS)
    m["AirStomp"] = move("AirNormal", [
        key(tuck(), 6, hurts=AIR_BOX, sound="swing_heavy"),
        key(tuck(lean=0.1, feet=((18.0, -4.0), (-6.0, 16.0))), 8, hurts=AIR_BOX,
            hits=[hit(6.0, 14.0, 24.0, 22.0, 9, 18, 12, (2.0, -1.0))]),
        key(tuck(), 8, hurts=AIR_BOX),
    ], frm=JUMPS)

    # Air command normals.
    m["DiveKick"] = move("AirCommandNormal", [
        key(tuck(lean=0.3), 4, hurts=AIR_BOX, sound="swing_heavy"),
        key(tuck(lean=-0.2, spin=-0.4, feet=((22.0, 2.0), (-4.0, 16.0))), 1, impulse=(2.0, -4.0), hurts=AIR_BOX),
        key(tuck(lean=-0.2, spin=-0.4, feet=((22.0, 2.0), (-4.0, 16.0))), 14, hurts=AIR_BOX,
            hits=[hit(8.0, 16.0, 24.0, 24.0, 8, 16, 10, (2.5, 0.0))]),
    ], frm=JUMPS)
    m["AirElbow"] = move("AirCommandNormal", [
        key(tuck(hands=((4.0, 72.0), (0.0, 70.0)), elbows=(1, 1)), 5, hurts=AIR_BOX, sound="swing_heavy"),
        key(tuck(lean=0.5, hands=((20.0, 40.0), (8.0, 56.0))), 8, hurts=AIR_BOX,
            hits=[hit(10.0, 56.0, 22.0, 26.0, 9, 18, 12, (2.0, -1.0))]),
        key(tuck(), 8, hurts=AIR_BOX),
    ], frm=JUMPS)

    # Air specials.
    spin = [key(tuck(spin=0.0), 4, hurts=AIR_BOX, impulse=(0.0, 0.5), sound="swing_heavy")]
    for k in range(1, 7):
        kick = hit(-20.0, 60.0, 50.0, 50.0, 4, 16, 8, (2.5, 2.0) if k == 5 else (1.0, 1.0))
        spin.append(key(tuck(spin=-math.pi * k / 3, feet=((24.0, 20.0), (-6.0, 16.0))), 2, hurts=AIR_BOX,
                        hits=[kick] if k in (1, 3, 5) else []))
    spin.append(key(tuck(), 8, hurts=AIR_BOX))
    m["AirSpin"] = move("AirSpecial", spin, frm=JUMPS)
    m["Cannonball"] = move("AirSpecial", [
        key(tuck(lean=0.4), 6, hurts=AIR_BOX, sound="swing_heavy"),
        key(tuck(lean=0.8, spin=-0.6), 1, impulse=(3.0, -3.0), hurts=AIR_BOX),
        key(tuck(lean=0.8, spin=-0.6), 14, hurts=AIR_BOX,
            hits=[hit(0.0, 60.0, 30.0, 50.0, 13, 20, 12, (3.0, 2.0), knockdown=True)]),
    ], frm=JUMPS)

    # Air super: a falling storm of kicks.
    meteor = [key(tuck(lean=-0.3, hands=((4.0, 84.0), (-2.0, 82.0)), elbows=(1, 1)), 8, hurts=AIR_BOX,
                  impulse=(0.0, 0.4), sound="super")]
    for i in range(4):
        feet = ((26.0, 10.0), (-4.0, 18.0)) if i % 2 == 0 else ((4.0, 18.0), (26.0, 6.0))
        meteor.append(key(tuck(lean=-0.2, feet=feet), 4, hurts=AIR_BOX, sound="swing_light",
                          impulse=(0.5, -0.8 if i == 0 else 0.0),
                          hits=[hit(6.0, 30.0, 30.0, 30.0, 7, 20, 8, (1.0, 0.5))]))
    meteor.append(key(tuck(lean=0.2, spin=-0.5, feet=((20.0, -2.0), (0.0, 14.0))), 14, hurts=AIR_BOX,
                      hits=[hit(0.0, 24.0, 34.0, 34.0, 14, 20, 12, (2.0, 3.0), knockdown=True)]))
    m["MeteorDrop"] = move("AirSuper", meteor, frm=JUMPS + ["AirNormal", "AirCommandNormal"])

    # Air grab.
    m["AirThrow"] = move("AirGrab", [
        key(tuck(hands=((24.0, 62.0), (20.0, 60.0))), 3, hurts=AIR_BOX, sound="grab"),
        key(tuck(hands=((26.0, 60.0), (22.0, 58.0))), 4, hurts=AIR_BOX,
            hits=[hit(8.0, 78.0, 20.0, 56.0, 12, 10, 2, (2.0, -2.0), knockdown=True)]),
        key(tuck(lean=-0.4, hands=((-6.0, 70.0), (-10.0, 66.0))), 10, hurts=AIR_BOX),
    ], frm=JUMPS)
    return m


# Characters -------------------------------------------------------------

CHARACTERS = [
    {  # the all-rounder
        "clothes": [("pants", 40, 52, 96), ("shirt", 200, 40, 36), ("boots", 52, 36, 28), ("gloves", 236, 236, 236),
                    ("headband", 220, 30, 30), ("hair", 56, 36, 24)],
        "free": [("Sweep", "2C"), ("LowKick", "2B"), ("LowJab", "2A"), ("StepKick", "6B"), ("Throw", "6D"),
                 ("DashPunch", "236A"), ("RisingUpper", "623C"), ("Barrage", "236236D"),
                 ("Jab", "5A"), ("Straight", "5B"), ("HighKick", "5C"),
                 ("DiveKick", "2C"), ("AirJab", "5A"), ("AirKick", "5B"), ("AirThrow", "5D"), ("AirSpin", "214B")],
    },
    {  # long legs, air play
        "clothes": [("shorts", 30, 30, 34), ("jacket", 240, 190, 40), ("boots", 230, 230, 230),
                    ("gloves", 30, 30, 30), ("hair", 230, 200, 90)],
        "free": [("Sweep", "2C"), ("LowKick", "2B"), ("Launcher", "3C"), ("StepKick", "6B"),
                 ("SpinKick", "214B"), ("RisingUpper", "623C"), ("Throw", "6D"),
                 ("Jab", "5A"), ("HighKick", "5C"), ("Straight", "5B"),
                 ("DiveKick", "2C"), ("AirElbow", "6B"), ("AirKick", "5B"), ("AirStomp", "5C"),
                 ("AirJab", "5A"), ("MeteorDrop", "236236C"), ("AirThrow", "5D")],
    },
    {  # the grappler
        "clothes": [("pants", 70, 40, 30), ("belt", 240, 200, 60), ("boots", 30, 30, 30), ("gloves", 170, 30, 30),
                    ("hair", 24, 20, 20)],
        "free": [("Sweep", "2C"), ("LowJab", "2A"), ("Overhead", "6C"), ("HipToss", "4D"), ("Throw", "6D"),
                 ("ShoulderRush", "41236C"), ("ThunderSlam", "214214D"), ("Jab", "5A"), ("Straight", "5B"),
                 ("HighKick", "5C"),
                 ("Cannonball", "236C"), ("AirStomp", "5C"), ("AirJab", "5A"), ("AirThrow", "5D")],
    },
    {  # quick hands
        "clothes": [("pants", 230, 230, 236), ("shirt", 40, 150, 120), ("belt", 30, 30, 30),
                    ("headband", 40, 150, 120), ("hair", 150, 60, 30), ("gloves", 200, 60, 30)],
        "free": [("LowKick", "2B"), ("LowJab", "2A"), ("Sweep", "2C"), ("Launcher", "3C"), ("Overhead", "6C"),
                 ("DashPunch", "236A"), ("SpinKick", "214B"), ("Barrage", "236236D"), ("Jab", "5A"),
                 ("Straight", "5B"), ("HighKick", "5C"),
                 ("AirElbow", "6B"), ("AirJab", "5A"), ("AirKick", "5B"), ("AirSpin", "214B"), ("AirThrow", "5D")],
    },
]


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def points(free, moves):
    total = 0
    for name, motion in free:
        cost = COST[moves[name]["category"]]
        q = f32(f32(float(cost)) / f32(float(len(motion) // 4 + 1)))
        total += int(math.floor(q + 0.5))
    return total


def character_text(ch):
    names = list(FIXED) + [""] * 25
    motions = [""] * 42
    for i, (name, motion) in enumerate(ch["free"]):
        names[17 + i] = name
        motions[17 + i] = motion
    obj = {"clothes": [{"b": b, "g": g, "name": n, "r": r} for n, r, g, b in ch["clothes"]],
           "motions": motions, "moves": names}
    return json.dumps(obj, sort_keys=True, separators=(",", ":"), ensure_ascii=False)


# Output -----------------------------------------------------------------

def emit(value, indent=0):
    """Indented JSON with small objects (joints, boxes, impulses) on one line."""
    pad = "  " * indent
    if isinstance(value, dict):
        if all(not isinstance(x, (dict, list)) for x in value.values()) or \
                (len(value) <= 10 and all(not isinstance(x, list) for x in value.values()) and
                 sum(isinstance(x, dict) for x in value.values()) <= 1 and "blockStun" in value):
            return "{" + ", ".join(json.dumps(k) + ": " + emit(x) for k, x in value.items()) + "}"
        items = [pad + "  " + json.dumps(k) + ": " + emit(x, indent + 1) for k, x in value.items()]
        return "{\n" + ",\n".join(items) + "\n" + pad + "}"
    if isinstance(value, list):
        if not value:
            return "[]"
        if all(not isinstance(x, (dict, list)) for x in value):
            return "[" + ", ".join(emit(x) for x in value) + "]"
        return "[\n" + ",\n".join(pad + "  " + emit(x, indent + 1) for x in value) + "\n" + pad + "]"
    if isinstance(value, float):
        text = repr(value)
        return text if ("." in text or "e" in text) else text + ".0"
    return json.dumps(value, ensure_ascii=False)


def main():
    moves = fixed_moves()
    moves.update(attacks())
    out = os.path.join(HERE, "moves")
    os.makedirs(out, exist_ok=True)
    for name in os.listdir(out):
        if name.endswith(".json") and name[:-5] not in moves:
            os.remove(os.path.join(out, name))
    for name, m in sorted(moves.items()):
        ordered = {k: m[k] for k in sorted(m)}
        for f in ordered["keyFrames"]:
            f["hurtBoxes"] = [dict(sorted(b.items())) for b in f["hurtBoxes"]]
        with open(os.path.join(out, name + ".json"), "w", encoding="utf-8") as fh:
            fh.write(emit(ordered) + "\n")
    save = os.path.join(HERE, "save")
    os.makedirs(save, exist_ok=True)
    for i, ch in enumerate(CHARACTERS):
        p = points(ch["free"], moves)
        assert p <= 30, (i, p)
        assert len(ch["free"]) <= 25
        with open(os.path.join(save, "player%d.json" % i), "w", encoding="utf-8") as fh:
            fh.write(character_text(ch))
        print("player%d: %d points, %d free moves" % (i, p, len(ch["free"])))
    print("%d moves" % len(moves))


if __name__ == "__main__":
    main()
