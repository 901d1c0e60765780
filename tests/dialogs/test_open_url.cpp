// Handing a link's address to the browser: which addresses go, and how a failure is told.

#include "qw_test.h"
#include "qwhtml/gtkqwhtml.h"
#include "runtime/app_state.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <string>
#include <vector>

namespace
{

// Every address the hook receives, in order; emptied in SetUp and again before each case.
std::vector<std::string> launched;

void fake_browser(const char *url)
{
    launched.push_back(url);
}

class OpenUrl : public ::testing::Test
{
  protected:
    // Routes qwhtml_open_url to fake_browser, so addresses are recorded instead of launched.
    void SetUp() override
    {
        start_app_in(dir_);
        launched.clear();
        qwhtml_set_url_hook(fake_browser);
    }
    // Clears the hook so later tests do not write into launched.
    void TearDown() override { qwhtml_set_url_hook(nullptr); }
    TempProgramDir dir_;
};

} // namespace

// Only http, https, ftp and mailto pass, matched without regard to case and only at the very
// start. A leading space or dash, a bare "http:", or a longer scheme name is refused.
TEST_F(OpenUrl, OnlyWebFtpAndMailAddressesReachTheBrowser)
{
    const struct {
        const char *url;
        bool opens;
    } cases[] = {
        {"http://a.example/", true},
        {"HTTPS://a.example/x?y=1", true},
        {"ftp://files.example/a", true},
        {"mailto:bob@host.example", true},
        {"MailTo:bob@host.example", true},
        {"-http://a.example/", false},
        {"--new-window", false},
        {"-", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,x", false},
        {"smb://host/share", false},
        {"http:", false},
        {"httpx://a.example/", false},
        {" http://a.example/", false},
        {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        launched.clear();
        DialogRecorder dialogs;
        qwhtml_open_url(c.url);
        EXPECT_EQ(launched, c.opens ? std::vector<std::string>{c.url} : std::vector<std::string>{});
        // The error dialog appears exactly when nothing was launched.
        EXPECT_EQ(dialogs.saw("Error opening URL."), !c.opens);
    }
}

// The report of an address that cannot open waits for the user: meanwhile the
// connections must get m_protect, or none could answer the server's PING.
TEST_F(OpenUrl, TheErrorGivesUpTheGlobalLockWhileItWaits)
{
    // Statics so the capture-less handler can write them. The lock is taken once, must be free
    // inside the wait and held again after the call returns.
    static bool held_during_wait = true;
    static bool shown = false;
    irc_state.m_protect->lock();
    when_window("Error opening URL.", [](GtkWidget *dialog) {
        shown = true;
        held_during_wait = irc_state.m_protect->held_by_current_thread();
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    });
    qwhtml_open_url("file:///etc/passwd");
    EXPECT_TRUE(shown);
    EXPECT_FALSE(held_during_wait);
    EXPECT_TRUE(irc_state.m_protect->held_by_current_thread());
    irc_state.m_protect->unlock();
    EXPECT_TRUE(launched.empty());
}
