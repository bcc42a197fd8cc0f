/*
 * Resolves a host name on a helper thread so that the caller can leave before the system's
 * resolver returns. Caller and helper share ownership of one Lookup: the helper fills it under its
 * mutex and signals, while the caller waits for that signal, the deadline or a stop request. A
 * helper that loses this race goes into one shared list, from which later calls take the finished
 * threads and which JoinLingeringLookups empties.
 */
#include "Platform/Http/NameLookup.h"

#include <netdb.h>
#include <sys/socket.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace Platform::Http {
namespace {

// What one lookup thread and its caller share.
struct Lookup {
  std::mutex mutex;
  std::condition_variable_any ended;
  bool done = false;  // guarded by mutex, as is the list below
  std::vector<std::string> addresses;
};

void Run(const std::string& host, Lookup& lookup) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type the resolver could list an address once for each type, giving
  // duplicates.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::vector<std::string> addresses;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) == 0) {
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
      char text[NI_MAXHOST];
      if (::getnameinfo(entry->ai_addr, entry->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0) {
        addresses.emplace_back(text);
      }
    }
    ::freeaddrinfo(list);
  }
  // The mutex is taken only now, so the slow resolver call never holds up the caller's waking and
  // giving up.
  std::lock_guard<std::mutex> lock(lookup.mutex);
  lookup.addresses = std::move(addresses);
  lookup.done = true;
  lookup.ended.notify_all();
}

// The lookups whose callers stopped waiting, each with its thread.
class Lingering {
 public:
  ~Lingering() { JoinAll(); }

  void JoinAll() {
    std::vector<std::pair<std::thread, std::shared_ptr<Lookup>>> all;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Swapping the list out lets the joins run without mutex_, so another thread can call Keep
      // or Reap meanwhile.
      all.swap(entries_);
    }
    for (auto& [thread, lookup] : all) thread.join();
  }

  void Keep(std::thread thread, std::shared_ptr<Lookup> lookup) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.emplace_back(std::move(thread), std::move(lookup));
  }

  // Joins the threads whose lookup has ended.
  void Reap() {
    std::vector<std::thread> ended;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = entries_.begin(); it != entries_.end();) {
        bool done = false;
        {
          // This lock must end before the erase below, which may drop the last reference to the
          // Lookup and destroy its mutex.
          std::lock_guard<std::mutex> lookupLock(it->second->mutex);
          done = it->second->done;
        }
        if (done) {
          ended.push_back(std::move(it->first));
          it = entries_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (std::thread& thread : ended) thread.join();
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::thread, std::shared_ptr<Lookup>>> entries_;
};

Lingering& LingeringLookups() {
  static Lingering lingering;
  return lingering;
}

}  // namespace

LookupOutcome LookUpHost(const std::string& host, std::optional<std::chrono::steady_clock::time_point> deadline,
                         const std::stop_token& stop, std::vector<std::string>& addresses) {
  addresses.clear();
  LingeringLookups().Reap();
  const auto lookup = std::make_shared<Lookup>();
  std::thread thread;
  try {
    // The thread gets its own copies of host and the shared pointer, since it may outlive this
    // call and the caller's string.
    thread = std::thread([host, lookup] { Run(host, *lookup); });
  } catch (...) {
    return LookupOutcome::NoThread;
  }
  bool done = false;
  {
    std::unique_lock<std::mutex> lock(lookup->mutex);
    const auto ended = [&] { return lookup->done; };
    // A condition variable wait wakes on a stop request as well.
    done = deadline ? lookup->ended.wait_until(lock, stop, *deadline, ended) : lookup->ended.wait(lock, stop, ended);
    if (done) addresses = std::move(lookup->addresses);
  }
  if (!done) {
    LingeringLookups().Keep(std::move(thread), lookup);
    // A stop request wins when the deadline has passed as well.
    return stop.stop_requested() ? LookupOutcome::Cancelled : LookupOutcome::TimedOut;
  }
  // The helper sets done in its last step, so this join is short.
  thread.join();
  return addresses.empty() ? LookupOutcome::NotFound : LookupOutcome::Found;
}

void JoinLingeringLookups() { LingeringLookups().JoinAll(); }

}  // namespace Platform::Http
