#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace core {

// A multi-producer, single-consumer queue with an optional capacity (0 = unbounded).
// It closes for the receiver once every Sender is gone and the queue is drained, and for the
// senders once the Receiver is gone. Sends block while the queue is full.
namespace detail {
template <typename T>
struct ChannelState {
  explicit ChannelState(std::size_t cap) : capacity(cap) {}
  std::mutex mutex;
  std::condition_variable_any readable;
  std::condition_variable_any writable;
  std::deque<T> items;
  std::size_t capacity;
  std::size_t senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

template <typename T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) { attach(); }
  Sender(const Sender& o) : state_(o.state_) { attach(); }
  Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(state_, o.state_);
    return *this;
  }
  ~Sender() { detach(); }

  // Blocks while the queue is full. False when the receiver is gone (or never existed) or the
  // stop token fired; the value is then dropped.
  bool send(T value, std::stop_token stop = {}) {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    auto room = [&] {
      return !state_->receiver_alive || state_->capacity == 0 || state_->items.size() < state_->capacity;
    };
    if (!state_->writable.wait(lock, stop, room)) return false;
    if (!state_->receiver_alive) return false;
    state_->items.push_back(std::move(value));
    lock.unlock();
    state_->readable.notify_one();
    return true;
  }

  // Never blocks; false when full or closed.
  bool try_send(T value) {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    if (state_->capacity != 0 && state_->items.size() >= state_->capacity) return false;
    state_->items.push_back(std::move(value));
    lock.unlock();
    state_->readable.notify_one();
    return true;
  }

  bool is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

  explicit operator bool() const { return state_ != nullptr; }

 private:
  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void detach() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      --state_->senders;
    }
    state_->readable.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& o) noexcept : state_(std::move(o.state_)) {}
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      close();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // Waits for the next value; nothing when every sender is gone and the queue is empty, or when
  // the stop token fired.
  std::optional<T> recv(std::stop_token stop = {}) {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    if (!state_->readable.wait(lock, stop, [&] { return !state_->items.empty() || state_->senders == 0; })) {
      return std::nullopt;
    }
    return pop(lock);
  }

  // Like recv, but gives up after `timeout`.
  template <typename Rep, typename Period>
  std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout, std::stop_token stop = {}) {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    if (!state_->readable.wait_for(lock, stop, timeout,
                                   [&] { return !state_->items.empty() || state_->senders == 0; })) {
      return std::nullopt;
    }
    return pop(lock);
  }

  std::optional<T> try_recv() {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    return pop(lock);
  }

  // True once every sender is gone and nothing is left to take.
  bool is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->senders == 0 && state_->items.empty();
  }

  std::size_t size() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->items.size();
  }

  // Closes the receiving end: queued values are dropped and every later send fails.
  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      state_->items.clear();
    }
    state_->writable.notify_all();
    state_.reset();
  }

 private:
  std::optional<T> pop(std::unique_lock<std::mutex>& lock) {
    if (state_->items.empty()) return std::nullopt;
    T value = std::move(state_->items.front());
    state_->items.pop_front();
    lock.unlock();
    state_->writable.notify_one();
    return value;
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity = 0) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace core
