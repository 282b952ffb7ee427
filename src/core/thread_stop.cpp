/*
 * Keeps one stop token per thread; scopes nest, each restoring on destruction the token it found
 * when it began.
 */
#include "core/thread_stop.h"

#include <utility>

namespace core {
namespace {

thread_local std::stop_token current;

}  // namespace

std::stop_token this_thread_stop_token() {
  return current;
}

ThreadStopScope::ThreadStopScope(std::stop_token token) : previous_(std::exchange(current, std::move(token))) {}

ThreadStopScope::~ThreadStopScope() {
  current = std::move(previous_);
}

}  // namespace core
