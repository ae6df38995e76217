#include "host/gtk/main_executor.h"

#include <glib.h>

#include "common/log.h"

#include <cstdio>
#include <exception>

namespace vedided::host::gtk {

struct GlibMainExecutor::Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> items;
  bool scheduled = false;  // a drain source is attached and has not finished
  bool closed = false;
};

namespace {

using Queue = GlibMainExecutor::Queue;

void attach_drain(const std::shared_ptr<Queue>& queue);

// Runs the first queued function. When more are waiting, a fresh source is attached for them
// first, so that a nested main loop inside the function (a modal dialog) keeps them flowing.
gboolean drain(gpointer data) {
  const std::shared_ptr<Queue>& queue = *static_cast<std::shared_ptr<Queue>*>(data);
  std::function<void()> fn;
  bool more = false;
  {
    std::lock_guard<std::mutex> lock(queue->mutex);
    if (queue->closed || queue->items.empty()) {
      queue->scheduled = false;
      return G_SOURCE_REMOVE;
    }
    fn = std::move(queue->items.front());
    queue->items.pop_front();
    more = !queue->items.empty();
    if (!more) queue->scheduled = false;
  }
  if (more) attach_drain(queue);
  try {
    fn();
  } catch (const std::exception& e) {
    log::error_line(std::string("[Vedided] main-thread task failed: ") + e.what());
  } catch (...) {
    log::error_line("[Vedided] main-thread task failed");
  }
  return G_SOURCE_REMOVE;
}

void release(gpointer data) { delete static_cast<std::shared_ptr<Queue>*>(data); }

void attach_drain(const std::shared_ptr<Queue>& queue) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, drain, new std::shared_ptr<Queue>(queue), release);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace

GlibMainExecutor::GlibMainExecutor()
    : queue_(std::make_shared<Queue>()), main_thread_(std::this_thread::get_id()) {}

GlibMainExecutor::~GlibMainExecutor() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    queue_->closed = true;
    dropped.swap(queue_->items);
  }
  // `dropped` is destroyed here, on the thread that owns the executor.
}

void GlibMainExecutor::post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    if (queue_->closed) return;
    queue_->items.push_back(std::move(fn));
    if (queue_->scheduled) return;
    queue_->scheduled = true;
  }
  attach_drain(queue_);
}

}  // namespace vedided::host::gtk
