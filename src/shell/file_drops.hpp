// Files dragged onto the window reach the page with their local paths as the events
// "shell://drag-enter" {paths, position}, "shell://drag-over" {position},
// "shell://drag-drop" {paths, position} and "shell://drag-leave" (the page's own DOM
// drop event never carries paths). A drag without any local file gives no event.
#pragma once
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "core/events.hpp"

namespace orvelle::shell {

inline constexpr std::string_view kDragEnter = "shell://drag-enter";
inline constexpr std::string_view kDragOver = "shell://drag-over";
inline constexpr std::string_view kDragDrop = "shell://drag-drop";
inline constexpr std::string_view kDragLeave = "shell://drag-leave";

// The local paths of a text/uri-list; other addresses are skipped.
std::vector<std::string> local_paths_of(const std::vector<std::string>& uris);

class FileDrops {
 public:
  explicit FileDrops(EventSink& events) : events_(events) {}
  void attach(WebKitWebView* view);

 private:
  static void on_data(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* data, guint, guint,
                      gpointer self);
  static gboolean on_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer self);
  static void on_leave(GtkWidget*, GdkDragContext*, guint, gpointer self);
  static gboolean on_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer self);
  static gboolean leave_later(gpointer self);

  EventSink& events_;
  std::vector<std::string> paths_;  // of the drag in progress; empty when none carries files
  guint pending_leave_ = 0;
};

}  // namespace orvelle::shell
