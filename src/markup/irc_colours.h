#pragma once

#include <string>

// The 99 colours other IRC clients number 0 to 98 after 0x03: the 16 of old, then the
// 83 added later (six shades of twelve hues and a ramp of greys).
constexpr int IRC_COLOUR_COUNT = 99;
// The colour's 0xRRGGBB; n from 0 to 98.
unsigned irc_colour_rgb(int n);
// The number of the standard colour nearest to a "RRGGBB" value ("#" in front allowed),
// or -1 when the text is no such value. Nearest by the "redmean" distance: the squared
// differences of red, green and blue, weighted by how strongly the eye tells them apart
// at that redness ((2 + r/256) dR² + 4 dG² + (3 - r/256) dB², r the mean red). A tie
// goes to the lower number, so each of the 16 old colours is its own nearest.
int nearest_irc_colour(const std::string &hex);
