"""Drawing primitives shared by every picture of the program.

Everything is drawn on a supersampled RGBA canvas in "design units" and box-filtered down
to the final size, which gives smooth edges without any font or external artwork.
"""

import math

from PIL import Image, ImageDraw

SS = 8  # supersampling factor


def lerp(a, b, t):
    return a + (b - a) * t


def mix(c1, c2, t):
    """Blends two RGB(A) colours; t=0 gives c1."""
    out = tuple(int(round(lerp(x, y, t))) for x, y in zip(c1, c2))
    return out if len(out) == 4 else out + (255,)


def rgba(c):
    return tuple(c) if len(c) == 4 else tuple(c) + (255,)


class Canvas:
    """A w x h picture; coordinates are design units, `unit` final pixels per unit."""

    def __init__(self, w, h, unit=1.0):
        self.w, self.h, self.unit = w, h, unit
        self.k = unit * SS
        self.im = Image.new("RGBA", (w * SS, h * SS), (0, 0, 0, 0))
        self.post = None  # optional touch-up of the final-size picture

    # -- coordinate helpers -------------------------------------------------
    def pt(self, x, y):
        return (x * self.k, y * self.k)

    def pts(self, points):
        return [self.pt(x, y) for x, y in points]

    def _layer(self):
        return Image.new("RGBA", self.im.size, (0, 0, 0, 0))

    def _merge(self, layer):
        self.im.alpha_composite(layer)

    # -- shapes ---------------------------------------------------------------
    def ellipse(self, cx, cy, rx, ry, fill=None, outline=None, w=1.0):
        layer = self._layer()
        d = ImageDraw.Draw(layer)
        k = self.k

        def box(ex):
            return [(cx - rx - ex) * k, (cy - ry - ex) * k, (cx + rx + ex) * k - 1, (cy + ry + ex) * k - 1]

        if outline is not None:
            d.ellipse(box(w / 2), fill=rgba(outline))
            inner = box(-w / 2)
            if inner[2] > inner[0] and inner[3] > inner[1]:
                d.ellipse(inner, fill=rgba(fill) if fill is not None else (0, 0, 0, 0))
        elif fill is not None:
            d.ellipse(box(0), fill=rgba(fill))
        self._merge(layer)

    def circle(self, cx, cy, r, fill=None, outline=None, w=1.0):
        self.ellipse(cx, cy, r, r, fill, outline, w)

    def polygon(self, points, fill=None, outline=None, w=1.0):
        if fill is not None:
            layer = self._layer()
            ImageDraw.Draw(layer).polygon(self.pts(points), fill=rgba(fill))
            self._merge(layer)
        if outline is not None:
            self.stroke(points, outline, w, closed=True)

    def stroke(self, points, color, w=1.0, closed=False):
        """A polyline with round caps and joins."""
        if closed:
            points = list(points) + [points[0]]
        layer = self._layer()
        d = ImageDraw.Draw(layer)
        col = rgba(color)
        width = max(1, int(round(w * self.k)))
        d.line(self.pts(points), fill=col, width=width, joint="curve")
        r = w * self.k / 2
        for x, y in (points[0], points[-1]):
            px, py = self.pt(x, y)
            d.ellipse([px - r, py - r, px + r - 1, py + r - 1], fill=col)
        self._merge(layer)

    def line(self, x0, y0, x1, y1, color, w=1.0):
        self.stroke([(x0, y0), (x1, y1)], color, w)

    def arc(self, cx, cy, rx, ry, a0, a1, color, w=1.0, steps=24):
        """Elliptic arc from angle a0 to a1 (degrees, 0 = right, 90 = down)."""
        self.stroke(arc_points(cx, cy, rx, ry, a0, a1, steps), color, w)

    def rect(self, x0, y0, x1, y1, fill=None, outline=None, w=1.0, r=0.0):
        layer = self._layer()
        d = ImageDraw.Draw(layer)
        k = self.k

        def rr(ex, col):
            box = [(x0 - ex) * k, (y0 - ex) * k, (x1 + ex) * k - 1, (y1 + ex) * k - 1]
            if box[2] <= box[0] or box[3] <= box[1]:
                return
            rad = max(0.0, (r + ex)) * k
            if rad > 0:
                d.rounded_rectangle(box, radius=rad, fill=col)
            else:
                d.rectangle(box, fill=col)

        if outline is not None:
            rr(w / 2, rgba(outline))
            rr(-w / 2, rgba(fill) if fill is not None else (0, 0, 0, 0))
        elif fill is not None:
            rr(0, rgba(fill))
        self._merge(layer)

    def shaded_ellipse(self, cx, cy, rx, ry, light, mid, dark, outline=None, w=1.0, hx=-0.35, hy=-0.45):
        """An ellipse lit from the upper left: radial blend light -> mid -> dark."""
        k = self.k
        size = self.im.size
        mask = Image.new("L", size, 0)
        ImageDraw.Draw(mask).ellipse(
            [(cx - rx) * k, (cy - ry) * k, (cx + rx) * k - 1, (cy + ry) * k - 1], fill=255)
        grad = Image.radial_gradient("L")  # 256x256, value = distance from centre
        # Scale so that the far rim of the ellipse sits near value 255.
        span = 2 * 1.55 * max(rx, ry) * k
        g = grad.resize((max(1, int(span)), max(1, int(span))), Image.BILINEAR)
        full = Image.new("L", size, 255)
        hcx, hcy = (cx + hx * rx) * k, (cy + hy * ry) * k
        full.paste(g, (int(round(hcx - span / 2)), int(round(hcy - span / 2))))
        luts = []
        for ch in range(3):
            lut = []
            for v in range(256):
                t = v / 255.0
                if t < 0.45:
                    val = lerp(light[ch], mid[ch], t / 0.45)
                else:
                    val = lerp(mid[ch], dark[ch], min(1.0, (t - 0.45) / 0.55))
                lut.append(int(round(val)))
            luts.append(full.point(lut))
        colour = Image.merge("RGBA", luts + [mask])
        self._merge(colour)
        if outline is not None:
            self.ellipse(cx, cy, rx, ry, None, outline, w)

    def image(self):
        """The final, antialiased picture."""
        out = self.im.resize((self.w, self.h), Image.BOX)
        return self.post(out) if self.post else out


def arc_points(cx, cy, rx, ry, a0, a1, steps=24):
    out = []
    for i in range(steps + 1):
        a = math.radians(lerp(a0, a1, i / steps))
        out.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    return out


def star_points(cx, cy, r_out, r_in, n=5, rot=-90.0):
    out = []
    for i in range(2 * n):
        r = r_out if i % 2 == 0 else r_in
        a = math.radians(rot + i * 180.0 / n)
        out.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return out


def heart_points(cx, cy, s, steps=40):
    """A heart of about 2s wide centred on (cx, cy)."""
    out = []
    for i in range(steps):
        t = 2 * math.pi * i / steps
        x = 16 * math.sin(t) ** 3
        y = 13 * math.cos(t) - 5 * math.cos(2 * t) - 2 * math.cos(3 * t) - math.cos(4 * t)
        out.append((cx + x * s / 16.0, cy - y * s / 16.0 - s * 0.1))
    return out


def vgradient(c, x0, y0, x1, y1, top, bottom, r=0.0, outline=None, w=1.0):
    """A rounded rectangle filled with a top-to-bottom blend."""
    if hasattr(c, "gradient_rect"):  # a vector canvas draws the blend itself
        return c.gradient_rect(x0, y0, x1, y1, top, bottom, r, outline, w)
    k = c.k
    mask = Image.new("L", c.im.size, 0)
    box = [x0 * k, y0 * k, x1 * k - 1, y1 * k - 1]
    if r > 0:
        ImageDraw.Draw(mask).rounded_rectangle(box, radius=r * k, fill=255)
    else:
        ImageDraw.Draw(mask).rectangle(box, fill=255)
    h = max(1, int(round((y1 - y0) * k)))
    ramp = Image.linear_gradient("L").resize((1, h), Image.BILINEAR)
    full = Image.new("L", c.im.size, 0)
    full.paste(ramp.resize((c.im.size[0], h)), (0, int(round(y0 * k))))
    if y1 * k < c.im.size[1]:
        full.paste(255, (0, int(round(y1 * k)), c.im.size[0], c.im.size[1]))
    chans = [full.point([int(round(lerp(top[i], bottom[i], v / 255.0))) for v in range(256)]) for i in range(3)]
    c._merge(Image.merge("RGBA", chans + [mask]))
    if outline is not None:
        c.rect(x0, y0, x1, y1, None, outline, w, r)
