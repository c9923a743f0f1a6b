#!/usr/bin/python3
"""Draws the clothing layers and the stage images of the default data set.

    gen_images.py <data folder>

writes <data>/clothing/<layer>/<body part>.png and <data>/stages/*.png.

Body-part images lie along their bone: x runs from the bone's start to its
end, y across it (row 0 on the bone's counter-clockwise side: the top of a
foot, the front of a leg or arm hanging down, the back of the head). Each
image covers the whole quad the game lays over the bone, which reaches half
a quad width past both ends, so rounded ends meet at the joints.

The "skin" layer has its colours baked in; every other layer is drawn in
white and greys and gets its colour from the character.
"""

import os
import random
import sys

from PIL import Image, ImageChops, ImageDraw

SS = 3  # supersampling factor

# Image sizes (pixels, 8 per world unit): along the bone x across it.
SIZES = {
    "torsoFront.png": (112, 240),
    "torsoBack.png": (112, 240),
    "neck.png": (104, 24),
    "upperArm.png": (122, 34),
    "foreArm.png": (138, 34),
    "pelvis.png": (64, 64),
    "thigh.png": (166, 46),
    "calf.png": (166, 46),
    "handFront.png": (74, 34),
    "handBack.png": (74, 34),
    "foot.png": (94, 46),
    "head.png": (146, 85),
}

SKIN = (232, 180, 138)
SKIN_DARK = (196, 138, 100)
SKIN_LIGHT = (246, 204, 168)


def shade(c, f):
    return tuple(max(0, min(255, int(round(x * f)))) for x in c[:3]) + ((c[3],) if len(c) > 3 else (255,))


class Canvas:
    """A supersampled RGBA drawing surface in the final image's pixel units."""

    def __init__(self, size):
        self.w, self.h = size
        self.img = Image.new("RGBA", (self.w * SS, self.h * SS), (0, 0, 0, 0))
        self.d = ImageDraw.Draw(self.img)

    def s(self, pts):
        return [(x * SS, y * SS) for x, y in pts]

    def poly(self, pts, fill):
        self.d.polygon(self.s(pts), fill=fill)

    def rect(self, x0, y0, x1, y1, fill, r=0):
        if r:
            self.d.rounded_rectangle([x0 * SS, y0 * SS, x1 * SS, y1 * SS], radius=r * SS, fill=fill)
        else:
            self.d.rectangle([x0 * SS, y0 * SS, x1 * SS, y1 * SS], fill=fill)

    def ellipse(self, x0, y0, x1, y1, fill):
        self.d.ellipse([x0 * SS, y0 * SS, x1 * SS, y1 * SS], fill=fill)

    def line(self, pts, fill, width):
        self.d.line(self.s(pts), fill=fill, width=max(1, int(width * SS)), joint="curve")

    def save(self, path):
        self.img.resize((self.w, self.h), Image.LANCZOS).save(path)


def clip(c, region):
    """Keeps only the parts of c that lie where region (a Canvas) is opaque."""
    a = c.img.split()[3]
    c.img.putalpha(ImageChops.multiply(a, region.img.split()[3]))


def band_shading(light, dark, y0, y1):
    """Soft volume: a light band a third of the way across, darker edges."""
    h = y1 - y0
    steps = 14
    for i in range(steps):
        t = i / (steps - 1)
        yy = y0 + t * h
        if t < 0.35:
            k = t / 0.35
            col = tuple(int(dark[j] + (light[j] - dark[j]) * k) for j in range(3))
        else:
            k = (t - 0.35) / 0.65
            col = tuple(int(light[j] + (dark[j] - light[j]) * k) for j in range(3))
        yield yy, h / steps, col


def limb(size, colors, x0=0.0, x1=None, y0=0.0, y1=None, taper=0.0):
    """A shaded limb segment covering x0..x1 (fractions of the length)."""
    w, h = size
    c = Canvas(size)
    x1 = w if x1 is None else x1 * w
    x0 = x0 * w
    y0 = y0 * h
    y1 = h if y1 is None else y1 * h
    _, light, dark = colors
    shape = Canvas(size)
    r = (y1 - y0) / 2
    if taper:
        t = taper * (y1 - y0) / 2
        # wider at the start, narrower at the end
        shape.d.rounded_rectangle([x0 * SS, y0 * SS, x1 * SS, y1 * SS], radius=r * SS, fill=(255, 255, 255, 255))
        shape.poly([(x0 + r, y0 - 1), (x1 + 1, y0 + t), (x1 + 1, y0 - 1)], (0, 0, 0, 0))
        shape.poly([(x0 + r, y1 + 1), (x1 + 1, y1 - t), (x1 + 1, y1 + 1)], (0, 0, 0, 0))
        shape.d.ellipse([(x1 - r) * SS, (y0 + t) * SS, x1 * SS, (y1 - t) * SS], fill=(255, 255, 255, 255))
    else:
        shape.d.rounded_rectangle([x0 * SS, y0 * SS, x1 * SS, y1 * SS], radius=r * SS, fill=(255, 255, 255, 255))
    for yy, hh, col in band_shading(light, dark, y0, y1):
        c.rect(0, yy, w, yy + hh + 0.6, col + (255,))
    clip(c, shape)
    return c


# ---------------------------------------------------------------- skin

def skin_layer(out):
    cols = (SKIN, SKIN_LIGHT, SKIN_DARK)
    for name in ("upperArm.png", "foreArm.png", "neck.png"):
        limb(SIZES[name], cols).save(os.path.join(out, name))
    limb(SIZES["thigh.png"], cols, taper=0.12).save(os.path.join(out, "thigh.png"))
    limb(SIZES["calf.png"], cols, taper=0.25).save(os.path.join(out, "calf.png"))

    # Hands: a palm and a thumb; the back shows knuckles.
    for name, back in (("handFront.png", False), ("handBack.png", True)):
        w, h = SIZES[name]
        c = limb((w, h), cols, x0=0.0, x1=0.92)
        c.ellipse(w * 0.12, h * (0.0 if back else 0.55), w * 0.55, h * (0.45 if back else 1.0), SKIN_DARK + (255,))
        c.ellipse(w * 0.15, h * (0.04 if back else 0.58), w * 0.52, h * (0.40 if back else 0.96), SKIN + (255,))
        for i in range(3):
            x = w * (0.55 + 0.1 * i)
            c.line([(x, h * 0.25), (x, h * 0.75)], SKIN_DARK + (255,), 1.0)
        c.save(os.path.join(out, name))

    # Foot: drawn above the bone line (row 0 is the top of the foot).
    w, h = SIZES["foot.png"]
    c = Canvas((w, h))
    c.rect(w * 0.06, h * 0.10, w * 0.96, h * 0.62, SKIN_DARK + (255,), r=h * 0.26)
    c.rect(w * 0.08, h * 0.14, w * 0.94, h * 0.58, SKIN + (255,), r=h * 0.22)
    c.ellipse(w * 0.10, h * 0.0, w * 0.48, h * 0.5, SKIN + (255,))
    c.save(os.path.join(out, "foot.png"))

    # Head: x from chin to crown, y from the back of the head to the face.
    w, h = SIZES["head.png"]
    c = Canvas((w, h))
    c.ellipse(w * 0.10, h * 0.02, w * 0.99, h * 0.96, SKIN_DARK + (255,))
    c.ellipse(w * 0.12, h * 0.05, w * 0.97, h * 0.93, SKIN + (255,))
    c.ellipse(w * 0.06, h * 0.50, w * 0.40, h * 0.96, SKIN + (255,))      # jaw
    c.ellipse(w * 0.44, h * 0.84, w * 0.58, h * 1.0, SKIN + (255,))       # nose
    c.ellipse(w * 0.40, h * 0.30, w * 0.60, h * 0.48, SKIN_DARK + (255,))  # ear
    c.ellipse(w * 0.43, h * 0.33, w * 0.57, h * 0.45, SKIN + (255,))
    c.ellipse(w * 0.58, h * 0.66, w * 0.72, h * 0.80, (250, 250, 250, 255))  # eye
    c.ellipse(w * 0.60, h * 0.72, w * 0.70, h * 0.80, (40, 30, 30, 255))
    c.line([(w * 0.74, h * 0.62), (w * 0.77, h * 0.84)], (70, 45, 35, 255), 3)  # brow
    c.line([(w * 0.28, h * 0.76), (w * 0.30, h * 0.90)], (150, 80, 70, 255), 2.2)  # mouth
    c.save(os.path.join(out, "head.png"))

    # Torso: columns from the left shoulder to the right, rows from the
    # shoulders down to the hips. The front shows the chest, the back the
    # shoulder blades.
    for name, front in (("torsoFront.png", True), ("torsoBack.png", False)):
        w, h = SIZES[name]
        c = Canvas((w, h))
        for i in range(w):
            t = i / (w - 1)
            k = 1.0 - 0.25 * abs(t - 0.45) * 2
            c.rect(i, 0, i + 1.2, h, shade(SKIN, 0.82 + 0.22 * k)[:3] + (255,))
        if front:
            c.line([(w * 0.22, h * 0.36), (w * 0.5, h * 0.42), (w * 0.78, h * 0.36)], SKIN_DARK + (255,), 2.5)
            c.line([(w * 0.5, h * 0.46), (w * 0.5, h * 0.72)], SKIN_DARK + (200,), 1.5)
            c.ellipse(w * 0.47, h * 0.74, w * 0.53, h * 0.77, SKIN_DARK + (255,))
        else:
            c.line([(w * 0.5, h * 0.05), (w * 0.5, h * 0.85)], SKIN_DARK + (220,), 2.0)
            c.line([(w * 0.2, h * 0.18), (w * 0.35, h * 0.34)], SKIN_DARK + (200,), 2.0)
            c.line([(w * 0.8, h * 0.18), (w * 0.65, h * 0.34)], SKIN_DARK + (200,), 2.0)
        c.save(os.path.join(out, name))

    w, h = SIZES["pelvis.png"]
    c = Canvas((w, h))
    c.ellipse(0, 0, w, h, SKIN + (255,))
    c.save(os.path.join(out, "pelvis.png"))


# ---------------------------------------------------------- tinted layers

WHITE = (250, 250, 250)
LIGHT = (255, 255, 255)
GREY = (196, 196, 196)
DARK = (140, 140, 140)
CLOTH = (WHITE, LIGHT, GREY)


def torso_cloth(name, rows=(0.0, 1.0), front=True, detail=None):
    w, h = SIZES[name]
    c = Canvas((w, h))
    y0, y1 = rows[0] * h, rows[1] * h
    for i in range(w):
        t = i / (w - 1)
        k = 1.0 - 0.3 * abs(t - 0.45) * 2
        g = int(205 + 50 * k)
        c.rect(i, y0, i + 1.2, y1, (g, g, g, 255))
    if detail:
        detail(c, w, h, front)
    return c


def layer_shirt(out):
    def folds(c, w, h, front):
        if front:
            c.poly([(w * 0.36, 0), (w * 0.5, h * 0.12), (w * 0.64, 0)], (0, 0, 0, 0))  # collar opening
            c.line([(w * 0.36, 0), (w * 0.5, h * 0.12), (w * 0.64, 0)], DARK + (255,), 2)
            c.line([(w * 0.3, h * 0.55), (w * 0.42, h * 0.7)], GREY + (255,), 2)
            c.line([(w * 0.72, h * 0.5), (w * 0.62, h * 0.68)], GREY + (255,), 2)
        else:
            c.line([(w * 0.3, h * 0.04), (w * 0.7, h * 0.04)], DARK + (255,), 2)
        c.rect(0, h * 0.86, w, h * 0.9, GREY + (255,))
    for name, front in (("torsoFront.png", True), ("torsoBack.png", False)):
        torso_cloth(name, (0.0, 0.9), front, folds).save(os.path.join(out, name))
    c = limb(SIZES["upperArm.png"], CLOTH, x0=0.0, x1=0.62)
    w, h = SIZES["upperArm.png"]
    c.rect(w * 0.52, 0, w * 0.62, h, GREY + (255,))
    clip(c, limb(SIZES["upperArm.png"], CLOTH, x0=0.0, x1=0.62))
    c.save(os.path.join(out, "upperArm.png"))


def layer_jacket(out):
    def detail(c, w, h, front):
        if front:
            c.poly([(w * 0.34, 0), (w * 0.5, h * 0.3), (w * 0.66, 0)], (0, 0, 0, 0))
            c.line([(w * 0.34, 0), (w * 0.5, h * 0.3), (w * 0.66, 0)], DARK + (255,), 3)
            c.line([(w * 0.5, h * 0.3), (w * 0.5, h * 0.94)], DARK + (255,), 2)
            for y in (0.45, 0.6, 0.75):
                c.ellipse(w * 0.53, h * y, w * 0.59, h * y + w * 0.06, DARK + (255,))
            c.rect(w * 0.12, h * 0.62, w * 0.36, h * 0.64, GREY + (255,))
        else:
            c.rect(0, h * 0.0, w, h * 0.06, GREY + (255,))
            c.line([(w * 0.5, h * 0.5), (w * 0.5, h * 0.94)], GREY + (255,), 2)
        c.rect(0, h * 0.9, w, h * 0.96, GREY + (255,))
    for name, front in (("torsoFront.png", True), ("torsoBack.png", False)):
        torso_cloth(name, (0.0, 0.96), front, detail).save(os.path.join(out, name))
    limb(SIZES["upperArm.png"], CLOTH).save(os.path.join(out, "upperArm.png"))
    c = limb(SIZES["foreArm.png"], CLOTH, x0=0.0, x1=0.86, taper=0.1)
    w, h = SIZES["foreArm.png"]
    c.rect(w * 0.78, 0, w * 0.86, h, GREY + (255,))
    clip(c, limb(SIZES["foreArm.png"], CLOTH, x0=0.0, x1=0.86, taper=0.1))
    c.save(os.path.join(out, "foreArm.png"))
    w, h = SIZES["neck.png"]
    c = limb((w, h), CLOTH, x0=0.0, x1=0.45)
    c.save(os.path.join(out, "neck.png"))


def layer_pants(out, short=False):
    def detail(c, w, h, front):
        c.rect(0, h * 0.68, w, h * 0.72, GREY + (255,))
        if front:
            c.line([(w * 0.5, h * 0.72), (w * 0.5, h * 0.95)], GREY + (255,), 2)
    for name, front in (("torsoFront.png", True), ("torsoBack.png", False)):
        torso_cloth(name, (0.68, 1.0), front, detail).save(os.path.join(out, name))
    if short:
        c = limb(SIZES["thigh.png"], CLOTH, x0=0.0, x1=0.7, y0=-0.02, y1=1.02)
        w, h = SIZES["thigh.png"]
        c.rect(w * 0.62, 0, w * 0.7, h, GREY + (255,))
        clip(c, limb(SIZES["thigh.png"], CLOTH, x0=0.0, x1=0.7))
        c.save(os.path.join(out, "thigh.png"))
        return
    c = limb(SIZES["thigh.png"], CLOTH)
    w, h = SIZES["thigh.png"]
    c.line([(w * 0.3, h * 0.3), (w * 0.55, h * 0.4)], GREY + (255,), 2)
    clip(c, limb(SIZES["thigh.png"], CLOTH))
    c.save(os.path.join(out, "thigh.png"))
    c = limb(SIZES["calf.png"], CLOTH, taper=0.1)
    w, h = SIZES["calf.png"]
    c.rect(w * 0.84, 0, w * 0.9, h, GREY + (255,))
    c.line([(w * 0.1, h * 0.5), (w * 0.4, h * 0.45)], GREY + (255,), 2)
    clip(c, limb(SIZES["calf.png"], CLOTH, taper=0.1))
    c.save(os.path.join(out, "calf.png"))


def layer_boots(out):
    w, h = SIZES["calf.png"]
    c = limb((w, h), CLOTH, x0=0.45, x1=1.0, taper=0.0)
    c.rect(w * 0.45, 0, w * 0.52, h, DARK + (255,))
    clip(c, limb((w, h), CLOTH, x0=0.45, x1=1.0))
    c.save(os.path.join(out, "calf.png"))
    w, h = SIZES["foot.png"]
    c = Canvas((w, h))
    c.rect(w * 0.02, h * 0.02, w * 0.98, h * 0.66, GREY + (255,), r=h * 0.26)
    c.rect(w * 0.04, h * 0.04, w * 0.96, h * 0.56, WHITE + (255,), r=h * 0.24)
    c.rect(w * 0.02, h * 0.56, w * 0.98, h * 0.68, DARK + (255,), r=h * 0.05)   # sole
    for i in range(3):
        x = w * (0.3 + 0.12 * i)
        c.line([(x, h * 0.08), (x + w * 0.06, h * 0.24)], GREY + (255,), 1.5)
    c.save(os.path.join(out, "foot.png"))


def layer_gloves(out):
    for name, back in (("handFront.png", False), ("handBack.png", True)):
        w, h = SIZES[name]
        c = limb((w, h), CLOTH, x0=0.0, x1=0.98, y0=-0.04, y1=1.04)
        c.ellipse(w * 0.1, h * (-0.04 if back else 0.52), w * 0.58, h * (0.48 if back else 1.04), GREY + (255,))
        c.ellipse(w * 0.13, h * (0.0 if back else 0.56), w * 0.55, h * (0.44 if back else 1.0), WHITE + (255,))
        c.line([(w * 0.62, h * 0.2), (w * 0.62, h * 0.8)], GREY + (255,), 1.5)
        c.save(os.path.join(out, name))
    w, h = SIZES["foreArm.png"]
    c = limb((w, h), CLOTH, x0=0.72, x1=1.0, y0=-0.03, y1=1.03)
    c.rect(w * 0.72, 0, w * 0.77, h, GREY + (255,))
    clip(c, limb((w, h), CLOTH, x0=0.72, x1=1.0, y0=-0.03, y1=1.03))
    c.save(os.path.join(out, "foreArm.png"))


def layer_belt(out):
    def detail(c, w, h, front):
        c.rect(0, h * 0.66, w, h * 0.68, GREY + (255,))
        c.rect(0, h * 0.76, w, h * 0.78, GREY + (255,))
        if front:
            c.rect(w * 0.38, h * 0.645, w * 0.62, h * 0.8, DARK + (255,), r=3)
            c.rect(w * 0.43, h * 0.67, w * 0.57, h * 0.775, WHITE + (255,), r=2)
    for name, front in (("torsoFront.png", True), ("torsoBack.png", False)):
        torso_cloth(name, (0.65, 0.79), front, detail).save(os.path.join(out, name))


def layer_hair(out):
    w, h = SIZES["head.png"]
    c = Canvas((w, h))
    c.ellipse(w * 0.50, h * -0.02, w * 1.02, h * 0.95, GREY + (255,))
    c.ellipse(w * 0.52, h * 0.0, w * 1.0, h * 0.90, WHITE + (255,))
    c.poly([(w * 0.62, h * 0.0), (w * 0.30, h * 0.02), (w * 0.26, h * 0.3), (w * 0.56, h * 0.40)], WHITE + (255,))
    # cut the face out: the forehead and eye stay free
    c.poly([(w * 0.5, h * 0.6), (w * 0.78, h * 0.64), (w * 0.80, h * 1.0), (w * 0.4, h * 1.0)], (0, 0, 0, 0))
    c.ellipse(w * 0.36, h * 0.28, w * 0.62, h * 0.50, (0, 0, 0, 0))  # the ear shows
    rnd = random.Random(7)
    for _ in range(14):
        x = w * rnd.uniform(0.55, 0.95)
        y = h * rnd.uniform(0.08, 0.55)
        c.line([(x, y), (x - w * 0.12, y + h * rnd.uniform(-0.05, 0.08))], GREY + (255,), 1.5)
    mask = Canvas((w, h))
    mask.ellipse(w * 0.12, h * -0.04, w * 1.02, h * 0.98, (255, 255, 255, 255))
    mask.poly([(w * 0.62, h * 0.0), (w * 0.30, h * 0.02), (w * 0.26, h * 0.3), (w * 0.56, h * 0.40)],
              (255, 255, 255, 255))
    clip(c, mask)
    c.save(os.path.join(out, "head.png"))


def layer_headband(out):
    w, h = SIZES["head.png"]
    c = Canvas((w, h))
    c.poly([(w * 0.72, h * 0.02), (w * 0.80, h * 0.02), (w * 0.84, h * 0.98), (w * 0.76, h * 0.98)], WHITE + (255,))
    c.line([(w * 0.74, h * 0.1), (w * 0.79, h * 0.9)], GREY + (255,), 1.5)
    # knot and tails at the back of the head
    c.ellipse(w * 0.70, h * 0.0, w * 0.82, h * 0.14, GREY + (255,))
    c.poly([(w * 0.74, h * 0.02), (w * 0.50, h * 0.0), (w * 0.56, h * 0.06)], WHITE + (255,))
    c.poly([(w * 0.72, h * 0.04), (w * 0.42, h * 0.06), (w * 0.50, h * 0.12)], GREY + (255,))
    mask = Canvas((w, h))
    mask.ellipse(w * 0.12, h * 0.0, w * 1.0, h * 0.95, (255, 255, 255, 255))
    mask.rect(w * 0.4, 0, w * 0.8, h * 0.2, (255, 255, 255, 255))
    clip(c, mask)
    c.save(os.path.join(out, "head.png"))


LAYERS = {
    "shirt": layer_shirt,
    "jacket": layer_jacket,
    "pants": layer_pants,
    "shorts": lambda out: layer_pants(out, short=True),
    "boots": layer_boots,
    "gloves": layer_gloves,
    "belt": layer_belt,
    "hair": layer_hair,
    "headband": layer_headband,
}


# ---------------------------------------------------------------- stages

# World rectangle x -384..384, y -32..224 on 1536 x 512 pixels: 2 pixels a
# unit, the ground line (y = 0) on row 448.
SW, SH = 1536, 512
GROUND_ROW = 448


def vgrad(d, y0, y1, c0, c1, w=SW):
    for y in range(int(y0), int(y1)):
        t = (y - y0) / max(1, (y1 - y0 - 1))
        d.line([(0, y), (w, y)], fill=tuple(int(c0[i] + (c1[i] - c0[i]) * t) for i in range(3)))


def stage_dojo(path):
    img = Image.new("RGB", (SW, SH))
    d = ImageDraw.Draw(img)
    vgrad(d, 0, 400, (120, 82, 50), (160, 112, 70))
    for x in range(0, SW, 192):  # pillars
        d.rectangle([x, 0, x + 28, 400], fill=(88, 54, 30))
        d.rectangle([x + 4, 0, x + 10, 400], fill=(110, 70, 40))
    for x in range(96, SW, 384):  # paper screens
        d.rectangle([x, 90, x + 200, 330], fill=(236, 226, 200))
        for gx in range(x, x + 201, 50):
            d.line([(gx, 90), (gx, 330)], fill=(120, 84, 52), width=4)
        for gy in range(90, 331, 60):
            d.line([(x, gy), (x + 200, gy)], fill=(120, 84, 52), width=4)
    d.rectangle([0, 30, SW, 52], fill=(70, 40, 22))
    d.rectangle([0, 384, SW, 404], fill=(70, 40, 22))
    vgrad(d, 404, SH, (176, 128, 80), (136, 94, 56))
    for y in range(404, SH, 18):  # floor boards in perspective
        d.line([(0, y), (SW, y)], fill=(120, 84, 50), width=2)
    for x in range(-800, SW + 800, 120):
        d.line([(SW / 2 + (x - SW / 2) * 0.6, 404), (x, SH)], fill=(130, 90, 54), width=2)
    img.save(path)


def stage_sunset(path):
    img = Image.new("RGB", (SW, SH))
    d = ImageDraw.Draw(img)
    vgrad(d, 0, 260, (40, 40, 110), (240, 130, 70))
    vgrad(d, 260, 420, (240, 130, 70), (250, 200, 120))
    d.ellipse([980, 230, 1140, 390], fill=(255, 220, 140))
    rnd = random.Random(3)
    pts = [(0, 420)]
    for x in range(0, SW + 64, 64):
        pts.append((x, 300 + rnd.randint(-40, 40)))
    pts.append((SW, 420))
    d.polygon(pts, fill=(120, 70, 90))
    pts = [(0, 430)]
    for x in range(0, SW + 48, 48):
        pts.append((x, 360 + rnd.randint(-20, 25)))
    pts.append((SW, 430))
    d.polygon(pts, fill=(80, 50, 70))
    vgrad(d, 420, SH, (150, 120, 80), (100, 80, 56))
    for i in range(120):
        x, y = rnd.randint(0, SW), rnd.randint(430, SH)
        d.line([(x, y), (x + rnd.randint(4, 14), y)], fill=(120, 96, 64), width=2)
    img.save(path)


def stage_night(path):
    img = Image.new("RGB", (SW, SH))
    d = ImageDraw.Draw(img)
    vgrad(d, 0, 420, (10, 12, 36), (40, 36, 80))
    rnd = random.Random(11)
    for _ in range(160):
        x, y = rnd.randint(0, SW), rnd.randint(0, 250)
        d.point((x, y), fill=(230, 230, 255))
    x = 0
    while x < SW:
        bw = rnd.randint(60, 140)
        top = rnd.randint(120, 300)
        col = (rnd.randint(24, 40), rnd.randint(24, 40), rnd.randint(50, 70))
        d.rectangle([x, top, x + bw, 420], fill=col)
        for wy in range(top + 12, 410, 22):
            for wx in range(x + 8, x + bw - 10, 18):
                if rnd.random() < 0.45:
                    d.rectangle([wx, wy, wx + 8, wy + 10], fill=(250, 220, 120))
        x += bw + rnd.randint(0, 12)
    vgrad(d, 420, SH, (60, 60, 70), (34, 34, 40))
    d.line([(0, 421), (SW, 421)], fill=(120, 120, 130), width=3)
    for x in range(0, SW, 160):
        d.rectangle([x, 470, x + 80, 476], fill=(200, 190, 90))
    img.save(path)


def main():
    if len(sys.argv) != 2:
        print("usage: gen_images.py <data folder>", file=sys.stderr)
        return 2
    data = sys.argv[1]
    clothing = os.path.join(data, "clothing")
    for name in ["skin"] + list(LAYERS):
        os.makedirs(os.path.join(clothing, name), exist_ok=True)
    skin_layer(os.path.join(clothing, "skin"))
    for name, draw in LAYERS.items():
        folder = os.path.join(clothing, name)
        draw(folder)
        # Every layer holds all twelve body parts; the parts it does not
        # cover are left clear.
        for part, size in SIZES.items():
            if not os.path.exists(os.path.join(folder, part)):
                Image.new("RGBA", size, (0, 0, 0, 0)).save(os.path.join(folder, part))
    stages = os.path.join(data, "stages")
    os.makedirs(stages, exist_ok=True)
    stage_dojo(os.path.join(stages, "dojo.png"))
    stage_sunset(os.path.join(stages, "sunset.png"))
    stage_night(os.path.join(stages, "night.png"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
