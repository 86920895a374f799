// Messages and queues: one queue per thread, created on the thread's first use.
//
// Posting works from any thread. SendMessageW on the window's own thread calls its procedure
// directly; across threads it queues the call for the owning thread and waits, serving the
// sends other threads make to the waiting thread meanwhile (so two threads sending to each
// other do not deadlock). A queue's thread serves incoming sends inside GetMessageW,
// PeekMessageW, WaitMessage and its own cross-thread sends.
//
// Order of what GetMessageW returns: incoming sends are served first (never returned), then
// posted messages in posting order, then WM_QUIT once PostQuitMessage was called, then due
// timers (see timer.h). A queue waits on an eventfd; other descriptors (an X11 display) can
// join the wait with WatchDescriptor.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/win/win_messages.h"
#include "platform/win/win_types.h"

namespace sarnovel::platform {

// FALSE with kErrorInvalidWindowHandle for an unknown window. A null window posts to the
// calling thread's queue. A queue holds at most 10,000 posted messages: beyond that the post
// fails with kErrorNotEnoughQuota and the caller still owns whatever the message points to.
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// FALSE with kErrorInvalidThreadId when the thread has no queue; the same limit applies.
BOOL PostThreadMessageW(DWORD thread_id, UINT msg, WPARAM wparam, LPARAM lparam);
// Replaces the per-queue limit of posted messages (0 restores 10,000). Process-wide.
void SetPostedMessageLimitForTesting(size_t limit);

// 0 with kErrorInvalidWindowHandle for an unknown window, or when the owning thread ended or
// destroyed the window before serving the call.
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Like SendMessageW, but gives up after `timeout_ms` (0 with kErrorTimeout) when the owning
// thread has not begun to serve the call. A call that has begun is waited for, so a buffer the
// message points to is never written after this returns. SMTO_BLOCK: serve no incoming sends
// while waiting. Returns nonzero on success.
LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT flags, UINT timeout_ms,
                            DWORD_PTR* result);

// Blocks until a message is available. 0 for WM_QUIT, -1 for an invalid filter window, 1
// otherwise. `hwnd` (non-null) keeps only messages for that window and its children;
// min/max (both 0: all) keep only that message range; WM_QUIT always passes.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT min, UINT max);
// Non-blocking form: TRUE when a message was found; PM_REMOVE removes it.
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT min, UINT max, UINT remove_flags);
// Blocks until the queue has something new (a post, a send served, a timer due, a watched
// descriptor ready).
BOOL WaitMessage();
// Does nothing: characters are produced by the input backend. Kept for familiar loops.
BOOL TranslateMessage(const MSG* msg);
// Calls the window procedure (or the TIMERPROC of a WM_TIMER that carries one). Messages for
// windows of other threads are not dispatched (result 0).
LRESULT DispatchMessageW(const MSG* msg);
void PostQuitMessage(int exit_code);

// Runs the message filters of every MessageLoop running on this thread, innermost first;
// TRUE when one consumed the message.
BOOL CallMsgFilterW(MSG* msg, int code);

// The descriptor that becomes readable when this thread's queue has something new. Poll it
// together with others, then call PeekMessageW.
int GetQueueWakeFd();

// Adds a descriptor to this thread's waits: when poll reports it readable, `on_ready` runs on
// this thread (typically reading events and posting messages), inside GetMessageW's and
// WaitMessage's waits and at every PeekMessageW. Remove before closing the fd.
void WatchDescriptor(int fd, std::function<void()> on_ready);
void UnwatchDescriptor(int fd);

// Wakes every queue in the process (used when a fake clock moves).
void WakeAllQueues();

}  // namespace sarnovel::platform
