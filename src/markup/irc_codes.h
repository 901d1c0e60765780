#pragma once

#include <string>

// IRC formatting codes: the common ones and this network's own with a text parameter.
namespace irc_code
{
constexpr char BOLD = 0x02;
constexpr char COLOR = 0x03;
constexpr char BELL = 0x07;
constexpr char ITALIC = 0x08;
constexpr char FONT_FACE = 0x0E;
constexpr char RESET = 0x0F;
constexpr char TEXT_COLOR = 0x10;
constexpr char FONT_SIZE = 0x11;
constexpr char BACKGROUND = 0x12;
constexpr char PARAM_END = 0x13;
constexpr char BACKGROUND_END = 0x14;
constexpr char CODE_15 = 0x15;
constexpr char REVERSE = 0x16;
constexpr char CODE_17 = 0x17;
// What other clients send for italic and strike-through; understood on receipt only.
constexpr char ITALIC_COMMON = 0x1D;
constexpr char STRIKE = 0x1E;
constexpr char UNDERLINE = 0x1F;
} // namespace irc_code

// Every code with its parameter removed.
std::string irc_strip_all(const std::string &text);
// Colours, fonts and backgrounds removed; bold, italic, underline, reset, reverse and
// bell kept.
std::string irc_strip_colors(const std::string &text);
// Only bold, italic (either code) and underline removed.
std::string irc_strip_ibu(const std::string &text);
