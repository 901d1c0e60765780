// Parsing of client lines and cutting of the received byte stream into lines.
#pragma once

#include <string>
#include <vector>

namespace testnet
{

struct Message {
    std::string command; // upper case
    std::vector<std::string> params;

    const std::string &arg(size_t i) const
    {
        static const std::string none;
        return i < params.size() ? params[i] : none;
    }
};

// A client line: an optional ":prefix" (ignored), the command, then parameters, the last
// of which may start with ":" and keep its spaces. At most 15 parameters, as RFC 2812 says.
bool parse_message(const std::string &line, Message *out);

// Cuts a byte stream into lines. \r\n, \n, \n\r and a lone \r all end a line (as forgiving
// servers take them), so an empty line between two ends is skipped. A line
// longer than max_line bytes is cut there and the rest of it up to the next end is dropped.
class LineCutter
{
  public:
    explicit LineCutter(size_t max_line) : max_(max_line) {}
    // Appends the bytes and returns the lines they complete, without their ends.
    std::vector<std::string> feed(const char *data, size_t len);

  private:
    size_t max_;
    std::string partial_;
    bool discarding_ = false;
};

} // namespace testnet
