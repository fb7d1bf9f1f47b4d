/*
 * Queues function pointers and runs them in batches, using pairs of lists selected by queued_.
 * Adding goes to the queued side; update flips the index and runs the other side, so a call queued
 * by a running one does not lengthen the loop. Changes to the queued side are followed by recount,
 * which lets empty() answer from pending_ without touching the lists.
 */
#include "engine/misc/callbacks.h"

namespace OV {

void Callbacks::recount() {
  pending_.store(plain_[queued_].elms() + user_[queued_].elms(), std::memory_order_release);
}

void Callbacks::add(Callback func) {
  if (!func) return;
  queuedPlain().add(func);
  recount();
}

void Callbacks::add(void (*func)(void*), void* user) {
  if (!func) return;
  queuedUser().add(CallbackUser{func, user});
  recount();
}

void Callbacks::swapLists() {
  queued_ ^= 1;
  recount();
}

void Callbacks::runProcessing() {
  Memc<Callback>& plain = plain_[queued_ ^ 1];
  Memc<CallbackUser>& user = user_[queued_ ^ 1];
  for (int i = 0; i < plain.elms(); ++i) plain[i]();
  plain.clear();
  for (int i = 0; i < user.elms(); ++i)
    if (user[i].func) user[i].func(user[i].user);  // null: removed while the list ran
  user.clear();
}

void Callbacks::removeUser(const void* user) {
  Memc<CallbackUser>& q = queuedUser();
  // Going backwards, any element that a removal moves has already been checked.
  for (int i = q.elms() - 1; i >= 0; --i)
    if (q[i].user == user) q.remove(i, true);
  // The list being run keeps its length: its loop goes on by index.
  Memc<CallbackUser>& running = user_[queued_ ^ 1];
  for (int i = 0; i < running.elms(); ++i)
    if (running[i].user == user) running[i].func = nullptr;
  recount();
}

void Callbacks::del() {
  for (int i = 0; i < 2; ++i) {
    plain_[i].del();
    user_[i].del();
  }
  recount();
}

void Callbacks::update() {
  if (empty()) return;
  swapLists();
  runProcessing();
}

void ThreadSafeCallbacks::add(Callback func) {
  if (!func) return;
  RecursiveLockGuard guard(lock_);
  Callbacks::add(func);
}

void ThreadSafeCallbacks::add(void (*func)(void*), void* user) {
  if (!func) return;
  RecursiveLockGuard guard(lock_);
  Callbacks::add(func, user);
}

void ThreadSafeCallbacks::remove(void (*func)(void*), void* user) {
  if (!func) return;
  RecursiveLockGuard guard(lock_);
  // A call already swapped to the processed side is not looked for here and still runs.
  Memc<CallbackUser>& q = queuedUser();
  for (int i = q.elms() - 1; i >= 0; --i)
    if (q[i].func == func && q[i].user == user) q.remove(i, true);
  recount();
}

void ThreadSafeCallbacks::update() {
  if (empty()) return;  // without the lock: a call queued right now waits for the next frame
  {
    RecursiveLockGuard guard(lock_);
    swapLists();
  }
  // Runs with the lock released, so other threads can queue calls meanwhile; those go to the other
  // lists.
  runProcessing();
}

}  // namespace OV
