/*
 * Turns the framework's context-free calls into work on one bound session: reports become events
 * and may then mark the session finished, questions return a number. A callback that needs the
 * session loads the shared pointer once and keeps that local copy, so a rebinding midway cannot
 * mix two contexts within one call.
 */
#include "helper/callbacks.h"

#include <atomic>

#include "framework/win_sparkle_bridge.h"
#include "helper/installer_win.h"
#include "helper/live.h"
#include "helper/offer_access.h"

namespace orvo::helper {
namespace {

// Atomic because binding and callbacks may run on different threads; the default ordering also
// makes what was written to the context before the store visible to the callback that loads it. It
// owns nothing, so the context must outlive any callback still using it.
std::atomic<Context*> bound{nullptr};

}  // namespace

void bindCallbacks(Context* context) noexcept {
  bound.store(context);
}

int authorizedNow() {
  Context* const context = bound.load();
  return context == nullptr ? 0 : authorized(*context);
}

int canShutdown() {
  return authorizedNow();
}

void found() {
  Context* const context = bound.load();
  if (context != nullptr && authorized(*context) == 1) {
    emitOffer(*context, orvo::kStateAvailable, orvo::kDetailVerified);
  }
}

void current() {
  Context* const context = bound.load();
  if (context == nullptr) {
    return;
  }
  emitPlain(*context, orvo::kStateUpToDate, orvo::kDetailVerified);
  finish(*context);
}

void failed() {
  Context* const context = bound.load();
  if (context == nullptr) {
    return;
  }
  emitPlain(*context, orvo::kStateError, orvo::kDetailFrameworkError);
  finish(*context);
}

void dismissed() {
  Context* const context = bound.load();
  if (context == nullptr) {
    return;
  }
  finish(*context);
}

void shutdownRequested() {}

void headlessStatus(int status) {
  Context* const context = bound.load();
  if (context == nullptr) {
    return;
  }
  switch (status) {
    case orvo::framework::kStatusUpdateFound:
      if (authorized(*context) == 1) {
        emitOffer(*context, orvo::kStateAvailable, orvo::kDetailVerified);
      }
      // Reached with or without authorization: a check-only run ends here even when no event went
      // out, while an install run stays open for the download.
      if (!context->installRequested) {
        finish(*context);
      }
      return;
    case orvo::framework::kStatusDownloadBegins:
      emitOffer(*context, orvo::kStateDownloading, orvo::kDetailVerified);
      return;
    case orvo::framework::kStatusNoUpdate:
      emitPlain(*context, orvo::kStateUpToDate, orvo::kDetailVerified);
      finish(*context);
      return;
    default:
      emitPlain(*context, orvo::kStateError, orvo::kDetailFrameworkError);
      finish(*context);
      return;
  }
}

void downloadProgress(unsigned long long received, unsigned long long total, int kind) {
  Context* const context = bound.load();
  if (context == nullptr) {
    return;
  }
  // Evaluated left to right, so the null test must stay ahead of `readClosed`, which is handed the
  // block pointer.
  if (!live(*context) || !context->installRequested || context->finished.load() ||
      context->block == nullptr || orvo::readClosed(context->block) != 0) {
    return;
  }
  orvo::publishProgress(context->block, received, total, kind);
}

int downloaded(const wchar_t* path) {
  Context* const context = bound.load();
  return context == nullptr ? kDownloadRefused : verifyDownload(*context, path);
}

int runInstaller(const wchar_t* path) {
  Context* const context = bound.load();
  return context == nullptr ? kInstallerRefused : startInstaller(*context, path);
}

}  // namespace orvo::helper
