#include "shell/file_drops.hpp"

namespace orvelle::shell {
namespace {

Json position(gint x, gint y) { return Json{{"x", x}, {"y", y}}; }

}  // namespace

std::vector<std::string> local_paths_of(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const auto& uri : uris) {
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
    // A file of another machine would otherwise pass for the local file of the same path.
    bool local = host == nullptr || *host == '\0' || g_strcmp0(host, "localhost") == 0 ||
                 g_strcmp0(host, g_get_host_name()) == 0;
    if (path != nullptr && local) paths.emplace_back(path);
    g_free(path);
    g_free(host);
  }
  return paths;
}

void FileDrops::attach(WebKitWebView* view) {
  GtkWidget* widget = GTK_WIDGET(view);
  g_signal_connect(widget, "drag-data-received", G_CALLBACK(&FileDrops::on_data), this);
  g_signal_connect(widget, "drag-motion", G_CALLBACK(&FileDrops::on_motion), this);
  g_signal_connect(widget, "drag-leave", G_CALLBACK(&FileDrops::on_leave), this);
  g_signal_connect(widget, "drag-drop", G_CALLBACK(&FileDrops::on_drop), this);
}

// The data arrives once, as the drag enters (WebKit asks for it): that is the enter event.
void FileDrops::on_data(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* data, guint, guint,
                        gpointer self) {
  auto& drops = *static_cast<FileDrops*>(self);
  if (!drops.paths_.empty()) return;
  std::vector<std::string> uris;
  if (gchar** list = gtk_selection_data_get_uris(data)) {
    for (gchar** uri = list; *uri != nullptr; ++uri) uris.emplace_back(*uri);
    g_strfreev(list);
  }
  drops.paths_ = local_paths_of(uris);
  if (drops.paths_.empty()) return;
  drops.events_.emit(kDragEnter, Json{{"paths", drops.paths_}, {"position", position(x, y)}});
}

gboolean FileDrops::on_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer self) {
  auto& drops = *static_cast<FileDrops*>(self);
  if (drops.pending_leave_ != 0) {
    // GTK leaves and re-enters on every crossing of a child; one drag stays one drag.
    g_source_remove(drops.pending_leave_);
    drops.pending_leave_ = 0;
  }
  if (!drops.paths_.empty()) drops.events_.emit(kDragOver, Json{{"position", position(x, y)}});
  return FALSE;  // WebKit still handles the drag for the page
}

// GTK sends leave before drop: the leave waits one turn of the loop so that a drop can
// cancel it.
void FileDrops::on_leave(GtkWidget*, GdkDragContext*, guint, gpointer self) {
  auto& drops = *static_cast<FileDrops*>(self);
  if (drops.paths_.empty() || drops.pending_leave_ != 0) return;
  drops.pending_leave_ = g_idle_add(&FileDrops::leave_later, self);
}

gboolean FileDrops::leave_later(gpointer self) {
  auto& drops = *static_cast<FileDrops*>(self);
  drops.pending_leave_ = 0;
  drops.paths_.clear();
  drops.events_.emit(kDragLeave, Json(nullptr));
  return G_SOURCE_REMOVE;
}

gboolean FileDrops::on_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer self) {
  auto& drops = *static_cast<FileDrops*>(self);
  if (drops.pending_leave_ != 0) {
    g_source_remove(drops.pending_leave_);
    drops.pending_leave_ = 0;
  }
  if (!drops.paths_.empty())
    drops.events_.emit(kDragDrop, Json{{"paths", drops.paths_}, {"position", position(x, y)}});
  drops.paths_.clear();
  return FALSE;
}

}  // namespace orvelle::shell
