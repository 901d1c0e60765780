// Why a server ended the connection (its ERROR line), and what the windows say about it.
#include "irc/connection.h"

#include "irc/front_end.h"
#include "markup/irc_codes.h"
#include "markup/irc_html.h"
#include "markup/text_helpers.h"
#include "qw_config.h"

namespace
{

// The single "%s" is swapped in by removal() with std::string::replace, not by a printf-style
// call, so the reason is not part of this text and goes into the outcome's own field.
const char REMOVED_HTML[] = "<br><b><i>You have been removed</i></b> from Quillwave chat by "
                            "Administrator <b>%s</b>! Reason: ";

// Builds the outcome for a removal by an administrator as kind 2: extra holds the admin and extra2
// the reason, which disconnect_dialog_text reads for kinds 2 and 3.
DisconnectOutcome removal(const std::string &admin, const std::string &reason)
{
    DisconnectOutcome out;
    out.kind = 2;
    std::string html = REMOVED_HTML;
    // The admin name is escaped because it lands inside HTML; the constant always holds "%s", so
    // find never misses.
    html.replace(html.find("%s"), 2, irc_markup_escape(admin));
    out.html = html;
    out.reason = reason;
    out.extra = admin;
    out.extra2 = reason;
    return out;
}

// Appended to the dialog text of kinds 4, 5 and 6; lines break with "\r\n".
std::string help_footer()
{
    return std::string("\r\n\r\nIf you are not sure what this means, please visit our forums at ") +
           QW_NETWORK_SITE + "\r\nand ask a question there.";
}

} // namespace

// Sorts an ERROR reason into a class digit and cleaned text: '1' Quit:, '2' a word starting with
// '[', '3' Killed, '4' User or Banned, '5' Z:lined, '0' anything else. For "(Quit: bye)" the word
// is "(Quit:", which loses its '(' and matches, giving {'1', "bye)"} once stripped. Too few words
// or an empty word give '0' "Unknown reason", a string disconnect_outcome compares against.
DisconnectReason classify_disconnect_reason(const std::string &reason)
{
    const DisconnectReason unknown{'0', "Unknown reason"};
    std::vector<std::string> parts = split_max(reason, ' ', 2);
    if (parts.size() < 2)
        return unknown;
    std::string word = parts[0];
    std::string rest = parts[1];
    // Without a leading '(' the first word is skipped and the second is read as the class word.
    if (word.empty() || word[0] != '(') {
        parts = split_max(reason, ' ', 3);
        if (parts.size() < 3)
            return unknown;
        word = parts[1];
        rest = parts[2];
    }
    // One ':' and then one '(' are removed, in that order, so ":(Killed" reduces to "Killed".
    if (!word.empty() && word[0] == ':')
        word.erase(0, 1);
    if (!word.empty() && word[0] == '(')
        word.erase(0, 1);
    if (word.empty())
        return unknown;

    if (ascii_equal(word, "Quit:"))
        return {'1', irc_strip_all(rest)};
    if (word[0] == '[')
        return {'2', irc_strip_all(rest)};
    if (ascii_equal(word, "Killed"))
        return {'3', irc_strip_all(rest)};
    if (ascii_equal(word, "User") || ascii_equal(word, "Banned"))
        return {'4', irc_strip_all(rest)};
    if (ascii_equal(word, "Z:lined"))
        return {'5', irc_strip_all(rest)};
    // An unknown word is kept in the text, rejoined with the rest by one space.
    return {'0', irc_strip_all(word + " " + rest)};
}

// Posts the class digit in the event's channel field and the text in its text field; the event
// takes its own reference on ref.
void classify_disconnect(const std::string &reason, Connection *conn, IrcRef *ref)
{
    DisconnectReason r = classify_disconnect_reason(reason);
    ServerEvent *ev = new_server_event(EventKind::ServerError, conn, irc_ref_take(ref));
    ev->channel = std::string(1, r.cls);
    ev->text = r.text;
    irc_post_event(ev);
}

DisconnectOutcome disconnect_outcome(char cls, const std::string &text, bool user_quit)
{
    DisconnectOutcome out;
    // A quit the user made themselves skips this branch and falls through to the lost-connection
    // kind 6 at the end.
    if (cls == '1' && !user_quit) {
        out.kind = 1;
        out.html = "<br><b>You have quit Quillwave</b>, with the message: ";
        out.reason = strip_closing_parens(text, 1);
        return out;
    }
    if (cls == '2') {
        std::vector<std::string> parts = split_max(text, ' ', 5);
        // With fewer than five words the default outcome is returned untouched; the admin is the
        // fourth word and the reason the fifth with the rest of the line.
        if (parts.size() < 5)
            return out;
        return removal(parts[3], strip_closing_parens(skip_opening_paren(parts[4]), 2));
    }
    if (cls == '3') {
        std::vector<std::string> parts = split_max(text, ' ', 2);
        if (parts.size() < 2)
            return out;
        DisconnectOutcome killed = removal(skip_opening_paren(parts[0]),
                                           strip_closing_parens(skip_opening_paren(parts[1]), 3));
        // Built as a removal and relabelled, so kinds 2 and 3 share one dialog.
        killed.kind = 3;
        return killed;
    }
    if (cls == '4' || cls == '5') {
        // The kind is the digit's value: '4' gives 4, '5' gives 5.
        out.kind = cls - '0';
        out.html = cls == '4'
                       ? "<br><b><i>You have been banned</i></b> from Quillwave chat! Reason: "
                       : "<br><b><i>You have been Z-lined</i></b> (fast-banned) from "
                         "Quillwave chat! Reason: ";
        out.reason = after_opening_paren(strip_closing_parens(text, 2));
        out.extra = out.reason;
        return out;
    }
    // Every other class, '0' included, ends here as a lost connection.
    out.kind = 6;
    out.html = "<br><b><i>Lost connection:</i></b> You have lost your connection, reason: ";
    // The placeholder from classify_disconnect_reason is shown as it is.
    if (text == "Unknown reason") {
        out.reason = text;
    } else {
        std::string t = strip_closing_parens(text, 1);
        // A reason whose first word is "Throttled:" is replaced by a fixed hint.
        out.reason = ascii_equal(split_max(t, ' ', 2)[0], "Throttled:")
                         ? "you're trying to reconnect too fast! Wait awhile."
                         : after_opening_paren(t);
    }
    out.extra = out.reason;
    return out;
}

// Kinds 2 to 6 give a dialog title and body; kind 1 and any other kind give none.
std::optional<DialogText> disconnect_dialog_text(int kind, const std::string &extra,
                                                 const std::string &extra2)
{
    switch (kind) {
    case 2:
    case 3:
        return DialogText{"You have been removed.",
                          "You've been removed from Quillwave by Administrator " + extra +
                              "\r\nReason: " + extra2 +
                              "\r\n\r\nIf you are not sure what this means, please reconnect and "
                              "join the help channel.\r\nHelp->Join help chat"};
    case 4:
        return DialogText{"You have been banned.",
                          "You've been banned from Quillwave!\r\nReason: " + extra + help_footer()};
    case 5:
        return DialogText{"You have been Z-lined (fast-banned).",
                          "You've been Z-lined (fast-banned) from Quillwave!\r\nReason: " + extra +
                              help_footer()};
    case 6:
        return DialogText{"Lost connection.",
                          "Lost connection to Quillwave\r\nReason: " + extra + help_footer()};
    default:
        return std::nullopt;
    }
}
