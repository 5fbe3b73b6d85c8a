#pragma once
#include <webkit2/webkit2.h>

#include "community/picture_service.hpp"
#include "core/tasks.hpp"
#include "shell/main_loop_queue.hpp"

namespace orvelle::shell {

// The page's pictures at "/picture": each community picture scaled to the box the page asks
// for, fetched and decoded off the main thread; the answer reaches the page through `queue`.
struct PictureRoute {
  MainLoopQueue& queue;
  PictureService service;
  JoinedTasks tasks;
};

// Once the main loop has ended: every picture's work ends before the process does.
void stop_pictures(PictureRoute& pictures);

// Serves the embedded interface files on the app scheme with their content types, and the
// pictures; anything else answers 404.
void register_app_scheme(WebKitWebContext* context, PictureRoute& pictures);

}  // namespace orvelle::shell
