#pragma once

// Helpers shared by the view's tests: a display, a view, and a readable picture of what
// its buffer holds.

#include "qwhtml/gtkqwhtml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Needs a display: every widget test runs under xvfb-run.
void ensure_gtk();

// The buffer as runs of equal formatting: "plain|bold{BOLD}|red{FONT SIZE 3,FORECOLOR red}".
// Tag names are sorted; a link shows as "LINK=<url>"; an embedded child as "#"; a run
// without tags has no braces.
std::string describe_buffer(GtkQWHtml *view);

// With embedded children as U+FFFC.
std::string buffer_text(GtkQWHtml *view);

// A view of its own for each test, not shown.
class QwhtmlViewTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;
    GtkQWHtml *view = nullptr;
};

// Collects the critical messages logged without a domain while it lives.
class CriticalCapture
{
  public:
    CriticalCapture();
    ~CriticalCapture();
    const std::vector<std::string> &messages() const { return messages_; }

  private:
    static void handler(const char *domain, GLogLevelFlags level, const char *message,
                        gpointer data);
    guint id_;
    std::vector<std::string> messages_;
};

// A view in a shown top-level window of the given size, with the view in a scrolled window.
struct ShownView {
    GtkWidget *window;
    GtkWidget *scrolled;
    GtkQWHtml *view;
};
ShownView show_view(int width, int height, bool editable);

// A view in a shown window of its own for each test, destroyed after it.
class ShownViewTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;
    // Shows a new view: sets shown and view.
    void open_view(int width, int height, bool editable);
    ShownView shown{};
    GtkQWHtml *view = nullptr;
};

// Every pending main-loop iteration, until the view has laid out its text and any
// scroll has finished.
void settle(GtkQWHtml *view);
