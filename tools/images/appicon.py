"""The program's icon for the desktop: PNGs at the hicolor theme's sizes and a scalable SVG.

Both come from the same drawing as imgs/quillwave.ico (icons.py): the PNGs through the
raster canvas, the SVG through SvgCanvas, which records the same shapes as vector paths.
"""

import os

from icons import ICONS, render

PNG_SIZES = (16, 32, 48, 128)
NAME = "quillwave"


def _colour(c):
    return "#%02x%02x%02x" % tuple(c[:3])


def _num(v):
    return ("%.3f" % v).rstrip("0").rstrip(".")


class SvgCanvas:
    """Records the shapes icons.py draws in its 32 x 32 design space as SVG elements."""

    def __init__(self):
        self.small = False
        self.parts = []
        self.gradients = 0

    def _points(self, points):
        return " ".join("%s,%s" % (_num(x), _num(y)) for x, y in points)

    def stroke(self, points, color, w=1.0, closed=False):
        tag = "polygon" if closed else "polyline"
        self.parts.append('<%s points="%s" fill="none" stroke="%s" stroke-width="%s" '
                          'stroke-linecap="round" stroke-linejoin="round"/>'
                          % (tag, self._points(points), _colour(color), _num(w)))

    def line(self, x0, y0, x1, y1, color, w=1.0):
        self.stroke([(x0, y0), (x1, y1)], color, w)

    def polygon(self, points, fill=None, outline=None, w=1.0):
        if fill is not None:
            self.parts.append('<polygon points="%s" fill="%s"/>' % (self._points(points), _colour(fill)))
        if outline is not None:
            self.stroke(points, outline, w, closed=True)

    def gradient_rect(self, x0, y0, x1, y1, top, bottom, r=0.0, outline=None, w=1.0):
        """The vertical blend of draw.vgradient."""
        self.gradients += 1
        gid = "g%d" % self.gradients
        self.parts.append('<linearGradient id="%s" x1="0" y1="0" x2="0" y2="1">'
                          '<stop offset="0" stop-color="%s"/><stop offset="1" stop-color="%s"/>'
                          '</linearGradient>' % (gid, _colour(top), _colour(bottom)))
        rect = 'x="%s" y="%s" width="%s" height="%s" rx="%s"' % (
            _num(x0), _num(y0), _num(x1 - x0), _num(y1 - y0), _num(r))
        self.parts.append('<rect %s fill="url(#%s)"/>' % (rect, gid))
        if outline is not None:
            self.parts.append('<rect %s fill="none" stroke="%s" stroke-width="%s"/>'
                              % (rect, _colour(outline), _num(w)))

    def document(self):
        return ('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 32 32">\n'
                + "".join("  %s\n" % p for p in self.parts) + "</svg>\n")


def svg_bytes():
    c = SvgCanvas()
    ICONS["quillwave.ico"][1](c)
    return c.document().encode()


def write_icons(root, png_bytes, write):
    """Writes <root>/hicolor/<size>/apps/quillwave.png and .../scalable/apps/quillwave.svg."""
    written = []
    for size in PNG_SIZES:
        folder = os.path.join(root, "hicolor", "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        write(os.path.join(folder, NAME + ".png"), png_bytes(render("quillwave.ico", size)))
        written.append(folder)
    folder = os.path.join(root, "hicolor", "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    write(os.path.join(folder, NAME + ".svg"), svg_bytes())
    return written
