"""Icons: program, window, toolbar, buddy list and panel pictures, and the rank badges.

Every icon is drawn in a 32 x 32 design space and rendered at each size it ships in
(16 and 32 for Windows icons, the PNG size otherwise), so one drawing serves all sizes.
"""

import math

from draw import Canvas, arc_points, mix, star_points, vgradient

ICONS = {}  # file name -> (sizes, drawing function)

DARK = (28, 28, 36)
BLUE = (40, 110, 220)
BLUE_DARK = (16, 50, 130)
GREEN = (40, 170, 60)
GREEN_DARK = (10, 90, 20)
RED = (220, 36, 36)
RED_DARK = (120, 0, 0)
GOLD = (250, 200, 40)
GOLD_DARK = (130, 76, 0)
SKIN = (255, 214, 170)
SKIN_DARK = (150, 96, 60)
PAPER = (252, 252, 246)
PAPER_EDGE = (120, 120, 130)


def icon(name, sizes=(16, 32)):
    def register(fn):
        ICONS[name] = (tuple(sizes), fn)
        return fn

    return register


def render(name, size):
    c = Canvas(size, size, unit=size / 32.0)
    c.small = size <= 16
    ICONS[name][1](c)
    return c.image()


# ---------------------------------------------------------------------------
# Building blocks
# ---------------------------------------------------------------------------


def person(c, x, y, s, shirt=BLUE, grey=False):
    """A head-and-shoulders figure; (x, y) is the bottom centre, s its height."""
    skin, skin_d = SKIN, SKIN_DARK
    shirt_d = mix(shirt, (0, 0, 0), 0.5)
    if grey:
        skin, skin_d, shirt, shirt_d = (200, 200, 200), (110, 110, 110), (160, 160, 166), (90, 90, 96)
    w = max(1.2, s * 0.07)
    c.polygon(arc_points(x, y, s * 0.46, s * 0.48, 180, 360, 20), shirt, shirt_d, w)
    c.shaded_ellipse(x, y - s * 0.66, s * 0.25, s * 0.27, mix(skin, (255, 255, 255), 0.5), skin, skin_d, skin_d, w)


def letter_a(c, x, y, h, colour, w):
    """A sans-serif capital A; (x, y) is the bottom centre."""
    c.stroke([(x - h * 0.42, y), (x, y - h), (x + h * 0.42, y)], colour, w)
    c.line(x - h * 0.24, y - h * 0.36, x + h * 0.24, y - h * 0.36, colour, w * 0.85)


def red_x(c, cx, cy, r, w, colour=RED, dark=RED_DARK):
    for a, b in (((cx - r, cy - r), (cx + r, cy + r)), ((cx - r, cy + r), (cx + r, cy - r))):
        c.line(*a, *b, dark, w + 1.6)
    for a, b in (((cx - r, cy - r), (cx + r, cy + r)), ((cx - r, cy + r), (cx + r, cy - r))):
        c.line(*a, *b, colour, w)


def plus_badge(c, cx, cy, r):
    c.shaded_ellipse(cx, cy, r, r, (170, 240, 170), GREEN, GREEN_DARK, GREEN_DARK, 1.2)
    c.line(cx - r * 0.55, cy, cx + r * 0.55, cy, (255, 255, 255), r * 0.38)
    c.line(cx, cy - r * 0.55, cx, cy + r * 0.55, (255, 255, 255), r * 0.38)


def bubble(c, x0, y0, x1, y1, fill, outline, tail_left=True, w=1.6):
    """A speech bubble with its tail at the bottom."""
    tx = x0 + (x1 - x0) * (0.25 if tail_left else 0.75)
    d = (1 if tail_left else -1)
    c.polygon([(tx - d * 2.0, y1 - 1.0), (tx - d * 3.0, y1 + 5.0), (tx + d * 4.0, y1 - 1.0)], fill, outline, w)
    c.ellipse((x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2, (y1 - y0) / 2, fill, outline, w)
    c.polygon([(tx - d * 1.6, y1 - 1.8), (tx - d * 2.6, y1 + 3.6), (tx + d * 3.2, y1 - 1.8)], fill)


def pencil(c, x0, y0, x1, y1, w=5.0):
    """A pencil from its tip (x0, y0) to its end (x1, y1)."""
    dx, dy = x1 - x0, y1 - y0
    n = math.hypot(dx, dy)
    ux, uy = dx / n, dy / n
    px, py = -uy * w / 2, ux * w / 2
    cone = 0.26 * n
    bx, by = x0 + ux * cone, y0 + uy * cone
    ex, ey = x1 - ux * 0.16 * n, y1 - uy * 0.16 * n
    c.polygon([(bx + px, by + py), (ex + px, ey + py), (ex - px, ey - py), (bx - px, by - py)], (250, 190, 30),
              (120, 70, 0), 1.0)
    c.line(bx, by, ex, ey, (255, 226, 120), w * 0.3)
    c.polygon([(ex + px, ey + py), (x1 + px, y1 + py), (x1 - px, y1 - py), (ex - px, ey - py)], (240, 130, 150),
              (120, 40, 60), 1.0)
    c.polygon([(x0, y0), (bx + px, by + py), (bx - px, by - py)], (240, 210, 160), (120, 70, 0), 1.0)
    c.polygon([(x0, y0), (x0 + ux * cone * 0.4 + px * 0.4, y0 + uy * cone * 0.4 + py * 0.4),
               (x0 + ux * cone * 0.4 - px * 0.4, y0 + uy * cone * 0.4 - py * 0.4)], DARK)


def tile(c, top=(100, 176, 255), bottom=(20, 70, 180)):
    vgradient(c, 1.0, 1.0, 31.0, 31.0, top, bottom, r=7.0, outline=(10, 40, 110), w=1.2)


def wave(c, y, amp, colour, w, x0=3.0, x1=29.0, phase=0.0):
    pts = [(x0 + (x1 - x0) * i / 30.0, y + amp * math.sin(phase + i / 30.0 * 2.4 * math.pi)) for i in range(31)]
    c.stroke(pts, colour, w)


def quill(c, tip, top, width):
    """A feather quill from its nib `tip` to its top."""
    (x0, y0), (x1, y1) = tip, top
    dx, dy = x1 - x0, y1 - y0
    n = math.hypot(dx, dy)
    ux, uy = dx / n, dy / n
    px, py = -uy, ux
    vane = []
    for i in range(13):
        t = 0.18 + 0.82 * i / 12
        bulge = max(0.0, math.sin(math.pi * (t - 0.18) / 0.82)) ** 0.7 * width
        vane.append((x0 + ux * n * t + px * bulge, y0 + uy * n * t + py * bulge * 0.8))
    for i in range(12, -1, -1):
        t = 0.18 + 0.82 * i / 12
        bulge = max(0.0, math.sin(math.pi * (t - 0.18) / 0.82)) ** 0.7 * width
        vane.append((x0 + ux * n * t - px * bulge * 0.9, y0 + uy * n * t - py * bulge * 0.9))
    c.polygon(vane, (252, 252, 255), (90, 100, 140), 1.0)
    c.line(x0 + ux * n * 0.1, y0 + uy * n * 0.1, x1, y1, (150, 160, 190), 1.0)
    for i in range(3):  # barbs
        t = 0.45 + 0.15 * i
        bx, by = x0 + ux * n * t, y0 + uy * n * t
        c.line(bx, by, bx + (px * 0.9 + ux * 0.6) * width * 0.7, by + (py * 0.9 + uy * 0.6) * width * 0.7,
               (190, 196, 220), 0.7)
    c.polygon([(x0, y0), (x0 + ux * n * 0.2 + px * 1.4, y0 + uy * n * 0.2 + py * 1.4),
               (x0 + ux * n * 0.2 - px * 1.4, y0 + uy * n * 0.2 - py * 1.4)], (40, 40, 60))


# ---------------------------------------------------------------------------
# Program and window icons
# ---------------------------------------------------------------------------


@icon("quillwave.ico")
def _quillwave(c):
    tile(c)
    wave(c, 24.0, 2.0, (160, 220, 255), 2.4, phase=0.6)
    wave(c, 19.0, 2.0, (255, 255, 255), 2.8)
    quill(c, (9.0, 21.0), (27.0, 3.5), 4.6)


@icon("qw.ico")
def _qw(c):
    bubble(c, 1.5, 2.5, 30.5, 25.0, (250, 252, 255), BLUE_DARK, w=1.8)
    wave(c, 14.5, 2.4, BLUE, 3.2, x0=6.5, x1=25.5)
    wave(c, 19.5, 1.6, (120, 180, 255), 2.0, x0=9.0, x1=23.0, phase=0.8)


# ---------------------------------------------------------------------------
# Login window
# ---------------------------------------------------------------------------


@icon("account.ico")
def _account(c):
    person(c, 13.0, 30.0, 27.0)
    # a gold key: the account's login
    c.circle(24.0, 20.0, 5.0, GOLD, GOLD_DARK, 1.4)
    c.circle(24.0, 20.0, 1.6, (255, 255, 255))
    c.stroke([(24.0, 25.0), (24.0, 31.0)], GOLD_DARK, 3.6)
    c.stroke([(24.0, 25.0), (24.0, 31.0)], GOLD, 1.8)
    c.line(24.5, 28.0, 27.0, 28.0, GOLD_DARK, 1.6)


@icon("connect.ico")
def _connect(c):
    # a plug about to meet its socket
    c.stroke([(1.0, 30.0), (3.0, 22.0), (6.0, 17.0)], DARK, 2.6)
    vgradient(c, 4.0, 10.0, 14.0, 24.0, (220, 222, 230), (130, 134, 150), r=2.5, outline=(50, 54, 70), w=1.4)
    for y in (13.5, 20.5):
        c.line(14.0, y, 19.0, y, (100, 100, 110), 2.8)
        c.line(14.0, y, 19.0, y, (236, 236, 240), 1.2)
    vgradient(c, 20.0, 7.0, 31.0, 27.0, (140, 230, 140), (30, 140, 50), r=3.0, outline=GREEN_DARK, w=1.4)
    for y in (13.5, 20.5):
        c.rect(21.0, y - 1.6, 25.0, y + 1.6, (20, 60, 20), r=0.8)


@icon("prefs.ico")
def _prefs(c):
    pts = []
    teeth = 8
    for i in range(teeth * 4):
        a = 2 * math.pi * i / (teeth * 4)
        r = 14.5 if (i % 4) in (1, 2) else 10.5
        pts.append((16 + r * math.cos(a + 0.2), 16 + r * math.sin(a + 0.2)))
    c.polygon(pts, (170, 176, 190), (60, 64, 80), 1.4)
    c.circle(16, 16, 8.5, (200, 204, 216))
    c.circle(16, 16, 4.5, (255, 255, 255, 0), (60, 64, 80), 1.6)
    c.circle(16, 16, 3.6, (245, 245, 250))


# ---------------------------------------------------------------------------
# Conversation
# ---------------------------------------------------------------------------


@icon("writemsg.ico")
def _writemsg(c):
    c.rect(2.0, 9.0, 26.0, 27.0, PAPER, PAPER_EDGE, 1.4, r=1.5)
    c.stroke([(2.8, 10.0), (14.0, 19.0), (25.2, 10.0)], PAPER_EDGE, 1.4)
    # a send arrow
    c.polygon([(16.0, 20.0), (24.0, 20.0), (24.0, 15.5), (31.0, 23.0), (24.0, 30.5), (24.0, 26.0), (16.0, 26.0)],
              (60, 180, 80), GREEN_DARK, 1.2)


@icon("xclose.ico")
def _xclose(c):
    c.shaded_ellipse(16, 16, 13.0, 13.0, (255, 160, 150), (226, 56, 44), (160, 16, 10), RED_DARK, 1.4)
    c.line(10.5, 10.5, 21.5, 21.5, (255, 255, 255), 3.6)
    c.line(10.5, 21.5, 21.5, 10.5, (255, 255, 255), 3.6)


@icon("boldbtn.ico")
def _bold(c):
    w = 5.2
    c.stroke([(9.0, 4.0), (9.0, 28.0)], DARK, w)
    c.stroke([(9.0, 4.0), (16.5, 4.0)] + arc_points(16.5, 9.75, 5.6, 5.75, -90, 90, 12) + [(9.0, 15.5)], DARK, w)
    c.stroke([(9.0, 15.5), (17.5, 15.5)] + arc_points(17.5, 21.75, 6.4, 6.25, -90, 90, 12) + [(9.0, 28.0)], DARK, w)


@icon("italicbtn.ico")
def _italic(c):
    c.line(19.5, 4.5, 12.5, 27.5, DARK, 3.6)
    c.line(14.0, 4.5, 25.0, 4.5, DARK, 3.0)
    c.line(7.0, 27.5, 18.0, 27.5, DARK, 3.0)


@icon("underlinebtn.ico")
def _underline(c):
    c.line(9.0, 3.5, 9.0, 16.0, DARK, 3.8)
    c.stroke(arc_points(16.0, 16.0, 7.0, 7.5, 180, 0, 14), DARK, 3.8)
    c.line(23.0, 3.5, 23.0, 16.0, DARK, 3.8)
    c.line(5.5, 28.5, 26.5, 28.5, BLUE, 3.0)


@icon("fontsize.ico")
def _fontsize(c):
    letter_a(c, 11.0, 29.0, 25.0, DARK, 3.8)
    letter_a(c, 25.0, 29.0, 13.0, DARK, 2.8)
    # up and down arrows
    c.polygon([(25.0, 2.0), (29.5, 7.5), (20.5, 7.5)], BLUE, BLUE_DARK, 0.8)
    c.polygon([(25.0, 14.0), (29.5, 9.0), (20.5, 9.0)], BLUE, BLUE_DARK, 0.8)


@icon("fontface.ico")
def _fontface(c):
    col = (40, 30, 110)
    # a serif capital F ...
    c.line(9.0, 4.0, 9.0, 28.0, col, 4.2)
    c.line(9.0, 4.5, 22.0, 4.5, col, 3.2)
    c.line(21.5, 4.0, 21.5, 9.0, col, 2.0)
    c.line(9.0, 15.5, 18.0, 15.5, col, 3.0)
    c.line(17.5, 12.5, 17.5, 18.5, col, 1.8)
    c.line(4.5, 28.0, 14.5, 28.0, col, 2.4)
    c.line(4.5, 4.0, 9.0, 4.0, col, 2.4)
    # ... and a script f beside it
    c.stroke([(29.0, 10.0), (27.0, 9.0), (25.5, 11.0), (24.0, 29.0), (22.0, 31.0), (20.5, 30.0)], (200, 40, 60), 2.2)
    c.line(21.5, 17.0, 28.0, 17.0, (200, 40, 60), 1.8)


@icon("fontcolorbtn.ico")
def _fontcolor(c):
    letter_a(c, 16.0, 22.0, 20.0, DARK, 3.8)
    colours = [(230, 30, 30), (250, 170, 0), (40, 170, 60), (30, 100, 230)]
    for i, col in enumerate(colours):
        c.rect(3.0 + i * 6.5, 25.0, 3.0 + (i + 1) * 6.5, 31.0, col)
    c.rect(3.0, 25.0, 29.0, 31.0, None, DARK, 1.0)


@icon("resetformat.ico")
def _resetformat(c):
    letter_a(c, 12.0, 25.0, 21.0, (110, 110, 120), 3.4)
    # an eraser rubbing the formatting out
    pts = [(15.0, 24.0), (24.0, 15.0), (31.0, 22.0), (22.0, 31.0)]
    c.polygon(pts, (240, 120, 150), (120, 30, 60), 1.2)
    c.polygon([(15.0, 24.0), (19.5, 19.5), (26.5, 26.5), (22.0, 31.0)], (110, 150, 230), BLUE_DARK, 1.2)
    c.line(3.0, 30.5, 15.0, 30.5, (150, 150, 160), 1.2)


@icon("actionme.ico")
def _actionme(c):
    col, dark = (150, 60, 200), (70, 10, 110)
    for a in (90, 30, 150):
        r = math.radians(a)
        dx, dy = 12.0 * math.cos(r), 12.0 * math.sin(r)
        c.line(16 - dx, 16 - dy, 16 + dx, 16 + dy, dark, 7.0)
    for a in (90, 30, 150):
        r = math.radians(a)
        dx, dy = 12.0 * math.cos(r), 12.0 * math.sin(r)
        c.line(16 - dx, 16 - dy, 16 + dx, 16 + dy, col, 4.6)


@icon("userinfo.png", (16,))
def _userinfo(c):
    person(c, 12.0, 31.0, 27.0)
    c.shaded_ellipse(24.0, 22.0, 7.5, 7.5, (170, 210, 255), BLUE, BLUE_DARK, BLUE_DARK, 1.2)
    c.line(24.0, 21.0, 24.0, 26.5, (255, 255, 255), 2.6)
    c.circle(24.0, 17.4, 1.6, (255, 255, 255))


@icon("ignored.png", (16,))
def _ignored(c):
    person(c, 14.0, 31.0, 27.0, grey=True)
    c.circle(23.0, 22.0, 7.5, (255, 255, 255), RED, 2.6)
    c.line(18.0, 17.0, 28.0, 27.0, RED, 2.6)


@icon("editicon.png", (16,))
def _editicon(c):
    c.rect(3.0, 3.0, 23.0, 29.0, PAPER, PAPER_EDGE, 1.6, r=1.0)
    for y in (9.0, 14.0, 19.0):
        c.line(7.0, y, 19.0, y, (150, 170, 210), 1.6)
    pencil(c, 13.0, 27.0, 30.0, 6.0, 6.0)


# ---------------------------------------------------------------------------
# Ranks: badges that shrink and fade from the chat owner to the normal chatter
# ---------------------------------------------------------------------------


@icon("chowner2.png", (16,))
def _owner(c):
    pts = [(2.0, 27.0), (1.0, 8.0), (9.0, 16.0), (16.0, 3.0), (23.0, 16.0), (31.0, 8.0), (30.0, 27.0)]
    c.polygon(pts, (252, 204, 40), (120, 60, 0), 1.8)
    c.polygon([(5.0, 24.0), (4.6, 14.0), (9.0, 19.0), (16.0, 8.0), (16.0, 24.0)], (255, 236, 140))
    c.rect(2.0, 24.0, 30.0, 30.5, (232, 160, 0), (120, 60, 0), 1.6)
    c.circle(16.0, 18.0, 3.4, (220, 20, 60), (110, 0, 20), 1.2)
    c.circle(8.0, 27.2, 1.9, (40, 120, 250))
    c.circle(24.0, 27.2, 1.9, (40, 120, 250))


@icon("chadmin.png", (16,))
def _admin(c):
    pts = [(16.0, 1.0), (29.5, 5.5), (28.0, 19.0), (16.0, 31.0), (4.0, 19.0), (2.5, 5.5)]
    c.polygon(pts, (214, 36, 40), (100, 0, 0), 1.8)
    c.polygon([(16.0, 3.5), (16.0, 28.0), (6.0, 18.0), (5.0, 7.0)], (236, 80, 80))
    c.polygon(star_points(16.0, 15.0, 9.4, 4.0), (255, 220, 60), (140, 80, 0), 1.0)


@icon("op.png", (16,))
def _op(c):
    c.shaded_ellipse(16.0, 16.0, 12.5, 12.5, (160, 200, 255), (40, 110, 230), (16, 50, 150), (10, 30, 100), 1.8)
    c.circle(16.0, 16.0, 5.0, (255, 255, 255))
    c.circle(16.0, 16.0, 2.2, (40, 110, 230))


@icon("hop.png", (16,))
def _hop(c):
    c.circle(16.0, 16.0, 10.0, (250, 255, 250), (20, 120, 40), 2.0)
    c.polygon(arc_points(16.0, 16.0, 10.0, 10.0, 90, 270, 20), (50, 180, 70), (20, 120, 40), 2.0)


@icon("vop.png", (16,))
def _vop(c):
    c.shaded_ellipse(16.0, 16.0, 8.5, 8.5, (255, 230, 160), (240, 160, 20), (190, 110, 0), (140, 80, 0), 1.6)
    c.line(11.5, 16.0, 20.5, 16.0, (255, 255, 255), 2.6)
    c.line(16.0, 11.5, 16.0, 20.5, (255, 255, 255), 2.6)


@icon("regular.png", (16,))
def _regular(c):
    c.circle(16.0, 16.0, 5.0, (214, 216, 222), (130, 132, 140), 1.6)


# ---------------------------------------------------------------------------
# Buddy list
# ---------------------------------------------------------------------------


@icon("friend.ico")
def _friend(c):
    person(c, 21.5, 29.0, 23.0, shirt=GREEN)
    person(c, 11.5, 31.0, 26.0, shirt=BLUE)


@icon("chat.ico")
def _chat(c):
    bubble(c, 9.0, 9.0, 31.0, 25.0, (200, 230, 255), BLUE_DARK, tail_left=False)
    bubble(c, 1.0, 2.0, 22.0, 17.0, (255, 255, 255), BLUE_DARK)


@icon("im.ico")
def _im(c):
    bubble(c, 1.0, 2.0, 31.0, 24.0, (200, 230, 255), BLUE_DARK)
    col = BLUE_DARK
    for x in (13.5, 19.0):
        c.line(x + 1.0, 6.5, x - 1.0, 20.0, col, 2.2)
    for y in (10.5, 16.0):
        c.line(9.0, y, 24.0, y, col, 2.2)


@icon("message.ico")
def _message(c):
    person(c, 14.0, 31.0, 28.0)
    c.circle(25.5, 8.0, 5.2, (80, 220, 90), GREEN_DARK, 1.4)
    c.circle(24.3, 6.8, 1.6, (220, 255, 220))


@icon("offmessage.ico")
def _offmessage(c):
    person(c, 14.0, 31.0, 28.0, grey=True)
    c.circle(25.5, 8.0, 5.2, (190, 190, 196), (100, 100, 106), 1.4)
    c.line(22.5, 8.0, 28.5, 8.0, (100, 100, 106), 1.8)


@icon("useradd.png", (24,))
def _useradd(c):
    person(c, 13.0, 31.0, 28.0)
    plus_badge(c, 24.5, 22.0, 7.0)


@icon("chatadd.png", (24,))
def _chatadd(c):
    bubble(c, 1.0, 2.0, 27.0, 20.0, (200, 230, 255), BLUE_DARK)
    plus_badge(c, 24.5, 23.5, 7.0)


@icon("cross.png", (24,))
def _cross(c):
    red_x(c, 16.0, 16.0, 10.0, 5.0)


# ---------------------------------------------------------------------------
# Control panel and dialogs
# ---------------------------------------------------------------------------


@icon("flagblue.png", (16,))
def _flagblue(c):
    c.line(6.0, 3.0, 6.0, 30.5, (90, 70, 50), 2.6)
    pts = [(7.0, 4.0), (13.0, 2.5), (20.0, 5.5), (28.0, 3.5), (28.0, 17.0), (20.0, 19.0), (13.0, 16.0), (7.0, 17.5)]
    c.polygon(pts, (40, 110, 230), BLUE_DARK, 1.6)
    c.polygon([(7.5, 5.0), (13.0, 3.8), (20.0, 6.8), (20.0, 10.0), (13.0, 7.5), (7.5, 9.0)], (120, 170, 255))


@icon("small_cross.png", (16,))
def _small_cross(c):
    red_x(c, 16.0, 16.0, 7.5, 4.0)


@icon("dcc.ico")
def _dcc(c):
    # a megaphone: an announcement from the network
    c.polygon([(4.0, 12.0), (20.0, 4.0), (20.0, 26.0), (4.0, 20.0)], (240, 110, 40), (120, 40, 0), 1.4)
    c.rect(1.5, 11.0, 6.5, 21.0, (90, 90, 100), DARK, 1.2, r=1.0)
    c.ellipse(20.0, 15.0, 2.4, 11.0, (255, 190, 120), (120, 40, 0), 1.4)
    c.stroke([(8.0, 20.5), (10.0, 28.0), (13.0, 28.0), (12.0, 21.5)], DARK, 1.6)
    for r in (5.0, 9.0):
        c.arc(22.0, 15.0, r, r * 1.1, -40, 40, (40, 110, 220), 2.0)


@icon("rainbow.ico")
def _rainbow(c):
    colours = [(230, 30, 30), (250, 140, 0), (250, 220, 0), (40, 170, 60), (30, 110, 230), (120, 50, 200)]
    for i, col in enumerate(colours):
        r = 14.0 - i * 2.0
        c.arc(16.0, 22.0, r, r, 180, 360, col, 2.2, steps=32)
    for cx in (5.0, 27.0):  # clouds at the ends
        c.circle(cx - 2.5, 23.5, 3.2, (255, 255, 255), (150, 160, 180), 1.0)
        c.circle(cx + 2.5, 23.5, 3.2, (255, 255, 255), (150, 160, 180), 1.0)
        c.circle(cx, 21.0, 3.6, (255, 255, 255), (150, 160, 180), 1.0)
        c.rect(cx - 4.6, 23.0, cx + 4.6, 26.6, (255, 255, 255))
        c.line(cx - 5.0, 26.7, cx + 5.0, 26.7, (150, 160, 180), 1.0)
