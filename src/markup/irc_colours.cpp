/*
 * Maps the 99 IRC colour numbers to 24-bit RGB values and finds the number nearest to a given hex
 * colour. The table is indexed by colour number. nearest_irc_colour parses the hex text and
 * compares it with every entry using a weighted squared distance.
 */
#include "markup/irc_colours.h"

#include <glib.h>

namespace
{

const unsigned RGB[IRC_COLOUR_COUNT] = {
    // 0-15: white, black, navy, green, red, brown, purple, orange, yellow, light green,
    // teal, cyan, blue, pink, grey, light grey.
    0xFFFFFF,
    0x000000,
    0x00007F,
    0x009300,
    0xFF0000,
    0x7F0000,
    0x9C009C,
    0xFC7F00,
    0xFFFF00,
    0x00FC00,
    0x009393,
    0x00FFFF,
    0x0000FC,
    0xFF00FF,
    0x7F7F7F,
    0xD2D2D2,
    // 16-87: twelve hues from red round to pink, darkest shade first.
    0x470000,
    0x472100,
    0x474700,
    0x324700,
    0x004700,
    0x00472C,
    0x004747,
    0x002747,
    0x000047,
    0x2E0047,
    0x470047,
    0x47002A,
    0x740000,
    0x743A00,
    0x747400,
    0x517400,
    0x007400,
    0x007449,
    0x007474,
    0x004074,
    0x000074,
    0x4B0074,
    0x740074,
    0x740045,
    0xB50000,
    0xB56300,
    0xB5B500,
    0x7DB500,
    0x00B500,
    0x00B571,
    0x00B5B5,
    0x0063B5,
    0x0000B5,
    0x7500B5,
    0xB500B5,
    0xB5006B,
    0xFF0000,
    0xFF8C00,
    0xFFFF00,
    0xB2FF00,
    0x00FF00,
    0x00FFA0,
    0x00FFFF,
    0x008CFF,
    0x0000FF,
    0xA500FF,
    0xFF00FF,
    0xFF0098,
    0xFF5959,
    0xFFB459,
    0xFFFF71,
    0xCFFF60,
    0x6FFF6F,
    0x65FFC9,
    0x6DFFFF,
    0x59B4FF,
    0x5959FF,
    0xC459FF,
    0xFF66FF,
    0xFF59BC,
    0xFF9C9C,
    0xFFD39C,
    0xFFFF9C,
    0xE2FF9C,
    0x9CFF9C,
    0x9CFFDB,
    0x9CFFFF,
    0x9CD3FF,
    0x9C9CFF,
    0xDC9CFF,
    0xFF9CFF,
    0xFF94D3,
    // 88-98: black to white.
    0x000000,
    0x131313,
    0x282828,
    0x363636,
    0x4D4D4D,
    0x656565,
    0x818181,
    0x9F9F9F,
    0xBCBCBC,
    0xE2E2E2,
    0xFFFFFF,
};

// Squared distance weighted by the mean red. Red counts (512 + mean) / 256 times, green 4 times
// and blue (767 - mean) / 256 times, so red weighs more among reds and blue more among dark
// colours. White against black gives 162308 + 260100 + 162562 = 584970.
long redmean_distance(unsigned a, unsigned b)
{
    const long r1 = (a >> 16) & 0xFF, g1 = (a >> 8) & 0xFF, b1 = a & 0xFF;
    const long r2 = (b >> 16) & 0xFF, g2 = (b >> 8) & 0xFF, b2 = b & 0xFF;
    const long mean = (r1 + r2) / 2, dr = r1 - r2, dg = g1 - g2, db = b1 - b2;
    return (((512 + mean) * dr * dr) >> 8) + 4 * dg * dg + (((767 - mean) * db * db) >> 8);
}

} // namespace

unsigned irc_colour_rgb(int n)
{
    // Any number outside 0 to 98 gives 0, the same value as black.
    return n >= 0 && n < IRC_COLOUR_COUNT ? RGB[n] : 0;
}

int nearest_irc_colour(const std::string &hex)
{
    // A leading '#' is optional. Anything but exactly six hex digits after it, such as "#abc",
    // gives -1.
    const std::string digits = !hex.empty() && hex[0] == '#' ? hex.substr(1) : hex;
    if (digits.size() != 6)
        return -1;
    unsigned rgb = 0;
    for (char c : digits) {
        if (!g_ascii_isxdigit(c))
            return -1;
        rgb = rgb * 16 + unsigned(g_ascii_xdigit_value(c));
    }
    int best = 0;
    long best_distance = redmean_distance(rgb, RGB[0]);
    for (int n = 1; n < IRC_COLOUR_COUNT; ++n) {
        const long d = redmean_distance(rgb, RGB[n]);
        // The strict comparison keeps the lowest index on a tie, so "#FFFFFF" gives 0 rather than
        // 98, and "#000000" gives 1 rather than 88.
        if (d < best_distance) {
            best = n;
            best_distance = d;
        }
    }
    return best;
}
