// The framework's reports, turned into events for the parent. Each callback runs on one of the
// framework's threads, emits at most one event, and decides whether the session is over by setting
// `finished` (the event first, so that it is stored before the session can end). None of them
// lets a failure escape: they only call operations that report by value.
//
//   callback           condition                   event (version, build)     finished
//   found              authorized                  available/verified (offer) unchanged
//   current            -                           up_to_date/verified        set
//   failed             -                           error/framework_error      set
//   dismissed          -                           -                          set
//   shutdownRequested  -                           -                          unchanged
//   headlessStatus 0   the event when authorized   available/verified (offer) set in mode "1"
//   headlessStatus 1   -                           downloading/verified (offer) unchanged
//   headlessStatus 2   -                           up_to_date/verified        set
//   other statuses     -                           error/framework_error      set
//
// `downloadProgress` publishes a report into the block's progress area only in mode "2", while the
// parent is there and the session is running; the block's own rules decide whether it is accepted.
//
// Part of the helper's single translation unit: internal linkage. Needs helper_state.h, live.h,
// offer_access.h.
#pragma once

#include "framework/win_sparkle_bridge.h"
#include "helper/helper_state.h"
#include "helper/live.h"
#include "helper/offer_access.h"

namespace {

void emitOffer(const char* state, const char* detail) {
  orvo::emit(shared, state, detail, version.c_str(), build.c_str());
}

void emitPlain(const char* state, const char* detail) {
  orvo::emit(shared, state, detail, "", "");
}

void finish() {
  finished.store(true);
}

int canShutdown() {
  return authorized();
}

void found() {
  if (authorized() == 1) {
    emitOffer(orvo::kStateAvailable, orvo::kDetailVerified);
  }
}

void current() {
  emitPlain(orvo::kStateUpToDate, orvo::kDetailVerified);
  finish();
}

void failed() {
  emitPlain(orvo::kStateError, orvo::kDetailFrameworkError);
  finish();
}

void dismissed() {
  finish();
}

void shutdownRequested() {}

void headlessStatus(int status) {
  switch (status) {
    case orvo::framework::kStatusUpdateFound:
      if (authorized() == 1) {
        emitOffer(orvo::kStateAvailable, orvo::kDetailVerified);
      }
      if (!installRequested) {
        finish();
      }
      return;
    case orvo::framework::kStatusDownloadBegins:
      emitOffer(orvo::kStateDownloading, orvo::kDetailVerified);
      return;
    case orvo::framework::kStatusNoUpdate:
      emitPlain(orvo::kStateUpToDate, orvo::kDetailVerified);
      finish();
      return;
    default:
      emitPlain(orvo::kStateError, orvo::kDetailFrameworkError);
      finish();
      return;
  }
}

void downloadProgress(unsigned long long received, unsigned long long total, int kind) {
  if (!live() || !installRequested || finished.load() || shared == nullptr ||
      orvo::readClosed(shared) != 0) {
    return;
  }
  orvo::publishProgress(shared, received, total, kind);
}

}  // namespace
