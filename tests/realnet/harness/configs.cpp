/*
 * Turns fixed configuration templates for InspIRCd, Anope and ngircd into the text of one run's
 * files. Each template is a raw string with @KEY@ marks. The public functions build a map from a
 * settings struct plus the fixed names in configs.h, and fill swaps each mark for its value.
 * InspIRCd and ngircd share the operator and TLS entries through with_oper_and_tls, while Anope's
 * map has neither because its template uses no such marks. Optional blocks (IRCv3 for InspIRCd,
 * SASL for Anope) are appended to a template before filling, so their marks are filled in the same
 * pass.
 */
#include "configs.h"

#include <map>

namespace realnet
{

namespace
{

// Replaces every @key@ in text with its value and returns the result; text is taken by value, so
// the template constant itself is never touched. A mark with no entry in values stays in the
// output as written, and an entry whose mark never appears changes nothing. Example: text
// "port=@CLIENT_PORT@" with CLIENT_PORT mapped to "40123" gives "port=40123".
std::string fill(std::string text, const std::map<std::string, std::string> &values)
{
    // Keys are visited in std::map order, which is alphabetical. A value that itself held the mark
    // of a later key (DIR holding @MOTD@, say) would be filled again by that later key, while
    // marks of earlier keys inside a value would stay as they are.
    for (const auto &[key, value] : values) {
        // The mark is the key between two @ signs. The e-mail addresses in the templates hold a
        // single @ each, so they never form a mark for any key used here.
        const std::string mark = "@" + key + "@";
        // After a replacement the search resumes just past the inserted value, so a value
        // containing its own mark is not expanded again and the loop always ends. Example: the
        // 13-character mark @CLIENT_PORT@ found at position 5 becomes the 5-character "40123", and
        // the next find starts at 10.
        for (size_t pos = text.find(mark); pos != std::string::npos;
             pos = text.find(mark, pos + value.size()))
            text.replace(pos, mark.size(), value);
    }
    // Every mark that has an entry in values is gone by now; networks.cpp writes this text to disk
    // as it is.
    return text;
}

// InspIRCd 3 as Debian ships it (modules in /usr/lib/inspircd/modules):
// - watch gives WATCH with the numerics 600-607; monitor would give MONITOR instead;
// - customprefix adds the ranks the core lacks: founder ~ (+q), admin & (+a), halfop % (+h),
//   each set only by a rank at or above its own, as a network with services has it;
// - alias maps NS/CS (and the long names) to the services, as a services network does;
// - spanningtree with services_account and friends is what Anope's inspircd3 module needs;
// - ssl_gnutls serves a second client port with TLS, under a certificate of the run's own
//   authority; sslinfo says in WHOIS who is on it.
// Host names are not looked up (resolvehostnames="no") and the DNS server is the loopback
// address, so no query leaves the machine. Flood limits are far above what a test sends.
const char INSPIRCD_TEMPLATE[] =
    R"CONF(# Written by the Quillwave real-server harness for one test run.
<server name="@SERVER@" description="Quillwave test server" id="0QW" network="@NETWORK@">
<admin name="Quillwave tests" nick="qwtests" email="tests@quillwave.test">
<bind address="127.0.0.1" port="@CLIENT_PORT@" type="clients">
<bind address="127.0.0.1" port="@LINK_PORT@" type="servers">
<bind address="127.0.0.1" port="@TLS_PORT@" type="clients" sslprofile="Clients">
<module name="ssl_gnutls">
<sslprofile name="Clients" provider="gnutls" certfile="@TLS_CERT@" keyfile="@TLS_KEY@"
            dhfile="" hash="sha256" requestclientcert="no">
<module name="sslinfo">
<path configdir="@DIR@" datadir="@DIR@/data" logdir="@DIR@" moduledir="/usr/lib/inspircd/modules">
<connect name="loopback" allow="127.0.0.1" timeout="30" pingfreq="120" threshold="1000"
         commandrate="100000" fakelag="no" hardsendq="1048576" softsendq="65536" recvq="65536"
         localmax="1000" globalmax="1000" maxchans="100" resolvehostnames="no" useident="no">
<files motd="@MOTD@">
<channels users="100" opers="100">
<dns server="127.0.0.1" timeout="1">
<options prefixquit="Quit: " syntaxhints="no" announcets="yes" hostintopic="yes" splitwhois="no">
<security hideserver="" userstats="Pu" customversion="" flatlinks="no" hidesplits="no"
          hideulines="no" hidebans="no" maxtargets="20">
<performance clonesonconnect="no" quietbursts="yes" timeskipwarn="0">
<log method="file" type="* -USERINPUT -USEROUTPUT" level="default" flush="1"
     target="@DIR@/inspircd.log">

<module name="watch">
<watch maxwatch="128">

<module name="customprefix">
<customprefix name="founder" letter="q" prefix="~" rank="50000" ranktoset="50000">
<customprefix name="admin" letter="a" prefix="&amp;" rank="40000" ranktoset="50000">
<customprefix name="halfop" letter="h" prefix="%" rank="20000" ranktoset="30000">

<module name="alias">
<alias text="NICKSERV" replace="SQUERY $requirement :$2-" requires="NickServ" uline="yes">
<alias text="CHANSERV" replace="SQUERY $requirement :$2-" requires="ChanServ" uline="yes">
<alias text="NS" replace="SQUERY $requirement :$2-" requires="NickServ" uline="yes">
<alias text="CS" replace="SQUERY $requirement :$2-" requires="ChanServ" uline="yes">
<badnick nick="NickServ" reason="Reserved for a network service">
<badnick nick="ChanServ" reason="Reserved for a network service">

<module name="spanningtree">
<module name="services_account">
<module name="hidechans">
<module name="svshold">
<module name="chghost">
<module name="chgident">
<module name="chgname">
<module name="topiclock">
<module name="mlock">
<link name="@SERVICES@" ipaddr="127.0.0.1" port="@LINK_PORT@" allowmask="127.0.0.1/32"
      sendpass="@LINK_PASSWORD@" recvpass="@LINK_PASSWORD@">
<uline server="@SERVICES@" silent="yes">

<module name="samode">
<module name="override">
<override noisy="no" requirekey="no" enableumode="no">
<class name="Everything" commands="*" privs="*" usermodes="*" chanmodes="*" snomasks="*">
<type name="NetAdmin" classes="Everything" override="*">
<oper name="@OPER@" password="@OPER_PASSWORD@" host="*@127.0.0.1" type="NetAdmin">
)CONF";

// The capabilities a current client asks for, and SASL handed over to the services. No
// sts: it would send every plaintext test to the TLS port. chanhistory (mode +H) replays
// a room's last messages to a joining client with the times they were said.
const char INSPIRCD_IRCV3[] = R"CONF(
<module name="cap">
<module name="ircv3">
<ircv3 accountnotify="yes" awaynotify="yes" extendedjoin="yes">
<module name="ircv3_capnotify">
<module name="ircv3_servertime">
<module name="ircv3_ctctags">
<module name="namesx">
<module name="chanhistory">
<chanhistory maxlines="50" bots="yes" notice="no" prefixmsg="no">
<module name="sasl">
<sasl target="@SERVICES@" requiressl="no">
)CONF";

// Anope 2.0 as Debian ships it (modules in /usr/lib/anope/modules). The NickServ and
// ChanServ blocks follow Debian's example files, with these changes for tests:
// registration needs no e-mail confirmation and no mail is sent; REGISTER has no delay;
// GHOST is the RECOVER command, as Anope's example offers for networks used to 1.8;
// a wrong password never gets anyone killed; the uplink is retried every second; the
// services' watched nick Ra^Ruzodi is on the network as a pseudo-client.
const char ANOPE_TEMPLATE[] =
    R"CONF(/* Written by the Quillwave real-server harness for one test run. */
define { name = "services.host"; value = "@SERVICES@"; }
uplink { host = "127.0.0.1"; ipv6 = no; ssl = no; port = @UPLINK_PORT@; password = "@LINK_PASSWORD@"; }
serverinfo { name = "@SERVICES@"; description = "Quillwave test services"; id = "00Q";
             pid = "@DIR@/anope.pid"; motd = "@MOTD@"; }
module { name = "inspircd3"; use_server_side_mlock = yes; use_server_side_topiclock = yes; }
networkinfo { networkname = "@NETWORK@"; nicklen = 30; userlen = 10; hostlen = 64; chanlen = 64;
              modelistsize = 100;
              vhost_chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-";
              allow_undotted_vhosts = false; disallow_start_or_end = ".-"; }
options { casemap = "rfc1459"; seed = 7340183; strictpasswords = yes; badpasslimit = 0;
          updatetimeout = 5m; expiretimeout = 30m; readtimeout = 5s; warningtimeout = 4h;
          timeoutcheck = 1s; retrywait = 1s; hideprivilegedcommands = yes;
          hideregisteredcommands = yes; }
log { target = "services.log"; logage = 1; admin = "*"; override = "*"; commands = "*";
      servers = "*"; channels = "*"; users = "*"; other = "*"; }
mail { usemail = no; sendfrom = "services@quillwave.test"; }
module { name = "db_flatfile"; database = "anope.db"; keepbackups = 0; fork = no; }
module { name = "enc_sha256"; }

service { nick = "NickServ"; user = "services"; host = "services.host";
          gecos = "Nickname Registration Service"; }
module { name = "nickserv"; client = "NickServ"; forceemail = yes; confirmemailchanges = no;
         defaults = "killprotect ns_secure ns_private hide_email hide_mask memo_signon memo_receive autoop";
         expire = 21d; secureadmins = yes; modeonid = yes; hidenetsplitquit = no; killquick = 20s;
         kill = 60s; enforceruser = "enforcer"; enforcerhost = "services.host";
         releasetimeout = 1m; guestnickprefix = "Guest"; nonicknameownership = no; passlen = 64; }
command { service = "NickServ"; name = "HELP"; command = "generic/help"; }
module { name = "ns_identify"; maxlogins = 10; }
command { service = "NickServ"; name = "ID"; command = "nickserv/identify"; hide = true; }
command { service = "NickServ"; name = "IDENTIFY"; command = "nickserv/identify"; }
module { name = "ns_info"; }
command { service = "NickServ"; name = "INFO"; command = "nickserv/info"; }
module { name = "ns_logout"; }
command { service = "NickServ"; name = "LOGOUT"; command = "nickserv/logout"; }
module { name = "ns_recover"; restoreonrecover = yes; }
command { service = "NickServ"; name = "RECOVER"; command = "nickserv/recover"; }
command { service = "NickServ"; name = "GHOST"; command = "nickserv/recover"; }
module { name = "ns_register"; registration = "none"; }
command { service = "NickServ"; name = "REGISTER"; command = "nickserv/register"; }
command { service = "NickServ"; name = "CONFIRM"; command = "nickserv/confirm"; }
module { name = "ns_set"; }
command { service = "NickServ"; name = "SET"; command = "nickserv/set"; }
command { service = "NickServ"; name = "SET EMAIL"; command = "nickserv/set/email"; }
command { service = "NickServ"; name = "SET PASSWORD"; command = "nickserv/set/password"; }
module { name = "ns_status"; }
command { service = "NickServ"; name = "STATUS"; command = "nickserv/status"; }

service { nick = "ChanServ"; user = "services"; host = "services.host";
          gecos = "Channel Registration Service"; }

/* The nick the client WATCHes to know that the services are up, as the Quillwave
   network's services have it. Without it the client's WATCH answers "offline" and the
   client forgets that it identified, whatever NickServ said before. */
service { nick = "Ra^Ruzodi"; user = "services"; host = "services.host";
          gecos = "Quillwave services"; }
module { name = "chanserv"; client = "ChanServ";
         defaults = "keeptopic peace cs_secure securefounder signkick"; maxregistered = 20;
         expire = 14d; accessmax = 1024; inhabit = 15s; reasonmax = 200;
         signkickformat = "%m (%n)"; disallow_hostmask_access = false;
         disallow_channel_access = false; always_lower_ts = false; }
privilege { name = "ACCESS_CHANGE"; rank = 0; level = 10; flag = "f"; xop = "SOP"; }
privilege { name = "ACCESS_LIST"; rank = 10; level = 3; flag = "f"; xop = "VOP"; }
privilege { name = "AKICK"; rank = 250; level = 10; flag = "K"; xop = "SOP"; }
privilege { name = "ASSIGN"; rank = 270; level = "founder"; flag = "s"; xop = "QOP"; }
privilege { name = "AUTOHALFOP"; rank = 100; level = 4; flag = "H"; xop = "HOP"; }
privilege { name = "AUTOOP"; rank = 210; level = 5; flag = "O"; xop = "AOP"; }
privilege { name = "AUTOOWNER"; rank = 330; level = 9999; flag = "Q"; xop = "QOP"; }
privilege { name = "AUTOPROTECT"; rank = 240; level = 10; flag = "A"; xop = "SOP"; }
privilege { name = "AUTOVOICE"; rank = 50; level = 3; flag = "V"; xop = "VOP"; }
privilege { name = "BAN"; rank = 150; level = 4; flag = "b"; xop = "HOP"; }
privilege { name = "FOUNDER"; rank = 360; level = 10000; flag = "F"; xop = "QOP"; }
privilege { name = "HALFOP"; rank = 120; level = 5; flag = "h"; xop = "AOP"; }
privilege { name = "HALFOPME"; rank = 110; level = 4; flag = "h"; xop = "HOP"; }
privilege { name = "INFO"; rank = 80; level = 9999; flag = "I"; xop = "QOP"; }
privilege { name = "INVITE"; rank = 190; level = 5; flag = "i"; xop = "AOP"; }
privilege { name = "KICK"; rank = 130; level = 4; flag = "k"; xop = "HOP"; }
privilege { name = "MODE"; rank = 170; level = 9999; flag = "s"; xop = "QOP"; }
privilege { name = "NOKICK"; rank = 20; level = 1; flag = "N"; xop = "VOP"; }
privilege { name = "OP"; rank = 230; level = 5; flag = "o"; xop = "SOP"; }
privilege { name = "OPME"; rank = 220; level = 5; flag = "o"; xop = "AOP"; }
privilege { name = "OWNER"; rank = 350; level = "founder"; flag = "q"; xop = "QOP"; }
privilege { name = "OWNERME"; rank = 340; level = 9999; flag = "q"; xop = "QOP"; }
privilege { name = "PROTECT"; rank = 310; level = 9999; flag = "a"; xop = "QOP"; }
privilege { name = "PROTECTME"; rank = 300; level = 10; flag = "a"; xop = "AOP"; }
privilege { name = "SET"; rank = 320; level = 9999; flag = "s"; xop = "QOP"; }
privilege { name = "SIGNKICK"; rank = 140; level = 9999; flag = "K"; xop = "QOP"; }
privilege { name = "TOPIC"; rank = 160; level = 5; flag = "t"; xop = "AOP"; }
privilege { name = "UNBAN"; rank = 200; level = 4; flag = "u"; xop = "HOP"; }
privilege { name = "VOICE"; rank = 70; level = 4; flag = "v"; xop = "HOP"; }
privilege { name = "VOICEME"; rank = 60; level = 3; flag = "v"; xop = "VOP"; }
command { service = "ChanServ"; name = "HELP"; command = "generic/help"; }
module { name = "cs_access"; }
command { service = "ChanServ"; name = "ACCESS"; command = "chanserv/access"; }
command { service = "ChanServ"; name = "LEVELS"; command = "chanserv/levels"; }
module { name = "cs_akick"; autokickmax = 32; autokickreason = "User has been banned from the channel"; }
command { service = "ChanServ"; name = "AKICK"; command = "chanserv/akick"; }
module { name = "cs_ban"; }
command { service = "ChanServ"; name = "BAN"; command = "chanserv/ban"; }
module { name = "cs_drop"; }
command { service = "ChanServ"; name = "DROP"; command = "chanserv/drop"; }
module { name = "cs_flags"; }
command { service = "ChanServ"; name = "FLAGS"; command = "chanserv/flags"; }
module { name = "cs_info"; }
command { service = "ChanServ"; name = "INFO"; command = "chanserv/info"; }
module { name = "cs_invite"; }
command { service = "ChanServ"; name = "INVITE"; command = "chanserv/invite"; }
module { name = "cs_kick"; }
command { service = "ChanServ"; name = "KICK"; command = "chanserv/kick"; }
module { name = "cs_list"; listmax = 50; }
command { service = "ChanServ"; name = "LIST"; command = "chanserv/list"; }
module { name = "cs_mode"; mlock = "+nt"; max = 32; }
command { service = "ChanServ"; name = "MODE"; command = "chanserv/mode"; }
command { service = "ChanServ"; name = "OWNER"; command = "chanserv/modes"; set = "OWNER"; }
command { service = "ChanServ"; name = "DEOWNER"; command = "chanserv/modes"; unset = "OWNER"; }
command { service = "ChanServ"; name = "PROTECT"; command = "chanserv/modes"; set = "PROTECT"; }
command { service = "ChanServ"; name = "DEPROTECT"; command = "chanserv/modes"; unset = "PROTECT"; }
command { service = "ChanServ"; name = "OP"; command = "chanserv/modes"; set = "OP"; }
command { service = "ChanServ"; name = "DEOP"; command = "chanserv/modes"; unset = "OP"; }
command { service = "ChanServ"; name = "HALFOP"; command = "chanserv/modes"; set = "HALFOP"; }
command { service = "ChanServ"; name = "DEHALFOP"; command = "chanserv/modes"; unset = "HALFOP"; }
command { service = "ChanServ"; name = "VOICE"; command = "chanserv/modes"; set = "VOICE"; }
command { service = "ChanServ"; name = "DEVOICE"; command = "chanserv/modes"; unset = "VOICE"; }
module { name = "cs_register"; }
command { service = "ChanServ"; name = "REGISTER"; command = "chanserv/register"; }
module { name = "cs_set"; defbantype = 2; persist_lower_ts = true; }
command { service = "ChanServ"; name = "SET"; command = "chanserv/set"; }
command { service = "ChanServ"; name = "SET AUTOOP"; command = "chanserv/set/autoop"; }
command { service = "ChanServ"; name = "SET DESCRIPTION"; command = "chanserv/set/description"; }
command { service = "ChanServ"; name = "SET FOUNDER"; command = "chanserv/set/founder"; }
command { service = "ChanServ"; name = "SET KEEPTOPIC"; command = "chanserv/set/keeptopic"; }
command { service = "ChanServ"; name = "SET SECUREOPS"; command = "chanserv/set/secureops"; }
module { name = "cs_status"; }
command { service = "ChanServ"; name = "STATUS"; command = "chanserv/status"; }
module { name = "cs_topic"; }
command { service = "ChanServ"; name = "TOPIC"; command = "chanserv/topic"; }
module { name = "cs_unban"; }
command { service = "ChanServ"; name = "UNBAN"; command = "chanserv/unban"; }
module { name = "cs_updown"; }
command { service = "ChanServ"; name = "DOWN"; command = "chanserv/down"; }
command { service = "ChanServ"; name = "UP"; command = "chanserv/up"; }
module { name = "cs_xop"; }
command { service = "ChanServ"; name = "QOP"; command = "chanserv/xop"; }
command { service = "ChanServ"; name = "SOP"; command = "chanserv/xop"; }
command { service = "ChanServ"; name = "AOP"; command = "chanserv/xop"; }
command { service = "ChanServ"; name = "HOP"; command = "chanserv/xop"; }
command { service = "ChanServ"; name = "VOP"; command = "chanserv/xop"; }
module { name = "cs_statusupdate"; }
)CONF";

// PLAIN (and EXTERNAL) logins for the accounts NickServ keeps.
const char ANOPE_SASL[] = R"CONF(
module { name = "m_sasl"; }
)CONF";

// ngircd 26 as Debian ships it. No name lookups, no ident, no PAM (Debian builds it in and
// would otherwise ask PAM about every client), any number of clients from 127.0.0.1, nicks
// as long as InspIRCd's. An IRC operator may change any channel's modes (OperCanUseMode),
// since ngircd lets only a channel founder (+q) give +a and +q. Debian builds it with
// GnuTLS: the [SSL] block serves a second client port with TLS.
const char NGIRCD_TEMPLATE[] =
    R"CONF(# Written by the Quillwave real-server harness for one test run.
[Global]
	Name = @SERVER@
	Info = Quillwave test server (ngIRCd)
	Network = @NETWORK@
	AdminInfo1 = Quillwave tests
	AdminInfo2 = loopback only
	AdminEMail = tests@quillwave.test
	Listen = 127.0.0.1
	Ports = @CLIENT_PORT@
	MotdFile = @MOTD@
[Limits]
	MaxConnectionsIP = 0
	MaxNickLength = 30
	PingTimeout = 120
	PongTimeout = 20
[Options]
	DNS = no
	Ident = no
	PAM = no
	OperCanUseMode = yes
[SSL]
	CertFile = @TLS_CERT@
	KeyFile = @TLS_KEY@
	Ports = @TLS_PORT@
[Operator]
	Name = @OPER@
	Password = @OPER_PASSWORD@
)CONF";

// The values both servers' files share: the IRC operator and the TLS port.
std::map<std::string, std::string> with_oper_and_tls(std::map<std::string, std::string> values,
                                                     const TlsFiles &tls)
{
    // insert keeps any key that values already holds, so an entry passed in by the caller under
    // one of these five names would win over these. The callers here pass none of them. TLS_PORT
    // goes through std::to_string, so a default TlsFiles gives the text "0".
    values.insert({{"OPER", OPER_NAME},
                   {"OPER_PASSWORD", OPER_PASSWORD},
                   {"TLS_PORT", std::to_string(tls.port)},
                   {"TLS_CERT", tls.cert_path},
                   {"TLS_KEY", tls.key_path}});
    // values was taken by value, so the caller's map is unchanged; the combined map goes straight
    // to fill.
    return values;
}

} // namespace

// Builds InspIRCd's configuration text from the base template, plus the IRCv3 and SASL block when
// s.ircv3 is set. Ports, network, password and paths come from s; the server and services names
// come from configs.h. LINK_PORT fills both the server bind and the link block. The port InspIRCd
// listens on for servers is therefore the one Anope must use as its uplink, and anope_conf gets
// the same number from the caller.
std::string inspircd_conf(const InspircdSettings &s)
{
    // The IRCv3 block is joined before filling because it holds @SERVICES@ as its SASL target.
    // With s.ircv3 false the conditional yields an empty string, and the text is the template
    // alone.
    const std::string text = std::string(INSPIRCD_TEMPLATE) + (s.ircv3 ? INSPIRCD_IRCV3 : "");
    // DIR fills the config and data folders and the log path, so everything InspIRCd writes lands
    // under s.dir. MOTD names the file InspIRCd reads its message of the day from.
    return fill(text, with_oper_and_tls({{"SERVER", INSPIRCD_NAME},
                                         {"SERVICES", SERVICES_NAME},
                                         {"NETWORK", s.network},
                                         {"CLIENT_PORT", std::to_string(s.client_port)},
                                         {"LINK_PORT", std::to_string(s.link_port)},
                                         {"LINK_PASSWORD", s.link_password},
                                         {"DIR", s.dir},
                                         {"MOTD", s.motd_path}},
                                        s.tls));
}

// Builds Anope's services.conf text and adds the m_sasl module when s.sasl is set. UPLINK_PORT and
// LINK_PASSWORD have to equal InspIRCd's LINK_PORT and LINK_PASSWORD. InspIRCd's link block uses
// that one password both to send and to receive.
std::string anope_conf(const AnopeSettings &s)
{
    // The text is joined as in inspircd_conf. The SASL block holds no marks, so appending it only
    // adds the module line.
    const std::string text = std::string(ANOPE_TEMPLATE) + (s.sasl ? ANOPE_SASL : "");
    // There are no OPER or TLS entries because the Anope template has no such marks and its uplink
    // runs without TLS. DIR fills only the pid file's path here; Anope's database and log folders
    // come from its command line in networks.cpp.
    return fill(text, {{"SERVICES", SERVICES_NAME},
                       {"NETWORK", s.network},
                       {"UPLINK_PORT", std::to_string(s.uplink_port)},
                       {"LINK_PASSWORD", s.link_password},
                       {"DIR", s.dir},
                       {"MOTD", s.motd_path}});
}

// Builds ngircd's configuration text. There is no services link and no scratch folder to fill.
// SERVER, NETWORK, the client port and the MOTD path come from s and configs.h, and the operator
// and TLS entries come from with_oper_and_tls.
std::string ngircd_conf(const NgircdSettings &s)
{
    // NGIRCD_TEMPLATE becomes a std::string for fill's by-value parameter; ngircd has no optional
    // block to append.
    return fill(NGIRCD_TEMPLATE, with_oper_and_tls({{"SERVER", NGIRCD_NAME},
                                                    {"NETWORK", s.network},
                                                    {"CLIENT_PORT", std::to_string(s.client_port)},
                                                    {"MOTD", s.motd_path}},
                                                   s.tls));
}

} // namespace realnet
