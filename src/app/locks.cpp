/*
 * Provides the recursive lock used as m_protect and as GDK's lock, plus scoped holders for both.
 * RecursiveLock pairs a mutex and a condition variable with an owner thread and a depth, so the
 * owning thread may lock again while other threads wait for the depth to reach zero. release_all
 * and reacquire let one thread drop every level it holds and later take the same depth back.
 * locks_init must run before any ProtectLock or ProtectRelease, since those reach the lock through
 * app_state.m_protect.
 */
#include "app/locks.h"

#include "app/app_state.h"

#include <gdk/gdk.h>
#include <glib.h>

void RecursiveLock::lock()
{
    std::unique_lock<std::mutex> lk(mutex_);
    const auto me = std::this_thread::get_id();
    if (depth_ > 0 && owner_ == me) {
        ++depth_;
        return;
    }
    // Another thread blocks here until the owner's depth falls to zero; the owner itself returned
    // above.
    free_.wait(lk, [this] { return depth_ == 0; });
    owner_ = me;
    depth_ = 1;
}

void RecursiveLock::unlock()
{
    std::lock_guard<std::mutex> lk(mutex_);
    // Unlocking a free lock, or a lock another thread holds, is an assertion failure.
    g_assert(depth_ > 0 && owner_ == std::this_thread::get_id());
    if (--depth_ == 0) {
        owner_ = std::thread::id();
        free_.notify_one();
    }
}

// Returns how deep the calling thread held the lock and frees it entirely: held three times, it
// returns 3. A thread that does not hold it gets 0 and nothing changes.
unsigned RecursiveLock::release_all()
{
    std::lock_guard<std::mutex> lk(mutex_);
    if (depth_ == 0 || owner_ != std::this_thread::get_id())
        return 0;
    unsigned depth = depth_;
    depth_ = 0;
    owner_ = std::thread::id();
    free_.notify_one();
    return depth;
}

// Takes the whole saved depth in one step; a depth of 0 leaves the lock alone, so a ProtectRelease
// made without the lock does not lock on the way out.
void RecursiveLock::reacquire(unsigned depth)
{
    if (depth == 0)
        return;
    std::unique_lock<std::mutex> lk(mutex_);
    free_.wait(lk, [this] { return depth_ == 0; });
    owner_ = std::this_thread::get_id();
    depth_ = depth;
}

bool RecursiveLock::held_by_current_thread()
{
    std::lock_guard<std::mutex> lk(mutex_);
    return depth_ > 0 && owner_ == std::this_thread::get_id();
}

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

// A second call ends the program through g_error rather than replacing a lock that may be held.
void locks_init()
{
    if (app_state.m_protect)
        g_error("file %s: line %d: assertion `%s' failed", "main", __LINE__, "m_protect == NULL");
    app_state.m_protect = std::make_unique<RecursiveLock>();
    gdk_threads_set_lock_functions(gdk_lock_enter, gdk_lock_leave);
}

ProtectLock::ProtectLock()
{
    app_state.m_protect->lock();
}

ProtectLock::~ProtectLock()
{
    unlock();
}

void ProtectLock::unlock()
{
    if (held_)
        app_state.m_protect->unlock();
    held_ = false;
}

// Saves the depth at construction so the destructor restores exactly that many levels.
ProtectRelease::ProtectRelease() : depth_(app_state.m_protect->release_all()) {}

ProtectRelease::~ProtectRelease()
{
    app_state.m_protect->reacquire(depth_);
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
