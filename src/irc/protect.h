#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

// A mutex the holding thread may take again. Unlike std::recursive_mutex it can be
// given up entirely while a dialog waits, whatever depth the caller had reached, so
// the connection thread is never blocked behind a question on screen.
class RecursiveLock
{
  public:
    void lock();
    void unlock();
    // Releases every level this thread holds and returns how many there were.
    unsigned release_all();
    // Takes the lock again to the depth release_all returned.
    void reacquire(unsigned depth);
    bool held_by_current_thread();

  private:
    std::mutex mutex_;
    std::condition_variable free_;
    std::thread::id owner_;
    unsigned depth_ = 0;
};

// m_protect guards protocol and conversation state. Order: m_protect, then GDK.
class ProtectLock
{
  public:
    ProtectLock();
    ~ProtectLock();
    void unlock();
    ProtectLock(const ProtectLock &) = delete;
    ProtectLock &operator=(const ProtectLock &) = delete;

  private:
    bool held_ = true;
};

// Gives m_protect up while a dialog waits for the user, then takes it back.
class ProtectRelease
{
  public:
    ProtectRelease();
    ~ProtectRelease();
    ProtectRelease(const ProtectRelease &) = delete;
    ProtectRelease &operator=(const ProtectRelease &) = delete;

  private:
    unsigned depth_;
};
