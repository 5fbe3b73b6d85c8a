/*
 * Filters the view's context menu just before it opens, editing the menu WebKit built in place.
 * Each entry is judged by its stock action, separators are kept only where they still divide
 * something, and a menu left empty is suppressed.
 */
#include "shell/context_menu.hpp"

namespace orvelle::shell {
namespace {

bool is_editing(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    // Custom entries and stock actions not listed above end here and are removed.
    default:
      return false;
  }
}

// Keeps the editing entries, and a separator only between two groups of them.
void keep_editing(WebKitContextMenu* menu) {
  // Iterates over a copy, since removing an item changes the menu's own list.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  WebKitContextMenuItem* pending_separator = nullptr;
  bool entry_before = false;
  for (GList* i = items; i != nullptr; i = i->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
    if (webkit_context_menu_item_is_separator(item)) {
      // A separator is dropped at the top or right after another kept one; otherwise it waits for
      // an editing entry to follow. Cut, separator, Reload, separator, Select All becomes Cut,
      // separator, Select All.
      if (pending_separator != nullptr || !entry_before) webkit_context_menu_remove(menu, item);
      else pending_separator = item;
    } else if (is_editing(webkit_context_menu_item_get_stock_action(item))) {
      pending_separator = nullptr;
      entry_before = true;
    } else {
      webkit_context_menu_remove(menu, item);
    }
  }
  // No editing entry followed this separator, so it would end the menu.
  if (pending_separator != nullptr) webkit_context_menu_remove(menu, pending_separator);
  g_list_free(items);
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  keep_editing(menu);
  // TRUE: nothing is left to show, so no menu opens.
  return webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace

void keep_context_menu_to_editing(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace orvelle::shell
