"""Every smiley picture: faces (19x19), small pictures and the wider little scenes.

Each drawing function returns either one Canvas (a still picture) or a list of
(Canvas, milliseconds) frames (an animation).
"""

import math

from draw import Canvas, arc_points, heart_points, mix, star_points
from faces import INK, MOUTH, RED, SKINS, WHITE, Face, hand, thumb_up

SMILEYS = {}  # file name -> (kind, drawing function); kind is "face" or "picture"


def smiley(name, kind="face"):
    def register(fn):
        SMILEYS[name] = (kind, fn)
        return fn

    return register


def cv(w=19, h=19):
    return Canvas(w, h)


def expression(eyes="dot", mouth="smile", brows=None, right=None, look=(0.0, 0.0), c=None, **face):
    """A head with the usual features; returns the canvas and the Face for any extras."""
    c = c or cv()
    f = Face(c, **face)
    f.head()
    if brows:
        f.brows(brows)
    if eyes == "shades":
        f.shades()
    else:
        f.eyes(eyes, look=look, right=right)
    f.mouth(mouth)
    return c, f


GOLD = ((255, 246, 170), (250, 200, 40), (200, 130, 0), (120, 70, 0))
STEEL = (200, 208, 220)
STEEL_DARK = (80, 88, 104)
WOOD = (150, 96, 40)
WOOD_DARK = (88, 52, 16)


def crown(c, x, y, w, h):
    """A gold crown whose band bottom centre is (x, y)."""
    pts = [(x - w / 2, y), (x - w / 2, y - h), (x - w / 4, y - h * 0.45), (x, y - h * 1.05),
           (x + w / 4, y - h * 0.45), (x + w / 2, y - h), (x + w / 2, y)]
    c.polygon(pts, GOLD[1], GOLD[3], 0.7)
    c.line(x - w / 2 + 0.4, y - h * 0.28, x + w / 2 - 0.4, y - h * 0.28, GOLD[2], 0.6)
    c.circle(x, y - h * 0.2, h * 0.13, (220, 20, 60))
    for px in (x - w / 2, x, x + w / 2):
        c.circle(px, y - h * (1.05 if px == x else 1.0), 0.7, (255, 250, 220), GOLD[3], 0.4)


def flame(c, x, y, w, h, phase=0):
    """A flickering flame whose base centre is (x, y)."""
    sway = [0.0, 0.18, -0.15][phase % 3] * w
    outer = [(x - w / 2, y), (x - w * 0.45, y - h * 0.45), (x - w * 0.1 + sway, y - h),
             (x + w * 0.12, y - h * 0.6), (x + w * 0.3 + sway * 0.5, y - h * 0.8), (x + w / 2, y - h * 0.35),
             (x + w * 0.42, y)]
    c.polygon(outer, (255, 120, 0), (190, 40, 0), 0.5)
    inner = [(x - w * 0.25, y), (x - w * 0.2, y - h * 0.35), (x + sway * 0.6, y - h * 0.7),
             (x + w * 0.22, y - h * 0.3), (x + w * 0.2, y)]
    c.polygon(inner, (255, 230, 60))


def sparkle(c, x, y, r, colour=(255, 230, 60)):
    c.polygon(star_points(x, y, r, r * 0.32, 4, -90), colour, mix(colour, (120, 60, 0), 0.6), 0.35)


def zed(c, x, y, s, colour=(60, 90, 200)):
    c.stroke([(x - s, y - s), (x + s, y - s), (x - s, y + s), (x + s, y + s)], colour, max(0.6, s * 0.45))


def note(c, x, y, s, colour=(40, 40, 140)):
    """A quaver whose head is centred on (x, y)."""
    w = max(0.8, s * 0.42)
    c.ellipse(x, y, s * 0.78, s * 0.6, colour)
    c.line(x + s * 0.55, y - s * 0.1, x + s * 0.55, y - s * 2.2, colour, w)
    c.line(x + s * 0.55, y - s * 2.2, x + s * 1.4, y - s * 1.5, colour, w)


def brick_wall(c, x0, y0, x1, y1):
    c.rect(x0, y0, x1, y1, (178, 70, 44))
    rows = int((y1 - y0) / 3)
    for i in range(rows + 1):
        yy = y0 + i * 3
        c.line(x0, yy, x1, yy, (230, 214, 200), 0.5)
        off = 1.5 if i % 2 else 0
        xx = x0 + off
        while xx < x1:
            c.line(xx, yy, xx, min(y1, yy + 3), (230, 214, 200), 0.5)
            xx += 3


# ---------------------------------------------------------------------------
# Plain expressions
# ---------------------------------------------------------------------------


# name: the features of expression()
EXPRESSIONS = {
    "smile.gif": dict(mouth="smile"),
    "grin.gif": dict(mouth="grin"),
    "wink.gif": dict(right="happy", mouth="smile"),
    "mean.gif": dict(brows="angry", look=(0.03, 0.04), mouth="tongue_flat"),
    "kinda.gif": dict(brows="left_up", mouth="smirk"),
    "dry.gif": dict(eyes="half", look=(0.05, 0.0), mouth="flat"),
    "sly.gif": dict(brows="left_up", eyes="half", look=(-0.08, 0.0), mouth="sly"),
    "wow.gif": dict(brows="raised", mouth="O"),
    "omg.gif": dict(eyes="huge", mouth="O"),
    "eek.gif": dict(skin="pale", brows="sad", eyes="wide", mouth="teeth"),
    "shades.gif": dict(eyes="shades", mouth="smile"),
    "angry.gif": dict(skin="red", brows="angry", look=(0.0, 0.03), mouth="frown"),
    "evil.gif": dict(skin="purple", brows="angry", eyes="half", mouth="evil"),
    "dead.gif": dict(skin="pale", eyes="x", mouth="tongue_flat"),
    "justwrong.gif": dict(skin="green", brows="sad", eyes="squint", mouth="wavy"),
}
for _name, _features in EXPRESSIONS.items():
    smiley(_name)(lambda features=_features: expression(**features)[0])


@smiley("umyea.gif")
def _umyea():
    c, f = expression("line", "flat")
    f.drop(0.62, -0.4, 0.17)
    return c


@smiley("devil.gif")
def _devil():
    c = cv()
    for s in (-1, 1):  # horns behind the head
        x = 9.5 + s * 5.2
        c.polygon([(x - s * 2.4, 4.6), (x + s * 1.4, 0.4), (x + s * 0.6, 4.0)], (40, 20, 20), (10, 0, 0), 0.4)
    expression(brows="angry", mouth="evil", c=c, cy=10.2, r=8.2, skin="red")
    return c


@smiley("innocent.gif")
def _innocent():
    c, f = expression("happy", mouth="small_smile", cy=10.6, r=8.0)
    f.blush()
    c.ellipse(9.5, 2.0, 6.0, 1.6, None, (250, 200, 0), 1.2)
    c.ellipse(9.5, 2.0, 6.0, 1.6, None, (255, 246, 150), 0.5)
    return c


@smiley("sleepy.gif")
def _sleepy():
    c = cv()
    f = Face(c)
    f.head()
    f.eyes("half")
    for s in (-1, 1):  # tired rings under the eyes
        c.arc(*f.p(s * 0.34, -0.02), f.L(0.16), f.L(0.08), 20, 160, (190, 110, 40), 0.5)
    f.mouth("o")
    zed(c, 16.3, 2.4, 1.4)
    return c


@smiley("think.gif")
def _think():
    c = cv()
    f = Face(c, cx=8.6, cy=10.4, r=8.0)
    f.head()
    f.brows("left_up")
    f.eyes("dot", look=(0.08, -0.1))
    f.mouth("flat", dx=0.1)
    hand(c, 12.2, 16.6, 2.3)  # chin on the fist
    # a thought bubble
    c.circle(14.8, 5.2, 0.7, WHITE, (110, 110, 130), 0.45)
    c.ellipse(16.4, 2.4, 2.3, 1.9, WHITE, (110, 110, 130), 0.55)
    return c


@smiley("dontknow.gif")
def _dontknow():
    c, f = expression("dot", look=(0.0, -0.06), mouth="wavy", brows="raised", cy=11.6, r=6.8)
    sk = SKINS["yellow"]
    for s in (-1, 1):  # a shrug: open hands raised beside the head
        arm = [(9.5 + s * 5.6, 15.0), (9.5 + s * 7.6, 13.4), (9.5 + s * 7.8, 10.6)]
        c.stroke(arm, sk[3], 1.9)
        c.stroke(arm, sk[1], 1.0)
        hand(c, 9.5 + s * 7.7, 9.6, 1.6)
    # a question mark
    q = (40, 90, 210)
    c.stroke(arc_points(9.5, 2.0, 1.5, 1.3, 190, 400, 12) + [(9.5, 4.3)], q, 0.95)
    return c


# ---------------------------------------------------------------------------
# Faces with something on or around them
# ---------------------------------------------------------------------------


@smiley("king.gif")
def _king():
    c, f = expression("dot", mouth="smile", cy=11.0, r=7.8)
    crown(c, 9.5, 5.0, 10.0, 4.6)
    return c


@smiley("cowboy.gif")
def _cowboy():
    c, f = expression("dot", mouth="smile", cy=11.2, r=7.6)
    hat = (170, 110, 50)
    dark = (96, 56, 18)
    c.polygon([(5.2, 5.2), (6.0, 0.9), (8.2, 1.6), (9.5, 1.0), (10.8, 1.6), (13.0, 0.9), (13.8, 5.2)], hat, dark, 0.6)
    c.rect(5.4, 4.0, 13.6, 5.2, (70, 40, 10))
    c.stroke(arc_points(9.5, 3.6, 9.2, 2.6, 10, 170, 20), dark, 2.0)
    c.stroke(arc_points(9.5, 3.6, 9.2, 2.6, 10, 170, 20), hat, 1.0)
    return c


@smiley("azn.gif")
def _azn():
    c, f = expression("happy", mouth="smile", cy=11.0, r=7.8)
    c.polygon([(0.3, 6.4), (9.5, 0.4), (18.7, 6.4), (9.5, 5.2)], (236, 200, 110), (130, 90, 20), 0.7)
    c.line(9.5, 0.6, 9.5, 5.0, (190, 150, 60), 0.4)
    c.line(4.6, 3.6, 9.5, 5.1, (190, 150, 60), 0.4)
    c.line(14.4, 3.6, 9.5, 5.1, (190, 150, 60), 0.4)
    return c


@smiley("wizard.gif")
def _wizard():
    c = cv()
    f = Face(c, cy=11.0, r=7.8)
    f.head()
    f.eyes("dot")
    # beard
    c.polygon([(3.5, 12.0), (6.0, 14.6), (9.5, 15.0), (13.0, 14.6), (15.5, 12.0), (13.8, 17.6), (9.5, 19.0),
               (5.2, 17.6)], (246, 246, 250), (150, 150, 170), 0.6)
    c.stroke(arc_points(9.5, 12.6, 2.4, 1.0, 200, 340, 10), (150, 150, 170), 0.7)
    # hat
    blue, dark = (60, 80, 200), (20, 30, 110)
    c.polygon([(3.2, 5.6), (11.5, -0.4), (15.8, 5.6)], blue, dark, 0.6)
    c.ellipse(9.5, 5.6, 7.8, 1.4, blue, dark, 0.6)
    sparkle(c, 10.2, 3.0, 1.3, (255, 240, 90))
    sparkle(c, 13.0, 4.6, 0.9, (255, 240, 90))
    return c


@smiley("xmas.gif")
def _xmas():
    c = cv()
    f = Face(c, cy=10.8, r=7.9)
    f.head()
    f.eyes("happy")
    # beard and moustache
    c.polygon([(2.8, 11.2), (5.4, 13.0), (9.5, 13.6), (13.6, 13.0), (16.2, 11.2), (15.4, 16.2), (9.5, 18.8),
               (3.6, 16.2)], (250, 250, 250), (170, 170, 180), 0.6)
    c.ellipse(7.6, 13.0, 2.2, 1.1, (255, 255, 255), (170, 170, 180), 0.5)
    c.ellipse(11.4, 13.0, 2.2, 1.1, (255, 255, 255), (170, 170, 180), 0.5)
    c.ellipse(9.5, 14.6, 1.1, 0.7, MOUTH)
    c.circle(9.5, 11.6, 1.1, (240, 110, 100))
    # hat
    c.polygon([(2.6, 5.2), (9.0, -0.2), (14.0, 0.6), (17.4, 4.6), (16.4, 5.4)], (214, 24, 30), (120, 0, 0), 0.6)
    c.rect(2.2, 4.0, 16.8, 6.2, WHITE, (170, 170, 180), 0.5, r=1.0)
    c.circle(17.0, 5.2, 1.5, WHITE, (170, 170, 180), 0.5)
    return c


@smiley("warez.gif")
def _warez():
    c = cv()
    f = Face(c, cy=10.4, r=8.2)
    f.head()
    f.eye("dot", 1)
    # eye patch and its strap
    c.stroke([(1.6, 5.6), (17.2, 11.0)], (20, 20, 20), 0.6)
    c.ellipse(*f.p(-0.34, -0.16), 2.1, 1.8, (20, 20, 20))
    f.mouth("grin")
    # bandana with a skull dot
    c.polygon([(1.3, 7.8), (3.0, 3.6), (9.5, 1.4), (16.0, 3.6), (17.7, 7.8), (9.5, 5.4)], (40, 40, 48), (0, 0, 0), 0.5)
    c.circle(9.5, 3.6, 1.2, WHITE)
    c.circle(9.1, 3.4, 0.3, (0, 0, 0))
    c.circle(9.9, 3.4, 0.3, (0, 0, 0))
    return c


@smiley("joker.gif")
def _joker():
    c, f = expression("happy", mouth="grin", cy=11.4, r=7.4)
    red, green, dark = (220, 30, 40), (40, 160, 60), (60, 10, 10)
    c.polygon([(3.0, 6.0), (0.6, 1.2), (6.6, 3.8), (9.5, 0.2), (9.5, 5.6)], red, dark, 0.5)
    c.polygon([(16.0, 6.0), (18.4, 1.2), (12.4, 3.8), (9.5, 0.2), (9.5, 5.6)], green, dark, 0.5)
    c.rect(2.8, 5.0, 16.2, 6.6, (250, 220, 60), (120, 80, 0), 0.5, r=0.6)
    for x, y in ((0.9, 1.3), (18.1, 1.3), (9.5, 0.8)):
        c.circle(x, y, 1.0, (255, 220, 40), (120, 80, 0), 0.4)
    return c


@smiley("fool.gif")
def _fool():
    c = cv()
    f = Face(c, cy=11.4, r=7.4)
    f.head()
    f.eye("dot", -1, look=(0.08, 0.04))
    f.eye("dot", 1, look=(-0.08, 0.04))
    f.mouth("tongue")
    # a tall dunce cap with red stripes
    c.polygon([(3.6, 6.2), (9.5, -0.4), (15.4, 6.2)], (250, 250, 244), (110, 110, 100), 0.7)
    c.polygon([(6.2, 3.3), (7.6, 1.7), (11.4, 1.7), (12.8, 3.3)], (220, 40, 40))
    c.polygon([(4.6, 5.1), (5.4, 4.2), (13.6, 4.2), (14.4, 5.1)], (220, 40, 40))
    c.polygon([(3.6, 6.2), (9.5, -0.4), (15.4, 6.2)], None, (110, 110, 100), 0.7)
    c.circle(9.5, 0.6, 1.0, (250, 200, 40), (130, 80, 0), 0.4)
    return c


@smiley("jacko.gif")
def _jacko():
    c = cv()
    light, mid, dark, outline = SKINS["orange"]
    c.rect(8.6, 0.6, 10.6, 4.2, (70, 140, 30), (30, 70, 10), 0.5, r=0.6)
    c.shaded_ellipse(9.5, 10.6, 9.0, 7.8, light, mid, dark, outline, 0.8)
    for s_ in (-1, 1):  # the pumpkin's ribs
        c.arc(9.5 + s_ * 2.6, 10.6, 2.4, 7.2, -80 if s_ > 0 else 100, 80 if s_ > 0 else 260, (214, 100, 0), 0.5)
    glow, hole = (255, 226, 80), (90, 30, 0)
    for s in (-1, 1):
        c.polygon([(9.5 + s * 1.4, 9.2), (9.5 + s * 5.0, 9.2), (9.5 + s * 3.2, 5.8)], glow, hole, 0.6)
    c.polygon([(9.5, 10.0), (10.7, 11.8), (8.3, 11.8)], glow, hole, 0.5)
    mouth = [(3.4, 12.6), (5.0, 13.6), (6.2, 12.8), (7.8, 14.2), (9.5, 13.2), (11.2, 14.2), (12.8, 12.8),
             (14.0, 13.6), (15.6, 12.6), (14.0, 16.4), (9.5, 17.6), (5.0, 16.4)]
    c.polygon(mouth, glow, hole, 0.6)
    return c


@smiley("heart.gif", "picture")
def _heart():
    out = []
    for i, (scale, ms) in enumerate(((1.0, 420), (0.84, 140), (0.96, 140), (0.84, 140))):
        c = cv()
        s = 8.6 * scale
        c.polygon(heart_points(9.5, 10.2, s, 60), (210, 20, 40), (110, 0, 10), 0.8)
        c.polygon(heart_points(8.2, 8.8, s * 0.45, 40), (255, 110, 120))
        c.circle(6.0 - (1 - scale) * 3, 6.6 + (1 - scale) * 3, 1.0 * scale, (255, 220, 225))
        out.append((c, ms))
    return out


@smiley("roses.gif", "picture")
def _roses():
    c = cv()
    stem, leaf = (40, 130, 40), (60, 170, 60)
    c.stroke([(5.6, 7.0), (9.0, 12.0), (11.0, 18.4)], stem, 1.0)
    c.stroke([(13.4, 7.0), (11.4, 12.4), (11.0, 18.4)], stem, 1.0)
    c.polygon([(9.4, 13.0), (6.2, 13.4), (5.0, 15.6), (8.2, 15.4)], leaf, (20, 90, 20), 0.4)
    c.polygon([(11.6, 14.0), (14.8, 13.4), (16.0, 15.8), (12.8, 16.0)], leaf, (20, 90, 20), 0.4)
    for x, y in ((5.2, 5.2), (13.8, 5.2)):
        c.shaded_ellipse(x, y, 4.2, 3.8, (255, 150, 160), (226, 30, 50), (150, 0, 20), (100, 0, 10), 0.6)
        c.stroke(arc_points(x, y, 2.2, 1.8, 160, 420, 16), (120, 0, 20), 0.55)
        c.stroke(arc_points(x + 0.2, y - 0.2, 1.0, 0.8, 200, 450, 12), (120, 0, 20), 0.5)
    return c


@smiley("coolthumb.gif")
def _coolthumb():
    c = cv()
    f = Face(c, cx=8.4, cy=9.0, r=8.0)
    f.head()
    f.shades()
    f.mouth("smile")
    thumb_up(c, 15.4, 15.6, 2.6)
    return c


@smiley("idea2.gif")
def _idea2():
    out = []
    for lit, ms in ((False, 500), (True, 900)):
        c = cv()
        f = Face(c, cx=8.0, cy=11.6, r=7.0)
        f.head()
        f.brows("raised")
        f.eyes("dot", look=(0.06, -0.1))
        f.mouth("O" if lit else "small_smile")
        bx, by = 15.0, 4.2
        if lit:
            for a in range(-200, 40, 40):
                ca, sa = math.cos(math.radians(a)), math.sin(math.radians(a))
                c.line(bx + 3.6 * ca, by + 3.6 * sa, bx + 4.6 * ca, by + 4.6 * sa, (240, 160, 0), 0.7)
        glass = (255, 232, 60) if lit else (236, 236, 230)
        c.circle(bx, by, 3.0, glass, (150, 110, 0) if lit else (110, 110, 110), 0.6)
        if not lit:
            c.stroke([(bx - 1.0, by + 1.0), (bx - 0.5, by - 0.6), (bx + 0.5, by - 0.6), (bx + 1.0, by + 1.0)],
                     (140, 140, 140), 0.45)
        else:
            c.circle(bx - 1.0, by - 1.0, 0.8, (255, 255, 220))
        c.rect(bx - 1.3, by + 2.6, bx + 1.3, by + 4.4, (150, 150, 160), (70, 70, 80), 0.4)
        out.append((c, ms))
    return out


# ---------------------------------------------------------------------------
# Animated faces
# ---------------------------------------------------------------------------


def blink_frames(big_side):
    out = []
    for closed, ms in ((False, 1800), (True, 140), (False, 500), (True, 140)):
        c = cv()
        f = Face(c)
        f.head()
        if closed:
            f.eyes("line")
        else:
            f.eye("huge", big_side)
            f.eye("small", -big_side)
        f.mouth("flat")
        out.append((c, ms))
    return out


@smiley("blink.gif")
def _blink():
    return blink_frames(-1)  # O_o: the big eye on the left


@smiley("blink2.gif")
def _blink2():
    return blink_frames(1)  # o_O


@smiley("rolleyes.gif")
def _rolleyes():
    out = []
    for a in (180, 225, 270, 315, 0, 270):
        c = cv()
        f = Face(c)
        f.head()
        look = (0.12 * math.cos(math.radians(a)), 0.16 * math.sin(math.radians(a)))
        f.eyes("huge", look=look)
        f.mouth("flat")
        out.append((c, 700 if a == 270 and len(out) == 5 else 180))
    return out


@smiley("nonono.gif")
def _nonono():
    out = []
    for dx in (0, -1.6, 0, 1.6):
        c, f = expression("closed", mouth="frown", cx=9.5 + dx, r=7.8)
        if dx:
            s = -1 if dx < 0 else 1
            for y in (6, 9.5, 13):
                c.line(9.5 - s * 8.2, y - 0.8, 9.5 - s * 8.9, y + 0.8, (120, 120, 120), 0.5)
        out.append((c, 140))
    return out


@smiley("nono.gif")
def _nono():
    out = []
    sk = SKINS["yellow"]
    for tilt in (-1, 1, -1, 1):
        c, f = expression("dot", mouth="flat", brows="angry", cx=7.2, cy=10.2, r=6.9)
        # a wagging index finger
        x0, y0 = 16.4, 15.0
        x1 = x0 + tilt * 1.4
        c.stroke([(x0, y0), (x1, 6.4)], sk[3], 2.2)
        c.stroke([(x0, y0), (x1, 6.4)], sk[1], 1.1)
        c.rect(x0 - 2.2, y0 - 1.4, x0 + 2.0, y0 + 3.0, sk[1], sk[3], 0.6, r=1.4)
        out.append((c, 200))
    return out


@smiley("sadno.gif")
def _sadno():
    out = []
    for y, ms in ((0.05, 300), (0.3, 120), (0.55, 120), (0.8, 300)):
        c, f = expression("dot", look=(0, 0.03), mouth="frown", brows="sad")
        f.drop(-0.42, y, 0.16)
        out.append((c, ms))
    return out


@smiley("nervous.gif")
def _nervous():
    out = []
    for i, y in enumerate((-0.5, -0.35, -0.2)):
        c, f = expression("dot", look=(0.08 if i % 2 else -0.08, 0), mouth="wavy", brows="sad")
        f.drop(0.66, y, 0.19)
        out.append((c, 260))
    return out


@smiley("fear.gif")
def _fear():
    out = []
    for dx in (-0.5, 0.5):
        c, f = expression("wide", mouth="wavy", brows="sad", cx=9.5 + dx, r=8.3, skin="blue")
        out.append((c, 70))
    return out


@smiley("gettingsleepy.gif")
def _gettingsleepy():
    out = []
    for eyes, mouth, ms in (("half", "o", 900), ("closed", "O", 200), ("closed", "yawn", 900), ("half", "O", 200)):
        c = cv()
        f = Face(c)
        f.head()
        f.eyes(eyes)
        f.mouth(mouth)
        if mouth == "yawn":
            hand(c, 14.6, 15.4, 2.2)
        out.append((c, ms))
    return out


@smiley("zzz.gif")
def _zzz():
    out = []
    for n in range(4):
        c, f = expression("closed", mouth="small_smile", cx=7.8, cy=11.4, r=7.4)
        spots = ((13.6, 8.2, 1.0), (15.4, 5.0, 1.3), (17.2, 1.8, 1.6))
        for x, y, s in spots[:n]:
            zed(c, x, y, s, (40, 70, 200))
        out.append((c, 1000 if n == 3 else 400))
    return out


@smiley("whistles.gif")
def _whistles():
    out = []
    for i in range(4):
        c, f = expression("dot", look=(-0.08, -0.1), mouth="whistle", cx=7.4, cy=11.2, r=7.0)
        note(c, 15.0 + (i % 2) * 0.6, 13.0 - i * 2.6, 1.6, (30, 30, 150))
        if i >= 2:
            note(c, 15.6, 13.4 - (i - 2) * 2.6, 1.4, (150, 30, 170))
        out.append((c, 280))
    return out


@smiley("inlove.gif")
def _inlove():
    out = []
    for i in range(4):
        c, f = expression("heart", mouth="smile", cy=10.2, r=8.2)
        f.blush()
        y = 6.0 - i * 1.6
        c.polygon(heart_points(16.6, y, 1.6 + 0.1 * i), (240, 40, 80), (140, 0, 30), 0.35)
        out.append((c, 260))
    return out


@smiley("great.gif")
def _great():
    out = []
    spots = [((2.0, 2.4), (16.4, 4.2)), ((16.8, 1.8), (2.4, 16.0)), ((1.8, 10.0), (17.0, 15.0))]
    for a, b in spots:
        c, f = expression("happy", mouth="grin", r=8.0)
        sparkle(c, a[0], a[1], 2.2)
        sparkle(c, b[0], b[1], 1.6)
        out.append((c, 240))
    return out


@smiley("jumpy.gif")
def _jumpy():
    out = []
    for y, squash, ms in ((13.0, 1, 120), (9.0, 0, 100), (6.8, 0, 160), (9.0, 0, 100)):
        c = cv()
        c.ellipse(9.5, 18.2, 5.0 - (13.0 - y) * 0.4, 0.7, (150, 150, 150, 160))
        f = Face(c, cy=y, r=6.2 if not squash else 6.0)
        f.head()
        f.eyes("happy" if squash else "dot")
        f.mouth("grin" if not squash else "smile")
        out.append((c, ms))
    return out


@smiley("burnin.gif")
def _burnin():
    out = []
    for ph in range(3):
        c = cv()
        for i, x in enumerate((4.0, 9.5, 15.0)):
            flame(c, x, 8.4, 6.2, 8.0 if i == 1 else 6.4, ph + i)
        f = Face(c, cy=11.4, r=7.4, skin="red")
        f.head()
        f.brows("angry")
        f.eyes("dot")
        f.mouth("teeth")
        for i, x in enumerate((5.2, 13.8)):
            flame(c, x, 5.6, 3.2, 4.4, ph + 2 * i + 1)
        out.append((c, 130))
    return out


@smiley("arf.gif")
def _arf():
    out = []
    for open_ in (True, False):
        c = cv()
        f = Face(c, cy=10.0, r=7.6, skin="brown")
        f.head()
        for s in (-1, 1):  # floppy ears
            c.ellipse(9.5 + s * 7.2, 8.6 + (0 if open_ else 0.6), 2.2, 4.6, (110, 66, 30), (60, 34, 10), 0.6)
        f.eyes("dot")
        c.ellipse(*f.p(0, 0.22), 3.6, 2.6, (250, 236, 212))
        c.ellipse(*f.p(0, 0.08), 1.4, 1.0, (30, 20, 20))
        c.stroke([f.p(-0.3, 0.45), f.p(0, 0.34), f.p(0.3, 0.45)], INK, 0.8)
        if open_:
            c.ellipse(*f.p(0.06, 0.75), 1.5, 2.2, (236, 88, 104), (150, 20, 40), 0.5)
        out.append((c, 200))
    return out


@smiley("eatingtime.gif")
def _eatingtime():
    out = []
    for chew in (True, False, True, False):
        c = cv()
        f = Face(c, r=7.4)
        f.head()
        f.eyes("happy")
        f.mouth("chew" if chew else "small_smile")
        # fork and knife
        c.line(1.2, 18.6, 1.2, 4.2, STEEL_DARK, 0.9)
        for dx in (-0.9, 0, 0.9):
            c.line(1.2 + dx, 1.2, 1.2 + dx, 4.2, STEEL_DARK, 0.45)
        c.polygon([(17.4, 1.0), (18.6, 2.0), (18.4, 10.0), (17.4, 10.0)], STEEL, STEEL_DARK, 0.45)
        c.line(17.9, 10.0, 17.9, 18.6, STEEL_DARK, 0.9)
        out.append((c, 220))
    return out


@smiley("typing.gif")
def _typing():
    out = []
    for i in range(4):
        c, f = expression("dot", look=(0, 0.1), mouth="small_smile", cy=7.4, r=6.8)
        c.polygon([(0.6, 18.6), (2.4, 13.4), (16.6, 13.4), (18.4, 18.6)], (220, 222, 230), (70, 72, 90), 0.6)
        for row, y in enumerate((14.6, 16.0, 17.4)):
            for k in range(6):
                x = 3.0 + row * -0.5 + k * 2.4
                c.rect(x, y - 0.4, x + 1.6, y + 0.6, (250, 250, 252), (130, 130, 150), 0.3)
        left_down = i % 2 == 0
        hand(c, 5.6, 14.6 if left_down else 13.0, 1.6)
        hand(c, 13.4, 13.0 if left_down else 14.6, 1.6)
        out.append((c, 120))
    return out


@smiley("strong.gif")
def _strong():
    out = []
    for flex in (False, True):
        c, f = expression("dot", mouth="grin", brows="angry", cx=7.4, cy=10.6, r=7.0)
        sk = SKINS["yellow"]
        # upper arm out to the side, forearm up, a muscle that swells when flexed
        c.stroke([(12.8, 14.0), (16.2, 13.4), (16.4, 6.6 if flex else 8.0)], sk[3], 2.8)
        c.stroke([(12.8, 14.0), (16.2, 13.4), (16.4, 6.6 if flex else 8.0)], sk[1], 1.8)
        c.ellipse(14.8, 12.6 if flex else 13.0, 1.8 if flex else 1.4, 1.6 if flex else 1.1, sk[1], sk[3], 0.5)
        hand(c, 16.4, 5.6 if flex else 7.2, 1.7)
        out.append((c, 350))
    return out


@smiley("lemmeatem.gif")
def _lemmeatem():
    out = []
    for i in range(2):
        c, f = expression("dot", mouth="shout", brows="angry", cx=8.4, cy=9.0, r=7.4, skin="red")
        hand(c, 16.4 if i == 0 else 13.4, 13.6, 2.3)
        hand(c, 13.0 if i == 0 else 16.6, 16.0, 2.3)
        out.append((c, 150))
    return out


@smiley("bigrofl.gif")
def _bigrofl():
    out = []
    base = cv()
    f = Face(base, r=8.2)
    f.head()
    f.eyes("squint")
    f.mouth("grin")
    f.drop(-0.72, 0.05, 0.15)
    f.drop(0.72, 0.05, 0.15)
    from PIL import Image

    for a in range(0, 360, 45):
        c = cv()
        c.im = base.im.rotate(-a, resample=Image.BICUBIC, center=(9.5 * 8, 9.5 * 8))
        out.append((c, 90))
    return out


@smiley("banghead.gif")
def _banghead():
    out = []
    for x, hit, ms in ((6.4, False, 220), (8.6, False, 90), (9.6, True, 240), (8.0, False, 90)):
        c = cv()
        brick_wall(c, 15.6, 0.0, 19.0, 19.0)
        f = Face(c, cx=x, cy=10.4, r=6.2)
        f.head()
        f.eyes("squint" if hit else "line")
        f.mouth("teeth" if hit else "flat")
        if hit:
            sparkle(c, 13.8, 3.2, 1.8)
            sparkle(c, 12.4, 16.4, 1.3)
        out.append((c, ms))
    return out


@smiley("beammeup.gif")
def _beammeup():
    """The face dissolves into the transporter beam and comes back."""
    out = []
    for lv in (0, 1, 2, 3, 4, 3, 2, 1):
        body = cv()
        f = Face(body, r=8.0)
        f.head()
        f.eyes("happy")
        f.mouth("smile")
        face = body.image()
        px = face.load()
        for y in range(19):
            for x in range(19):
                if (x % 2) + 2 * ((x + y) % 2) < lv:  # ordered dither, one more quarter each step
                    px[x, y] = (0, 0, 0, 0)
        c = cv()
        for x, y in ((3.0, 2.0 + 2 * lv), (16.0, 4.0 + 3 * lv), (3.6, 16.0 - 2 * lv), (15.6, 16.4 - 3 * lv)):
            sparkle(c, x, y, 1.2 + (lv % 2) * 0.6, (90, 200, 255))

        def over_face(im, face=face):
            base = face.copy()
            base.alpha_composite(im)
            return base

        c.post = over_face
        out.append((c, 600 if lv in (0, 4) else 150))
    return out


@smiley("bdaycake.gif", "picture")
def _bdaycake():
    out = []
    for ph in range(3):
        c = cv()
        c.ellipse(9.5, 17.4, 8.8, 1.4, (220, 226, 236), (140, 150, 170), 0.5)
        c.rect(2.4, 10.0, 16.6, 17.0, (250, 226, 190), (150, 100, 60), 0.6, r=0.8)
        c.rect(2.4, 13.0, 16.6, 14.0, (240, 120, 160))
        c.polygon([(2.2, 10.0), (16.8, 10.0), (16.8, 11.8), (15.0, 12.8), (13.4, 11.4), (11.4, 12.8), (9.5, 11.4),
                   (7.6, 12.8), (5.6, 11.4), (4.0, 12.8), (2.2, 11.6)], (255, 150, 190), (180, 60, 110), 0.5)
        for i, x in enumerate((5.6, 9.5, 13.4)):
            col = [(80, 140, 240), (250, 220, 60), (120, 200, 90)][i]
            c.rect(x - 0.6, 5.4, x + 0.6, 10.2, col, mix(col, (0, 0, 0), 0.45), 0.35)
            flame(c, x, 5.2, 1.8, 3.6, ph + i)
        out.append((c, 160))
    return out


@smiley("news.gif", "picture")
def _news():
    out = []
    for ph in range(3):
        c = cv()
        c.polygon([(3.0, 2.4), (17.4, 1.6), (18.2, 16.8), (2.0, 17.8)], (246, 246, 240), (90, 90, 96), 0.6)
        c.polygon([(3.6, 3.2), (16.8, 2.5), (17.0, 5.8), (3.5, 6.5)], (214, 26, 30) if ph != 1 else (250, 80, 20))
        for i in range(4):
            y = 7.6 + i * 2.2
            c.line(4.0, y, 9.0, y - 0.2, (140, 140, 150), 0.7)
        c.rect(10.4, 7.0, 16.4, 11.6, (150, 190, 230), (90, 110, 150), 0.4)
        c.line(10.6, 13.4, 16.6, 13.2, (140, 140, 150), 0.7)
        c.line(4.0, 15.8, 16.8, 15.2, (140, 140, 150), 0.7)
        # a small flame: hot news
        flame(c, 15.4, 6.2, 3.6, 5.4, ph)
        out.append((c, 180))
    return out


# ---------------------------------------------------------------------------
# Small scenes (wider than a face)
# ---------------------------------------------------------------------------


@smiley("hug.gif", "picture")
def _hug():
    c = cv(30)
    sk = SKINS["yellow"]
    # each one's arm reaches behind the other, so only the hands show at the far sides
    for pts in ([(9.0, 14.0), (27.6, 12.4)], [(21.0, 14.0), (2.4, 12.4)]):
        c.stroke(pts, sk[3], 2.0)
        c.stroke(pts, sk[1], 1.1)
    for cx in (8.6, 21.4):
        f = Face(c, cx=cx, cy=11.0, r=7.2)
        f.head()
        f.eyes("happy")
        f.mouth("smile")
        f.blush()
    hand(c, 28.0, 12.2, 1.6)
    hand(c, 2.0, 12.2, 1.6)
    c.polygon(heart_points(15.0, 2.8, 2.6), (230, 30, 60), (130, 0, 20), 0.45)
    return c


@smiley("gathering.gif", "picture")
def _gathering():
    c = cv(34)
    for cx, skin, eyes, mouth in ((7.0, "green", "dot", "smile"), (27.0, "blue", "happy", "small_smile")):
        f = Face(c, cx=cx, cy=9.6, r=6.6, skin=skin)
        f.head()
        f.eyes(eyes)
        f.mouth(mouth)
    f = Face(c, cx=17.0, cy=11.0, r=7.6)
    f.head()
    f.eyes("dot")
    f.mouth("grin")
    return c


@smiley("gossip.gif", "picture")
def _gossip():
    out = []
    for n in range(1, 4):
        c = cv(32)
        a = Face(c, cx=8.4, cy=10.4, r=7.2)
        a.head()
        a.eyes("dot", look=(0.1, 0))
        a.mouth("whistle")
        hand(c, 15.2, 12.6, 1.9)
        b = Face(c, cx=24.0, cy=10.6, r=7.2, skin="pale")
        b.head()
        b.brows("raised")
        b.eyes("wide", look=(-0.06, 0))
        b.mouth("o")
        for i in range(n):
            c.circle(16.2 + i * 1.4, 5.0 - i * 0.6, 0.55, (80, 80, 120))
        out.append((c, 300))
    return out


@smiley("argue.gif", "picture")
def _argue():
    out = []
    for turn in (0, 1):
        c = cv(32)
        for i, cx in enumerate((8.0, 24.0)):
            loud = i == turn
            f = Face(c, cx=cx, cy=11.4, r=7.2, skin="red" if loud else "yellow")
            f.head()
            f.brows("angry")
            f.eyes("dot", look=(0.08 if i == 0 else -0.08, 0))
            f.mouth("shout" if loud else "frown")
        x = 12.8 if turn == 0 else 19.2
        pts = star_points(x + (1 if turn == 0 else -1) * 3.0, 4.0, 3.8, 2.4, 7, -90)
        c.polygon(pts, (255, 240, 120), (170, 60, 0), 0.5)
        c.line(x + (1 if turn == 0 else -1) * 3.0, 2.4, x + (1 if turn == 0 else -1) * 3.0, 4.4, RED, 0.9)
        c.circle(x + (1 if turn == 0 else -1) * 3.0, 5.8, 0.5, RED)
        out.append((c, 400))
    return out


@smiley("angrymob.gif", "picture")
def _angrymob():
    out = []
    for ph in range(2):
        c = cv(36)
        for i, cx in enumerate((6.6, 18.0, 29.4)):
            up = (i + ph) % 2 == 0
            cy = 11.8 if up else 12.8
            # pitchfork or torch behind each head
            hx = cx + 5.4
            if i == 1:
                c.line(hx, 18.6, hx, cy - 8.4, WOOD, 0.9)
                flame(c, hx, cy - 8.2, 3.0, 4.4, ph + i)
            else:
                c.line(hx, 18.6, hx, cy - 7.6, WOOD, 0.9)
                c.stroke([(hx - 1.6, cy - 10.6), (hx - 1.6, cy - 8.0), (hx + 1.6, cy - 8.0), (hx + 1.6, cy - 10.6)],
                         STEEL_DARK, 0.55)
                c.line(hx, cy - 7.6, hx, cy - 10.8, STEEL_DARK, 0.55)
            f = Face(c, cx=cx, cy=cy, r=5.8, skin="red")
            f.head()
            f.brows("angry")
            f.eyes("dot")
            f.mouth("shout" if up else "frown")
        out.append((c, 260))
    return out


@smiley("fight.gif", "picture")
def _fight():
    out = []
    for ph in range(3):
        c = cv(28)
        puffs = [(8, 10, 5.2), (14, 7.5, 5.6), (20, 10, 5.2), (11, 13.5, 4.6), (17, 13.5, 4.6)]
        limbs = [((3.0, 4.0), (6.0, 7.0)), ((25.0, 15.5), (22.0, 12.8)), ((24.6, 3.4), (21.4, 6.4)),
                 ((3.4, 16.0), (6.4, 13.4))]
        for k, (x0, y0) in enumerate(limbs):
            if (k + ph) % 3 != 0:
                c.stroke([x0, y0], SKINS["yellow"][3], 1.8)
                c.stroke([x0, y0], SKINS["yellow"][1], 0.9)
                hand(c, x0[0], x0[1], 1.5)
        for i, (x, y, r) in enumerate(puffs):
            j = ((i + ph) % 3 - 1) * 0.5
            c.circle(x + j, y - j, r, (214, 214, 214), (120, 120, 120), 0.6)
        for i, (x, y, r) in enumerate(puffs):
            j = ((i + ph) % 3 - 1) * 0.5
            c.circle(x + j, y - j, r - 0.6, (226, 226, 226))
        sparkle(c, [9.0, 18.6, 14.0][ph], [8.6, 11.6, 13.0][ph], 2.0)
        c.polygon(star_points([18.4, 10.0, 13.0][ph], [7.4, 12.0, 6.0][ph], 2.2, 1.0, 6), (255, 120, 40), (160, 40, 0),
                  0.4)
        f = Face(c, cx=[12.0, 15.6, 14.0][ph], cy=[10.6, 9.6, 11.2][ph], r=3.0, skin="red")
        f.head()
        f.brows("angry")
        f.eyes("dot")
        f.mouth("shout")
        out.append((c, 130))
    return out


@smiley("chase.gif", "picture")
def _chase():
    out = []
    for ph in range(4):
        c = cv(34)
        bob = (0, -1.2, 0, -1.2)[ph]
        # the one running away, looking back in fear
        a = Face(c, cx=26.0, cy=11.0 + bob, r=6.4, skin="blue")
        a.head()
        a.brows("sad")
        a.eyes("wide", look=(-0.08, 0))
        a.mouth("O")
        # the angry chaser with a rolling pin
        b = Face(c, cx=9.0, cy=11.0 - bob - 1.2, r=6.6, skin="red")
        b.head()
        b.brows("angry")
        b.eyes("dot", look=(0.08, 0))
        b.mouth("shout")
        c.line(14.6, 3.0 + bob, 17.4, 6.6 + bob, WOOD_DARK, 2.0)
        c.line(14.6, 3.0 + bob, 17.4, 6.6 + bob, (214, 170, 110), 1.2)
        for y in (8.0, 11.0, 14.0):
            c.line(0.4 + (ph % 2), y, 2.0 + (ph % 2), y, (150, 150, 150), 0.6)
        for k in range(2):
            x = 4.0 + ((ph + k * 2) % 4) * 1.4
            c.circle(x, 17.4 - k * 0.4, 0.9 - k * 0.2, (190, 180, 160, 200))
        out.append((c, 140))
    return out


def sword(c, hx, hy, tx, ty):
    """A sword from the hilt (hx, hy) to the tip (tx, ty)."""
    c.line(hx, hy, tx, ty, (120, 130, 150), 1.3)
    c.line(hx, hy, tx, ty, (236, 240, 248), 0.55)
    dx, dy = tx - hx, ty - hy
    n = math.hypot(dx, dy)
    px, py = -dy / n * 1.6, dx / n * 1.6
    gx, gy = hx + dx / n * 1.4, hy + dy / n * 1.4
    c.line(gx - px, gy - py, gx + px, gy + py, (200, 150, 20), 0.9)


@smiley("swordfight.gif", "picture")
def _swordfight():
    out = []
    for ph in range(3):
        c = cv(34)
        lift = (0.0, -2.4, 0.0)[ph]
        a = Face(c, cx=7.0, cy=11.4, r=6.2)
        b = Face(c, cx=27.0, cy=11.4, r=6.2, skin="green")
        a.head()
        b.head()
        a.brows("angry")
        b.brows("angry")
        a.eyes("dot", look=(0.08, 0))
        b.eyes("dot", look=(-0.08, 0))
        a.mouth("teeth")
        b.mouth("frown")
        sword(c, 12.4, 14.6, 21.0 - ph, 3.4 + lift)
        sword(c, 21.6, 14.6, 13.0 + ph, 3.4 - lift)
        hand(c, 12.4, 14.6, 1.6)
        hand(c, 21.6, 14.6, 1.6, "green")
        if ph != 1:
            sparkle(c, 17.0, 7.6 + (lift if ph else 0), 2.6, (255, 240, 120))
        out.append((c, 160))
    return out


@smiley("compsmash.gif", "picture")
def _compsmash():
    out = []
    for ph in range(3):
        c, f = expression("dot", look=(0.08, 0), mouth="teeth", brows="angry", c=cv(30), cx=8.4, cy=10.6, r=7.2, skin="red")
        # the computer
        c.rect(18.4, 4.4, 29.0, 13.4, (200, 202, 210), (70, 72, 84), 0.6, r=0.6)
        c.rect(19.6, 5.6, 27.8, 12.2, (40, 90, 170) if ph < 2 else (30, 30, 40))
        c.rect(22.4, 13.4, 25.0, 15.6, (170, 172, 180))
        c.rect(20.0, 15.6, 27.4, 17.0, (200, 202, 210), (70, 72, 84), 0.5)
        if ph == 2:
            c.stroke([(21.0, 6.4), (23.4, 9.0), (22.2, 10.0), (25.6, 11.6)], (230, 230, 240), 0.6)
            c.stroke([(23.4, 9.0), (26.8, 7.0)], (230, 230, 240), 0.6)
        # the hammer: raised, swinging, hitting
        angle = (-70, -20, 22)[ph]
        hx, hy = 15.2, 13.4
        a = math.radians(angle)
        tx, ty = hx + 8.0 * math.cos(a), hy + 8.0 * math.sin(a)
        c.line(hx, hy, tx, ty, WOOD_DARK, 1.8)
        c.line(hx, hy, tx, ty, (200, 150, 80), 0.9)
        px, py = -math.sin(a) * 2.8, math.cos(a) * 2.8
        c.line(tx - px, ty - py, tx + px, ty + py, STEEL_DARK, 3.4)
        c.line(tx - px, ty - py, tx + px, ty + py, STEEL, 2.0)
        hand(c, hx, hy, 1.8)
        if ph == 2:
            sparkle(c, 24.0, 4.0, 2.2)
        out.append((c, 450 if ph == 0 else 120))
    return out


@smiley("whip.gif", "picture")
def _whip():
    out = []
    for ph in range(3):
        c, f = expression("half", look=(0.06, 0), mouth="evil", brows="angry", c=cv(30), cx=8.2, cy=10.4, r=7.2)
        c.line(14.0, 15.6, 17.6, 11.6, WOOD_DARK, 1.6)
        hand(c, 14.6, 15.0, 1.8)
        if ph == 0:
            pts = [(17.6, 11.6), (18.6, 6.0), (16.4, 1.6), (13.0, 1.0)]
        elif ph == 1:
            pts = [(17.6, 11.6), (21.6, 8.0), (24.4, 5.2), (26.6, 6.6)]
        else:
            pts = [(17.6, 11.6), (21.6, 11.8), (25.6, 12.8), (28.6, 15.0)]
        path = []
        for i in range(len(pts) - 1):
            for t in range(6):
                path.append((pts[i][0] + (pts[i + 1][0] - pts[i][0]) * t / 6,
                                 pts[i][1] + (pts[i + 1][1] - pts[i][1]) * t / 6))
        path.append(pts[-1])
        c.stroke(path, (90, 50, 20), 0.8)
        if ph == 2:
            sparkle(c, 28.4, 15.2, 2.2, (255, 240, 120))
        out.append((c, 400 if ph == 0 else 120))
    return out


@smiley("ban.gif", "picture")
def _ban():
    out = []
    for ph in range(2):
        c, f = expression("dot", look=(0.08, 0), mouth="flat", brows="angry", c=cv(26), cx=7.4, cy=10.6, r=7.0)
        c.rect(18.6, 16.8, 25.6, 18.8, (150, 96, 40), WOOD_DARK, 0.5, r=0.4)  # the sounding block
        a = math.radians(-76 if ph == 0 else -4)
        hx, hy = 15.8, 14.6
        tx, ty = hx + 7.0 * math.cos(a), hy + 7.0 * math.sin(a)
        c.line(hx, hy, tx, ty, WOOD_DARK, 1.5)
        c.line(hx, hy, tx, ty, (210, 160, 90), 0.7)
        px, py = -math.sin(a) * 2.8, math.cos(a) * 2.8
        c.line(tx - px, ty - py, tx + px, ty + py, WOOD_DARK, 3.4)
        c.line(tx - px, ty - py, tx + px, ty + py, (180, 112, 50), 2.2)
        hand(c, hx, hy, 1.8)
        if ph == 1:
            sparkle(c, 24.6, 12.0, 1.8)
        out.append((c, 500 if ph == 0 else 300))
    return out


@smiley("banned.gif")
def _banned():
    c, f = expression("dot", mouth="frown", brows="sad", r=7.6)
    c.circle(9.5, 9.5, 8.4, None, (214, 20, 20), 1.8)
    c.line(3.6, 3.6, 15.4, 15.4, (214, 20, 20), 1.8)
    return c


@smiley("no.gif")
def _no():
    c, f = expression("dot", mouth="frown", brows="angry", cy=9.0, r=8.2)
    sk = SKINS["yellow"]
    for pts in ([(3.0, 13.2), (16.4, 18.2)], [(16.0, 13.2), (2.6, 18.2)]):  # arms crossed
        c.stroke(pts, sk[3], 2.8)
        c.stroke(pts, sk[1], 1.8)
    hand(c, 16.6, 17.8, 1.5)
    hand(c, 2.4, 17.8, 1.5)
    return c


@smiley("fanatic.gif")
def _fanatic():
    out = []
    for ph in range(3):
        c, f = expression("happy", mouth="grin", cx=8.0, cy=11.2, r=7.4)
        # headband
        c.stroke(f.ps(arc_points(0, -0.15, 1.02, 0.55, 185, 355, 14)), (220, 30, 40), 1.2)
        # waving flag on a pole
        c.line(15.4, 18.6, 15.4, 0.6, WOOD, 0.8)
        wave = [0.0, 0.8, -0.6][ph]
        top = [(15.4, 1.0), (16.6, 0.6 + wave), (17.8, 1.2), (19.0, 0.8 - wave)]
        bottom = [(19.0, 5.6 - wave), (17.8, 6.0), (16.6, 5.4 + wave), (15.4, 5.8)]
        c.polygon(top + bottom, (40, 110, 220), (10, 40, 120), 0.4)
        c.line(15.6, 3.4, 18.8, 3.2 - wave * 0.5, (255, 230, 60), 0.6)
        hand(c, 15.4, 12.4 - ph * 0.5, 1.8)
        out.append((c, 180))
    return out


@smiley("rtf.gif")
def _rtf():
    c, f = expression("dot", look=(0, 0.1), mouth="o", brows="raised", cy=8.6, r=7.8)
    # an open book held up
    c.polygon([(1.6, 12.4), (9.5, 13.6), (17.4, 12.4), (17.4, 18.6), (9.5, 19.0), (1.6, 18.6)], (40, 90, 190),
              (10, 30, 90), 0.5)
    c.polygon([(2.4, 12.0), (9.5, 13.2), (9.5, 18.2), (2.4, 17.4)], (250, 250, 244), (150, 150, 140), 0.4)
    c.polygon([(16.6, 12.0), (9.5, 13.2), (9.5, 18.2), (16.6, 17.4)], (250, 250, 244), (150, 150, 140), 0.4)
    for i in range(3):
        y = 14.2 + i * 1.2
        c.line(3.6, y - 0.2, 8.4, y + 0.4, (150, 150, 170), 0.4)
        c.line(10.6, y + 0.4, 15.4, y - 0.2, (150, 150, 170), 0.4)
    return c


@smiley("linkme.gif", "picture")
def _linkme():
    c = cv()
    metal, dark = (120, 170, 230), (20, 60, 130)
    for (x, y) in ((6.4, 12.6), (12.6, 6.4)):
        pts = []
        # a link: a rounded stadium tilted 45 degrees
        for a in range(0, 360, 15):
            ang = math.radians(a)
            ux = 4.6 * math.cos(ang)
            uy = 2.6 * math.sin(ang)
            if abs(ux) > 2.6:
                ux = math.copysign(2.6 + (abs(ux) - 2.6), ux)
            pts.append((x + (ux - uy) * 0.7071, y + (ux + uy) * 0.7071))
        c.stroke(pts + pts[:1], dark, 2.4)
        c.stroke(pts + pts[:1], metal, 1.2)
    c.line(7.6, 11.4, 11.4, 7.6, (230, 240, 255), 0.5)
    return c
