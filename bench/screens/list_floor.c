/* The floor of the logs view's frame rate: a GTK window with a WebKitGTK view, at the
   launcher's window size, whose static page holds a bordered list of monospace rows as big as
   the logs view's and, for MS milliseconds, adds a row and scrolls to the end at every frame
   (the first row leaves as the new one comes, so the page keeps 60). Prints the frames per
   second and exits.
   usage: list-floor MS */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

static const char *kPage =
    "<!doctype html><html><head><style>"
    "body{margin:0;background:#131322;color:#f2f3f7;font:12px/16px monospace}"
    "#list{height:calc(100vh - 17rem);margin:9rem 2.5rem 0 18rem;overflow-y:auto;padding:12px;"
    "border:1px solid #37365f;border-radius:10px}"
    ".row{display:flex;gap:8px;white-space:pre-wrap;word-break:break-all}"
    "</style></head><body><div id=list></div><script>"
    "const list=document.getElementById('list');"
    "const add=(n)=>{const r=document.createElement('div');r.className='row';"
    "r.innerHTML='<span>12:00:00</span><span style=\"width:48px\"></span><div>[Render thread/INFO]: suite '+n+'</div>';"
    "list.appendChild(r);};"
    "for(let n=0;n<60;n++)add(n);"
    "setTimeout(()=>{let frames=0;const start=performance.now();"
    "const frame=(now)=>{frames++;add(60+frames);list.firstElementChild.remove();list.scrollTop=list.scrollHeight;"
    "if(now-start<%d)requestAnimationFrame(frame);else document.title='fps '+(frames*1000/(now-start)).toFixed(1);};"
    "requestAnimationFrame(frame);},1000);"
    "</script></body></html>";

static void on_title(WebKitWebView *view, GParamSpec *property, gpointer data) {
  (void)property;
  (void)data;
  const char *title = webkit_web_view_get_title(view);
  if (title && g_str_has_prefix(title, "fps ")) {
    printf("%s\n", title + 4);
    fflush(stdout);
    exit(0);
  }
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: list-floor MS\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 700);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GtkWidget *view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), NULL);
  char *page = g_strdup_printf(kPage, atoi(argv[1]));
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "about:blank");
  g_free(page);
  gtk_widget_show_all(window);
  gtk_main();
  return 1;
}
