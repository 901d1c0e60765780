"""Faces: the round smiley head and its features, shared by every smiley picture.

Feature positions are given in face units (u, v), where the face is the circle of radius 1
around (0, 0); a Face maps them onto its canvas so one drawing works at any size.
"""

import math

from draw import arc_points, heart_points, mix, star_points

INK = (66, 33, 0)
MOUTH = (112, 24, 12)
TONGUE = (236, 88, 104)
WHITE = (255, 255, 255)
RED = (222, 32, 32)
BLUSH = (255, 120, 110, 150)

# light, mid, dark, outline
SKINS = {
    "yellow": ((255, 249, 190), (255, 214, 46), (236, 146, 0), (150, 86, 0)),
    "red": ((255, 196, 170), (244, 92, 56), (186, 28, 16), (112, 12, 0)),
    "purple": ((236, 214, 255), (176, 120, 230), (112, 58, 176), (62, 24, 110)),
    "green": ((236, 252, 190), (168, 214, 84), (96, 156, 36), (48, 86, 10)),
    "blue": ((226, 242, 255), (150, 200, 244), (76, 128, 204), (28, 58, 122)),
    "pale": ((250, 250, 236), (214, 216, 194), (160, 164, 140), (88, 92, 76)),
    "orange": ((255, 214, 140), (250, 144, 24), (202, 84, 0), (112, 48, 0)),
    "brown": ((244, 216, 176), (206, 156, 96), (150, 96, 44), (80, 48, 16)),
}

EX, EY = 0.34, -0.2  # eye centres (mirrored in x)


class Face:
    def __init__(self, c, cx=9.5, cy=9.5, r=8.6, skin="yellow"):
        self.c, self.cx, self.cy, self.r, self.skin = c, cx, cy, r, skin

    # face units -> canvas units
    def p(self, u, v):
        return (self.cx + u * self.r, self.cy + v * self.r)

    def ps(self, points):
        return [self.p(u, v) for u, v in points]

    def L(self, x):
        return x * self.r

    @property
    def ink_w(self):
        return max(0.85, 0.12 * self.r)

    def head(self):
        light, mid, dark, outline = SKINS[self.skin]
        self.c.shaded_ellipse(self.cx, self.cy, self.r, self.r, light, mid, dark, outline,
                              w=max(0.8, 0.125 * self.r))

    # -- eyes -----------------------------------------------------------------
    def eye(self, kind, side, look=(0.0, 0.0)):
        """side = -1 for the viewer's left eye, +1 for the right one."""
        c, L = self.c, self.L
        x, y = self.p(side * EX, EY)
        lx, ly = L(look[0]), L(look[1])
        w = self.ink_w
        if kind == "dot":
            c.ellipse(x + lx, y + ly, L(0.12), L(0.2), INK)
        elif kind == "small":
            c.ellipse(x + lx, y + ly, L(0.09), L(0.12), INK)
        elif kind == "happy":  # closed, curved up
            c.arc(x, y + L(0.1), L(0.16), L(0.15), 200, 340, INK, w)
        elif kind == "closed":  # asleep, curved down
            c.arc(x, y - L(0.06), L(0.16), L(0.12), 20, 160, INK, w)
        elif kind == "line":
            c.line(x - L(0.17), y + L(0.02), x + L(0.17), y + L(0.02), INK, w)
        elif kind == "big":
            c.ellipse(x, y, L(0.2), L(0.25), WHITE, INK, max(0.7, 0.08 * self.r))
            c.circle(x + lx, y + ly + L(0.02), L(0.1), INK)
        elif kind == "huge":
            c.ellipse(x, y - L(0.03), L(0.25), L(0.31), WHITE, INK, max(0.7, 0.08 * self.r))
            c.circle(x + lx, y + ly, L(0.11), INK)
        elif kind == "x":
            d = L(0.13)
            c.line(x - d, y - d, x + d, y + d, INK, w)
            c.line(x - d, y + d, x + d, y - d, INK, w)
        elif kind == "heart":
            c.polygon(heart_points(x, y, L(0.24)), RED, (150, 0, 0), max(0.5, 0.06 * self.r))
        elif kind == "half":  # heavy lid: lower half of the eye
            c.polygon(arc_points(x + lx, y, L(0.14), L(0.17), 0, 180, 12), INK)
            c.line(x - L(0.2), y, x + L(0.2), y, INK, w)
        elif kind == "squint":  # > <
            d = L(0.14)
            c.stroke([(x - side * d, y - d), (x + side * d, y), (x - side * d, y + d)], INK, w)
        elif kind == "wide":
            c.ellipse(x, y, L(0.17), L(0.22), WHITE, INK, max(0.6, 0.07 * self.r))
            c.circle(x + lx, y + ly, L(0.08), INK)
        elif kind == "cross":  # + shaped sparkle for stunned eyes
            c.polygon(star_points(x, y, L(0.2), L(0.07), 4, -90), INK)
        elif kind == "none":
            pass
        else:
            raise ValueError(kind)

    def eyes(self, kind="dot", look=(0.0, 0.0), right=None):
        self.eye(kind, -1, look)
        self.eye(right or kind, 1, look)

    def shades(self):
        c, p, L = self.c, self.p, self.L
        for side in (-1, 1):
            x, y = p(side * EX, EY + 0.02)
            pts = [(x - L(0.28), y - L(0.16)), (x + L(0.28), y - L(0.16)),
                   (x + L(0.23), y + L(0.13)), (x + L(0.08), y + L(0.2)),
                   (x - L(0.08), y + L(0.2)), (x - L(0.23), y + L(0.13))]
            c.polygon(pts, (20, 20, 28))
            c.line(x - L(0.16), y - L(0.06), x - L(0.04), y - L(0.1), (190, 200, 230), max(0.5, 0.07 * self.r))
        x0, y0 = p(-EX - 0.28, EY - 0.12)
        x1, y1 = p(EX + 0.28, EY - 0.12)
        c.line(x0, y0, x1, y1, (20, 20, 28), max(0.7, 0.09 * self.r))
        c.line(x0, y0, self.p(-0.93, -0.3)[0], self.p(-0.93, -0.3)[1], (20, 20, 28), max(0.6, 0.08 * self.r))
        c.line(x1, y1, self.p(0.93, -0.3)[0], self.p(0.93, -0.3)[1], (20, 20, 28), max(0.6, 0.08 * self.r))

    # -- brows ------------------------------------------------------------------
    def brows(self, kind):
        c, p, w = self.c, self.p, self.ink_w * 0.95
        if kind == "angry":  # \ /
            for s in (-1, 1):
                c.stroke([p(s * 0.6, -0.6), p(s * 0.14, -0.38)], INK, w)
        elif kind == "sad":  # / \
            for s in (-1, 1):
                c.stroke([p(s * 0.58, -0.4), p(s * 0.16, -0.58)], INK, w)
        elif kind == "raised":
            for s in (-1, 1):
                c.stroke(self.ps(arc_points(s * EX, -0.48, 0.17, 0.1, 200, 340, 8)), INK, w)
        elif kind == "left_up":  # one brow raised, the other flat
            c.stroke(self.ps(arc_points(-EX, -0.52, 0.17, 0.1, 200, 340, 8)), INK, w)
            c.stroke([p(0.18, -0.42), p(0.52, -0.42)], INK, w)
        else:
            raise ValueError(kind)

    # -- mouths -----------------------------------------------------------------
    def mouth(self, kind, dx=0.0):
        c, p, L, w = self.c, self.p, self.L, self.ink_w * 1.05
        ow = max(0.6, 0.08 * self.r)
        if kind == "smile":
            c.stroke(self.ps(arc_points(dx, 0.02, 0.52, 0.46, 30, 150)), INK, w)
        elif kind == "small_smile":
            c.stroke(self.ps(arc_points(dx, 0.16, 0.3, 0.26, 35, 145)), INK, w)
        elif kind == "grin":
            body = arc_points(dx, 0.16, 0.58, 0.5, 0, 180, 20)
            c.polygon(self.ps(body), MOUTH)
            c.polygon(self.ps([(-0.55 + dx, 0.17), (0.55 + dx, 0.17), (0.5 + dx, 0.31), (-0.5 + dx, 0.31)]), WHITE)
            c.ellipse(*p(dx + 0.05, 0.55), L(0.24), L(0.1), TONGUE)
            c.polygon(self.ps(body), None, INK, ow)
        elif kind == "evil":
            upper = [(-0.66 + dx, 0.02), (-0.3 + dx, 0.2), (0.3 + dx, 0.2), (0.66 + dx, 0.02)]
            pts = upper + arc_points(dx, 0.16, 0.6, 0.44, 0, 180, 16)
            c.polygon(self.ps(pts), MOUTH)
            c.polygon(self.ps([(-0.44 + dx, 0.15), (-0.3 + dx, 0.21), (0.3 + dx, 0.21), (0.44 + dx, 0.15),
                               (0.4 + dx, 0.3), (-0.4 + dx, 0.3)]), WHITE)
            c.polygon(self.ps(pts), None, INK, ow)
        elif kind == "frown":
            c.stroke(self.ps(arc_points(dx, 0.78, 0.42, 0.32, 212, 328)), INK, w)
        elif kind == "flat":
            c.line(*p(-0.3 + dx, 0.42), *p(0.3 + dx, 0.42), INK, w)
        elif kind == "o":
            c.ellipse(*p(dx, 0.42), L(0.13), L(0.16), MOUTH, INK, ow)
        elif kind == "O":
            c.ellipse(*p(dx, 0.45), L(0.22), L(0.27), MOUTH, INK, ow)
        elif kind == "yawn":
            c.ellipse(*p(dx, 0.42), L(0.3), L(0.36), MOUTH, INK, ow)
            c.ellipse(*p(dx, 0.6), L(0.17), L(0.1), TONGUE)
        elif kind == "tongue":
            c.ellipse(*p(dx + 0.16, 0.5), L(0.17), L(0.22), TONGUE, (170, 30, 50), ow)
            c.line(*p(dx + 0.16, 0.4), *p(dx + 0.16, 0.56), (170, 30, 50), ow * 0.8)
            c.stroke(self.ps(arc_points(dx, 0.0, 0.46, 0.4, 40, 140)), INK, w)
        elif kind == "tongue_flat":
            c.ellipse(*p(dx + 0.14, 0.55), L(0.16), L(0.22), TONGUE, (170, 30, 50), ow)
            c.line(*p(-0.34 + dx, 0.4), *p(0.34 + dx, 0.4), INK, w)
        elif kind == "wavy":
            pts = [(dx - 0.42 + 0.84 * i / 16, 0.44 + 0.07 * math.sin(i / 16 * 4 * math.pi)) for i in range(17)]
            c.stroke(self.ps(pts), INK, w)
        elif kind == "smirk":
            c.stroke(self.ps([(-0.32 + dx, 0.48), (0.0 + dx, 0.42), (0.34 + dx, 0.3)]), INK, w)
        elif kind == "sly":
            c.stroke(self.ps([(-0.36 + dx, 0.38), (0.1 + dx, 0.44), (0.36 + dx, 0.3)]), INK, w)
        elif kind == "whistle":
            c.ellipse(*p(dx + 0.22, 0.42), L(0.1), L(0.12), MOUTH, INK, ow)
        elif kind == "teeth":
            x0, y0 = p(-0.42 + dx, 0.28)
            x1, y1 = p(0.42 + dx, 0.6)
            c.rect(x0, y0, x1, y1, WHITE, INK, ow, r=L(0.08))
            ym = (y0 + y1) / 2
            c.line(x0, ym, x1, ym, INK, ow * 0.7)
            for i in (1, 2, 3):
                xx = x0 + (x1 - x0) * i / 4
                c.line(xx, y0, xx, y1, INK, ow * 0.7)
        elif kind == "chew":
            c.ellipse(*p(dx, 0.42), L(0.26), L(0.12), MOUTH, INK, ow)
        elif kind == "shout":
            c.polygon(self.ps(arc_points(dx, 0.22, 0.36, 0.42, -10, 190, 18)), MOUTH, INK, ow)
        else:
            raise ValueError(kind)

    # -- extras -----------------------------------------------------------------
    def blush(self):
        for s in (-1, 1):
            self.c.ellipse(*self.p(s * 0.55, 0.18), self.L(0.16), self.L(0.09), BLUSH)

    def drop(self, u, v, size=0.22, colour=(96, 170, 255)):
        """A tear or sweat drop whose tip points up."""
        x, y = self.p(u, v)
        s = self.L(size)
        pts = [(x, y - 1.9 * s)] + arc_points(x, y, s, s, -30, 210, 14)
        self.c.polygon(pts, colour, mix(colour, (0, 0, 80), 0.45), max(0.5, 0.05 * self.r))
        self.c.circle(x - s * 0.35, y - s * 0.1, s * 0.28, (235, 245, 255))


def hand(c, x, y, r, skin="yellow"):
    """A round cartoon hand."""
    light, mid, dark, outline = SKINS[skin]
    c.shaded_ellipse(x, y, r, r, light, mid, dark, outline, w=max(0.6, 0.22 * r))


def thumb_up(c, x, y, s, skin="yellow"):
    """A fist with the thumb up; (x, y) is the fist centre, s about its half width."""
    light, mid, dark, outline = SKINS[skin]
    w = max(0.6, 0.18 * s)
    c.rect(x - 0.35 * s, y - 1.75 * s, x + 0.35 * s, y - 0.2 * s, mid, outline, w, r=0.33 * s)
    c.rect(x - s, y - 0.6 * s, x + s, y + 0.9 * s, mid, outline, w, r=0.45 * s)
    for i in (0.0, 0.5):
        c.line(x - s + w, y - 0.05 * s + i * s, x + 0.2 * s, y - 0.05 * s + i * s, outline, w * 0.8)
