/* Starts a program and prints the milliseconds until the screen first shows at least N
   pixels of one colour, then stops the program (SIGTERM) and waits for it.
   With --settle MS it then waits MS more and prints, a line each, the resident and
   proportional memory (kB) of the program and of the web view's processes it started:
   "memory launcher|web|network|other RSS PSS".
   usage: first-pixels [--settle MS] RRGGBB N TIMEOUT_MS -- program [args...] */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

static long count_colour(Display *d, Window root, int w, int h, unsigned long rgb) {
  XImage *img = XGetImage(d, root, 0, 0, w, h, AllPlanes, ZPixmap);
  if (!img) return 0;
  long n = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      if ((XGetPixel(img, x, y) & 0xffffff) == rgb) n++;
  XDestroyImage(img);
  return n;
}

static int parent_of(int pid) {
  char path[64], buf[512];
  snprintf(path, sizeof path, "/proc/%d/stat", pid);
  FILE *f = fopen(path, "r");
  if (!f) return -1;
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  /* The name may hold spaces and parentheses: the state and the parent follow the last ')'. */
  char *end = strrchr(buf, ')');
  int ppid = -1;
  if (!end || sscanf(end + 1, " %*c %d", &ppid) != 1) return -1;
  return ppid;
}

static const char *kind_of(int pid, int root) {
  if (pid == root) return "launcher";
  char path[64], name[64] = "";
  snprintf(path, sizeof path, "/proc/%d/comm", pid);
  FILE *f = fopen(path, "r");
  if (f) {
    if (!fgets(name, sizeof name, f)) name[0] = 0;
    fclose(f);
  }
  if (strncmp(name, "WebKitWebProces", 15) == 0) return "web";
  if (strncmp(name, "WebKitNetworkPr", 15) == 0) return "network";
  return "other";
}

static void add_memory(int pid, long *rss, long *pss) {
  char path[64], line[256];
  snprintf(path, sizeof path, "/proc/%d/smaps_rollup", pid);
  FILE *f = fopen(path, "r");
  if (!f) return;
  long kb;
  while (fgets(line, sizeof line, f)) {
    if (sscanf(line, "Rss: %ld kB", &kb) == 1) *rss += kb;
    else if (sscanf(line, "Pss: %ld kB", &kb) == 1) *pss += kb;
  }
  fclose(f);
}

/* The program and every process below it, summed by kind. */
static void print_memory(int root) {
  static const char *kinds[] = {"launcher", "web", "network", "other"};
  long rss[4] = {0}, pss[4] = {0};
  int tree[4096], count = 0;
  tree[count++] = root;
  for (int grew = 1; grew;) {
    grew = 0;
    DIR *proc = opendir("/proc");
    if (!proc) break;
    struct dirent *e;
    while ((e = readdir(proc)) && count < 4096) {
      int pid = atoi(e->d_name), known = 0;
      if (pid <= 0) continue;
      for (int i = 0; i < count; i++) known |= tree[i] == pid;
      if (known) continue;
      int ppid = parent_of(pid);
      for (int i = 0; i < count; i++)
        if (tree[i] == ppid) {
          tree[count++] = pid;
          grew = 1;
          break;
        }
    }
    closedir(proc);
  }
  for (int i = 0; i < count; i++) {
    const char *kind = kind_of(tree[i], root);
    for (int k = 0; k < 4; k++)
      if (strcmp(kind, kinds[k]) == 0) add_memory(tree[i], &rss[k], &pss[k]);
  }
  for (int k = 0; k < 4; k++) printf("memory %s %ld %ld\n", kinds[k], rss[k], pss[k]);
}

int main(int argc, char **argv) {
  double settle = -1;
  if (argc > 2 && strcmp(argv[1], "--settle") == 0) {
    settle = atof(argv[2]);
    argv += 2;
    argc -= 2;
  }
  if (argc < 6) {
    fprintf(stderr, "usage: first-pixels [--settle MS] RRGGBB N TIMEOUT_MS -- program [args...]\n");
    return 2;
  }
  unsigned long rgb = strtoul(argv[1], NULL, 16);
  long wanted = atol(argv[2]);
  double timeout = atof(argv[3]);
  Display *d = XOpenDisplay(NULL);
  if (!d) return 2;
  Window root = DefaultRootWindow(d);
  int w = DisplayWidth(d, DefaultScreen(d)), h = DisplayHeight(d, DefaultScreen(d));
  if (count_colour(d, root, w, h, rgb) >= wanted) {
    fprintf(stderr, "first-pixels: the colour is on screen before the start\n");
    return 2;
  }

  double start = now_ms();
  pid_t child = fork();
  if (child == 0) {
    execvp(argv[5], argv + 5);
    _exit(127);
  }
  double seen = -1;
  while (now_ms() - start < timeout) {
    if (count_colour(d, root, w, h, rgb) >= wanted) {
      seen = now_ms() - start;
      break;
    }
    if (waitpid(child, NULL, WNOHANG) == child) break;
  }
  if (seen >= 0) {
    printf("%.1f\n", seen);
    if (settle >= 0) {
      usleep((useconds_t)(settle * 1000));
      print_memory(child);
    }
  }
  kill(child, SIGTERM);
  waitpid(child, NULL, 0);
  XCloseDisplay(d);
  if (seen < 0) {
    fprintf(stderr, "first-pixels: not seen\n");
    return 1;
  }
  return 0;
}
