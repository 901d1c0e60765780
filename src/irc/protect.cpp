/*
 * Builds a reentrant lock from a plain mutex, a condition variable, an owner id and a depth
 * counter, and two scoped guards over irc_state.m_protect. ProtectLock holds the lock for a scope.
 * ProtectRelease drops every level the thread holds and restores the same depth when it ends. The
 * inner mutex_ is held only for the short span of each call, never while the guarded work runs.
 */
#include "irc/protect.h"

#include "irc/irc_state.h"

#include <glib.h>

void RecursiveLock::lock()
{
    std::unique_lock<std::mutex> lk(mutex_);
    const auto me = std::this_thread::get_id();
    if (depth_ > 0 && owner_ == me) {
        ++depth_;
        return;
    }
    // Another thread owns the lock, so this waits until that thread's depth falls to zero. The
    // predicate form also absorbs spurious wakeups.
    free_.wait(lk, [this] { return depth_ == 0; });
    owner_ = me;
    depth_ = 1;
}

void RecursiveLock::unlock()
{
    std::lock_guard<std::mutex> lk(mutex_);
    g_assert(depth_ > 0 && owner_ == std::this_thread::get_id());
    if (--depth_ == 0) {
        owner_ = std::thread::id();
        free_.notify_one();
    }
}

unsigned RecursiveLock::release_all()
{
    std::lock_guard<std::mutex> lk(mutex_);
    // A thread that does not hold the lock gets 0, which reacquire treats as nothing to take back.
    // On such a thread a ProtectRelease does nothing when it starts and nothing when it ends.
    if (depth_ == 0 || owner_ != std::this_thread::get_id())
        return 0;
    unsigned depth = depth_;
    depth_ = 0;
    owner_ = std::thread::id();
    free_.notify_one();
    return depth;
}

void RecursiveLock::reacquire(unsigned depth)
{
    if (depth == 0)
        return;
    std::unique_lock<std::mutex> lk(mutex_);
    free_.wait(lk, [this] { return depth_ == 0; });
    owner_ = std::this_thread::get_id();
    // The whole depth comes back at once. A thread released at depth 3 owns the lock again at
    // depth 3, so its three pending unlock calls still balance.
    depth_ = depth;
}

bool RecursiveLock::held_by_current_thread()
{
    std::lock_guard<std::mutex> lk(mutex_);
    return depth_ > 0 && owner_ == std::this_thread::get_id();
}

ProtectLock::ProtectLock()
{
    irc_state.m_protect->lock();
}

ProtectLock::~ProtectLock()
{
    unlock();
}

void ProtectLock::unlock()
{
    // held_ keeps the destructor from releasing a second time after an explicit unlock().
    if (held_)
        irc_state.m_protect->unlock();
    held_ = false;
}

ProtectRelease::ProtectRelease() : depth_(irc_state.m_protect->release_all()) {}

ProtectRelease::~ProtectRelease()
{
    irc_state.m_protect->reacquire(depth_);
}
