#include "runtime/locks.h"

#include "irc/irc_state.h"

#include <gdk/gdk.h>
#include <glib.h>

namespace
{

// GDK's own lock is a plain mutex; event functions re-enter it from inside the
// runner, so it is replaced by a recursive one.
RecursiveLock gdk_lock;

void gdk_lock_enter()
{
    gdk_lock.lock();
}

void gdk_lock_leave()
{
    gdk_lock.unlock();
}

} // namespace

void locks_init()
{
    if (irc_state.m_protect)
        g_error("file %s: line %d: assertion `%s' failed", "main", __LINE__, "m_protect == NULL");
    irc_state.m_protect = std::make_unique<RecursiveLock>();
    gdk_threads_set_lock_functions(gdk_lock_enter, gdk_lock_leave);
}

GdkLock::GdkLock()
{
    gdk_threads_enter();
}

GdkLock::~GdkLock()
{
    leave();
}

void GdkLock::leave()
{
    if (held_)
        gdk_threads_leave();
    held_ = false;
}
