#pragma once

#include <string>

// One SMARTBAN ban as ChanServ describes it; a text ChanServ did not give stays empty.
struct BanEntry {
    std::string set_by;
    std::string hostmask;
    std::string ban_for; // the nickname the ban was meant for
    std::string set_date;
    std::string reason;
    std::string expires_in;
    std::string room; // without "#"
};

// A room ban (not ChanServ's) that matched the user: known only by its mask.
struct MatchEntry {
    std::string hostmask;
    std::string room;
};
