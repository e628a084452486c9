// The framework's callbacks: its reports turned into events for the parent, and its questions
// answered. The framework calls them with no context argument, so they reach the run's context
// through one pointer, set by `bindCallbacks` before any of them can run: once per run in the
// helper (by the session driver, before it hands a callback to the framework), once per case in
// unit tests. A callback called while no context is bound does nothing and gives its refusal
// answer (0, or -1 for `runInstaller`).
//
// Each callback runs on one of the framework's threads, emits at most one event, and decides
// whether the session is over by setting `finished` (the event first, so that it is stored before
// the session can end). None of them lets a failure escape.
//
//   callback           condition                   event (version, build)       finished
//   found              authorized                  available/verified (offer)   unchanged
//   current            -                           up_to_date/verified          set
//   failed             -                           error/framework_error        set
//   dismissed          -                           -                            set
//   shutdownRequested  -                           -                            unchanged
//   headlessStatus 0   the event when authorized   available/verified (offer)   set in mode "1"
//   headlessStatus 1   -                           downloading/verified (offer) unchanged
//   headlessStatus 2   -                           up_to_date/verified          set
//   other statuses     -                           error/framework_error        set
//
// `authorizedNow` and `canShutdown` answer `authorized` (offer_access.h). `downloadProgress`
// publishes a report into the block's progress area only in mode "2", while the parent is there
// and the session is running; the block's own rules decide whether it is accepted.
// `downloaded` and `runInstaller` are the installer hand-off (installer_win.h).
#pragma once

#include "helper/context.h"

namespace orvo::helper {

// Binds the context every callback uses from now on; null unbinds.
void bindCallbacks(Context* context) noexcept;

int authorizedNow();
int canShutdown();
void found();
void current();
void failed();
void dismissed();
void shutdownRequested();
void headlessStatus(int status);
void downloadProgress(unsigned long long received, unsigned long long total, int kind);
int downloaded(const wchar_t* path);
int runInstaller(const wchar_t* path);

}  // namespace orvo::helper
