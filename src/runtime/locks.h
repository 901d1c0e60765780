#pragma once

#include "irc/protect.h"

// Creates m_protect and the GDK lock functions; before gdk_threads_init. Aborts when
// m_protect exists already.
void locks_init();

// The GDK lock. Only the GUI thread ever takes it.
class GdkLock
{
  public:
    GdkLock();
    ~GdkLock();
    void leave();
    GdkLock(const GdkLock &) = delete;
    GdkLock &operator=(const GdkLock &) = delete;

  private:
    bool held_ = true;
};
