#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace core {

// A broadcast channel over a ring of fixed capacity: every value sent reaches every receiver that
// was subscribed when it was sent. Each receiver keeps its own position; one that falls more than
// `capacity` values behind loses the oldest, is told how many once, and continues with the oldest
// value still held. Receivers see "closed" once every sender is gone and they have taken every
// held value.
namespace detail {
template <typename T>
struct BroadcastState {
  explicit BroadcastState(std::size_t cap) : capacity(cap == 0 ? 1 : cap) {}
  std::mutex mutex;
  std::condition_variable_any readable;
  std::deque<T> ring;      // the held values, oldest first
  std::uint64_t tail = 0;  // sequence number the next value gets
  std::size_t capacity;
  std::size_t senders = 0;
  std::size_t receivers = 0;

  std::uint64_t oldest() const { return tail - ring.size(); }
};
}  // namespace detail

// What a receive gives: a value, the count of lost values, "closed", or "empty" (nothing yet:
// try_recv found nothing, a timed wait ran out or the stop token fired).
template <typename T>
class BroadcastRecv {
 public:
  enum class Kind { value, lagged, closed, empty };

  static BroadcastRecv of(T v) { return BroadcastRecv(std::move(v)); }
  static BroadcastRecv lagged(std::uint64_t missed) { return BroadcastRecv(Kind::lagged, missed); }
  static BroadcastRecv closed() { return BroadcastRecv(Kind::closed, 0); }
  static BroadcastRecv empty() { return BroadcastRecv(Kind::empty, 0); }

  Kind kind() const { return kind_; }
  bool has_value() const { return kind_ == Kind::value; }
  bool is_lagged() const { return kind_ == Kind::lagged; }
  bool is_closed() const { return kind_ == Kind::closed; }
  bool is_empty() const { return kind_ == Kind::empty; }
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  std::uint64_t missed() const { return missed_; }

 private:
  // A result without a value never moves an empty optional: GCC 12 then takes the moved-from
  // variant's string for uninitialised once the whole receive is inlined.
  explicit BroadcastRecv(T v) : kind_(Kind::value), value_(std::move(v)), missed_(0) {}
  BroadcastRecv(Kind k, std::uint64_t missed) : kind_(k), missed_(missed) {}
  Kind kind_;
  std::optional<T> value_;
  std::uint64_t missed_;
};

template <typename T>
class BroadcastReceiver {
 public:
  BroadcastReceiver() = default;
  BroadcastReceiver(const BroadcastReceiver&) = delete;
  BroadcastReceiver& operator=(const BroadcastReceiver&) = delete;
  BroadcastReceiver(BroadcastReceiver&& o) noexcept : state_(std::move(o.state_)), next_(o.next_) {}
  BroadcastReceiver& operator=(BroadcastReceiver&& o) noexcept {
    if (this != &o) {
      detach();
      state_ = std::move(o.state_);
      next_ = o.next_;
    }
    return *this;
  }
  ~BroadcastReceiver() { detach(); }

  // Waits for the next result; "empty" only when the stop token fired.
  BroadcastRecv<T> recv(std::stop_token stop = {}) {
    if (!state_) return BroadcastRecv<T>::closed();
    std::unique_lock lock(state_->mutex);
    if (!state_->readable.wait(lock, stop, [&] { return ready(); })) return BroadcastRecv<T>::empty();
    return take();
  }

  // Like recv, but gives "empty" after `timeout`.
  template <typename Rep, typename Period>
  BroadcastRecv<T> recv_for(std::chrono::duration<Rep, Period> timeout, std::stop_token stop = {}) {
    if (!state_) return BroadcastRecv<T>::closed();
    std::unique_lock lock(state_->mutex);
    if (!state_->readable.wait_for(lock, stop, timeout, [&] { return ready(); })) return BroadcastRecv<T>::empty();
    return take();
  }

  // Never waits.
  BroadcastRecv<T> try_recv() {
    if (!state_) return BroadcastRecv<T>::closed();
    std::unique_lock lock(state_->mutex);
    if (!ready()) return BroadcastRecv<T>::empty();
    return take();
  }

  // A second receiver at the tail: it sees only values sent from now on.
  BroadcastReceiver resubscribe() const { return BroadcastReceiver(state_); }

 private:
  template <typename>
  friend class BroadcastSender;

  explicit BroadcastReceiver(std::shared_ptr<detail::BroadcastState<T>> s) : state_(std::move(s)) {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->receivers;
    next_ = state_->tail;
  }

  // Called with the lock held.
  bool ready() const { return next_ < state_->tail || state_->senders == 0; }

  BroadcastRecv<T> take() {
    const std::uint64_t oldest = state_->oldest();
    if (next_ < oldest) {
      const std::uint64_t missed = oldest - next_;
      next_ = oldest;
      return BroadcastRecv<T>::lagged(missed);
    }
    if (next_ < state_->tail) {
      T copy = state_->ring[static_cast<std::size_t>(next_ - oldest)];
      ++next_;
      return BroadcastRecv<T>::of(std::move(copy));
    }
    return BroadcastRecv<T>::closed();
  }

  void detach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    --state_->receivers;
    state_.reset();
  }

  std::shared_ptr<detail::BroadcastState<T>> state_;
  std::uint64_t next_ = 0;
};

template <typename T>
class BroadcastSender {
 public:
  BroadcastSender() = default;
  BroadcastSender(const BroadcastSender& o) : state_(o.state_) { attach(); }
  BroadcastSender(BroadcastSender&& o) noexcept : state_(std::move(o.state_)) {}
  BroadcastSender& operator=(BroadcastSender o) noexcept {
    std::swap(state_, o.state_);
    return *this;
  }
  ~BroadcastSender() { reset(); }

  // Sends to every current receiver; never blocks. False when nobody is subscribed (the value is
  // then dropped).
  bool send(T value) {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->receivers == 0) return false;
      if (state_->ring.size() == state_->capacity) state_->ring.pop_front();
      state_->ring.push_back(std::move(value));
      ++state_->tail;
    }
    state_->readable.notify_all();
    return true;
  }

  BroadcastReceiver<T> subscribe() const { return BroadcastReceiver<T>(state_); }

  std::size_t receiver_count() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->receivers;
  }

  // Gives up this sending end (as its destruction would).
  void reset() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      --state_->senders;
    }
    state_->readable.notify_all();
    state_.reset();
  }

  explicit operator bool() const { return state_ != nullptr; }

 private:
  template <typename U>
  friend std::pair<BroadcastSender<U>, BroadcastReceiver<U>> make_broadcast(std::size_t);

  explicit BroadcastSender(std::shared_ptr<detail::BroadcastState<T>> s) : state_(std::move(s)) { attach(); }

  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }

  std::shared_ptr<detail::BroadcastState<T>> state_;
};

// A broadcast channel holding up to `capacity` values, with its first sender and receiver.
template <typename T>
std::pair<BroadcastSender<T>, BroadcastReceiver<T>> make_broadcast(std::size_t capacity) {
  auto state = std::make_shared<detail::BroadcastState<T>>(capacity);
  BroadcastSender<T> tx(state);
  BroadcastReceiver<T> rx = tx.subscribe();
  return {std::move(tx), std::move(rx)};
}

}  // namespace core
